#include "platform/conversions.h"

#include <locale.h>

#include <charconv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace plat::conv {

namespace {

bool esBlanco(QChar c) { return c == u' ' || c == u'\t'; }

QString recortar(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && esBlanco(s[a])) ++a;
  while (b > a && esBlanco(s[b - 1])) --b;
  return s.mid(a, b - a);
}

bool esDigito(QChar c) { return c >= u'0' && c <= u'9'; }

// Converts "[-]digits[.digits][e[-+]digits]" (plain ASCII, at least one digit) without regard to
// the process locale. Beyond the range of a double the result is infinite; tiny values give 0.
double convertir(const std::string& s) {
  double v = 0;
  const char* fin = s.data() + s.size();
  const auto r = std::from_chars(s.data(), fin, v, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == fin) return v;
  // Out of range: let the C library pick between overflow and underflow.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(s.c_str(), nullptr, c);
}

// The whole text as a number: blanks around it, an optional sign, digits with "." or "," as the
// decimal separator, an optional exponent. Nothing else may follow.
std::optional<double> numeroCompleto(const QString& texto) {
  qsizetype i = 0, n = texto.size();
  while (i < n && esBlanco(texto[i])) ++i;
  while (n > i && esBlanco(texto[n - 1])) --n;
  std::string s;
  if (i < n && (texto[i] == u'+' || texto[i] == u'-')) {
    if (texto[i] == u'-') s += '-';
    ++i;
  }
  int digitos = 0;
  bool separador = false;
  for (; i < n; ++i) {
    const QChar c = texto[i];
    if (esDigito(c)) {
      s += static_cast<char>(c.unicode());
      ++digitos;
    } else if ((c == u'.' || c == u',') && !separador) {
      s += '.';
      separador = true;
    } else {
      break;
    }
  }
  if (digitos == 0) return std::nullopt;
  if (i < n && (texto[i] == u'e' || texto[i] == u'E')) {
    s += 'e';
    ++i;
    if (i < n && (texto[i] == u'+' || texto[i] == u'-')) s += static_cast<char>(texto[i++].unicode());
    const qsizetype inicio = i;
    for (; i < n && esDigito(texto[i]); ++i) s += static_cast<char>(texto[i].unicode());
    if (i == inicio) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  const double v = convertir(s);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Rounds half to even, as the installation's integer values have always been read.
double redondearPar(double valor) {
  if (!std::isfinite(valor)) return valor;
  const double piso = std::floor(valor);
  const double resto = valor - piso;  // exact for doubles
  if (resto < 0.5) return piso;
  if (resto > 0.5) return piso + 1.0;
  return std::fmod(piso, 2.0) == 0.0 ? piso : piso + 1.0;
}

std::optional<int> enteroEnRango(const QString& texto, int minimo, int maximo) {
  const std::optional<double> v = numeroCompleto(texto);
  if (!v) return std::nullopt;
  const double r = redondearPar(*v);
  if (!(r >= minimo && r <= maximo)) return std::nullopt;
  return static_cast<int>(r);
}

QString formato(double valor, QChar separador) {
  if (!std::isfinite(valor)) return QString::number(valor);
  // Rounded on the tenths as written, halves away from zero: 0.35 shows as 0.4.
  const double decimas = std::round(valor * 10.0);
  if (std::fabs(decimas) >= 1e15) {
    QString s = QString::number(decimas / 10.0, 'f', 1);
    return s.replace(u'.', separador);
  }
  const long long d = static_cast<long long>(decimas);
  if (d == 0) return QStringLiteral("0") + separador + QLatin1Char('0');  // no "-0,0"
  const long long a = d < 0 ? -d : d;
  return (d < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 10) + separador +
         QChar(u'0' + static_cast<char16_t>(a % 10));
}

}  // namespace

std::optional<int> entero(const QString& texto) { return enteroEnRango(texto, -32768, 32767); }

std::optional<int> byte(const QString& texto) { return enteroEnRango(texto, 0, 255); }

std::optional<double> real(const QString& texto) { return numeroCompleto(texto); }

std::optional<bool> booleano(const QString& texto) {
  const QString t = recortar(texto);
  if (t.compare(u"Verdadero", Qt::CaseInsensitive) == 0) return true;
  if (t.compare(u"Falso", Qt::CaseInsensitive) == 0) return false;
  const std::optional<double> v = numeroCompleto(texto);
  if (!v) return std::nullopt;
  return *v != 0.0;
}

// Blanks, tabs and line feeds are skipped wherever they are ("1 2" is 12); reading stops at the
// first other character that cannot continue the number.
double numeroInicial(const QString& texto) {
  std::string s;
  qsizetype i = 0;
  const qsizetype n = texto.size();
  auto saltar = [&](qsizetype& k) {
    while (k < n && (texto[k] == u' ' || texto[k] == u'\t' || texto[k] == u'\n')) ++k;
  };
  saltar(i);
  if (i < n && (texto[i] == u'+' || texto[i] == u'-')) {
    if (texto[i] == u'-') s += '-';
    ++i;
  }
  int digitos = 0;
  bool punto = false;
  for (;; ++i) {
    saltar(i);
    if (i >= n) break;
    if (esDigito(texto[i])) {
      s += static_cast<char>(texto[i].unicode());
      ++digitos;
    } else if (texto[i] == u'.' && !punto) {
      s += '.';
      punto = true;
    } else {
      break;
    }
  }
  if (digitos == 0) return 0.0;
  // An exponent ("E" or "D") counts only when digits follow it.
  if (i < n && (texto[i] == u'e' || texto[i] == u'E' || texto[i] == u'd' || texto[i] == u'D')) {
    std::string exp = "e";
    qsizetype j = i + 1;
    saltar(j);
    if (j < n && (texto[j] == u'+' || texto[j] == u'-')) exp += static_cast<char>(texto[j++].unicode());
    bool alguno = false;
    for (;; ++j) {
      saltar(j);
      if (j >= n || !esDigito(texto[j])) break;
      exp += static_cast<char>(texto[j].unicode());
      alguno = true;
    }
    if (alguno) s += exp;
  }
  const double v = convertir(s);
  if (std::isinf(v)) return v < 0 ? -DBL_MAX : DBL_MAX;
  return v;
}

QString formatoLectura(double valor) { return formato(valor, u','); }

QString formatoLecturaPunto(double valor) { return formato(valor, u'.'); }

}  // namespace plat::conv
