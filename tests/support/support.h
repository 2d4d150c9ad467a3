#pragma once
// Shared helpers for the tests: scripted boxes, a settable clock, a counted sound.
#include <QStringList>
#include <QVector>
#include <functional>

#include "platform/clock.h"
#include "platform/prompter.h"

namespace prueba {

// Answers boxes from a script and records what was shown.
class PrompterGuion : public plat::Prompter {
public:
  struct Mostrado {
    QString texto;
    int estilo = 0;
    QString titulo;
    bool entrada = false;
  };
  QVector<int> respuestas;          // answers to message boxes, in order; OK when it runs out
  QStringList textos;               // answers to input boxes, in order; "" (Cancel) when it runs out
  QVector<Mostrado> mostrados;
  std::function<void()> alMostrar;  // runs while a box is "open"

  int mensaje(const QString& texto, int estilo, const QString& titulo) override {
    mostrados.push_back({texto, estilo, titulo, false});
    if (alMostrar) alMostrar();
    if (respuestas.isEmpty()) return plat::RespuestaAceptar;
    return respuestas.takeFirst();
  }
  QString entrada(const QString& texto, const QString& titulo) override {
    mostrados.push_back({texto, 0, titulo, true});
    if (alMostrar) alMostrar();
    if (textos.isEmpty()) return QString();
    return textos.takeFirst();
  }
};

class RelojFijo : public plat::Clock {
public:
  QDateTime t = QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30));
  QDateTime ahora() const override { return t; }
};

}  // namespace prueba

#include "platform/sonido.h"
namespace prueba {
class SonidoContado : public plat::Sonido {
public:
  QStringList reproducidos;
  void reproducir(const QString& archivo) override { reproducidos << archivo; }
};
}  // namespace prueba
