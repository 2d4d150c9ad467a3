#pragma once
// One probe reading: no value yet, a temperature, or one of the markers.
#include <QString>

namespace mon {

struct Lectura {
  enum class Tipo { SinValor, Numero, Err, Pf, Out };
  Tipo tipo = Tipo::SinValor;
  double valor = 0.0;  // degrees, when tipo is Numero

  static Lectura numero(double v) { return {Tipo::Numero, v}; }
  static Lectura err() { return {Tipo::Err, 0.0}; }
  static Lectura pf() { return {Tipo::Pf, 0.0}; }
  static Lectura out() { return {Tipo::Out, 0.0}; }

  bool esNumero() const { return tipo == Tipo::Numero; }
  bool sinValor() const { return tipo == Tipo::SinValor; }
  bool esErr() const { return tipo == Tipo::Err; }
  bool esPf() const { return tipo == Tipo::Pf; }
  bool esOut() const { return tipo == Tipo::Out; }
  bool operator==(const Lectura& o) const { return tipo == o.tipo && (tipo != Tipo::Numero || valor == o.valor); }

  // Markers as the plant knows them; a number with one decimal and the Spanish comma; "" for no value.
  QString texto() const;
};

}  // namespace mon
