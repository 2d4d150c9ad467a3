#include "platform/profile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringView>

#include <algorithm>

namespace plat {

namespace {

// Code page 1252, 0x80..0x9F. The five bytes the code page leaves undefined map to the C1 control
// of the same number, as the Windows conversion does, so every byte survives a decode/encode trip.
constexpr char16_t kAlto[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

QChar decodificarUno(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? QChar(kAlto[b - 0x80]) : QChar(char16_t(b));
}

QString decodificar(QByteArrayView bytes) {
  QString texto(bytes.size(), Qt::Uninitialized);
  QChar* destino = texto.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) destino[i] = decodificarUno(static_cast<unsigned char>(bytes[i]));
  return texto;
}

char codificarUno(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kAlto[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

// Characters the code page cannot hold become "?", one per character (a surrogate pair is one).
QByteArray codificar(QStringView texto) {
  QByteArray bytes;
  bytes.reserve(texto.size());
  for (qsizetype i = 0; i < texto.size(); ++i) {
    const QChar c = texto[i];
    if (c.isHighSurrogate() && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) ++i;
    bytes.append(codificarUno(c.unicode()));
  }
  return bytes;
}

template <typename C>
bool esBlanco(C c) { return c == ' ' || c == '\t'; }

template <typename V>
V recortar(V s) {
  qsizetype a = 0, b = s.size();
  while (a < b && esBlanco(s[a])) ++a;
  while (b > a && esBlanco(s[b - 1])) --b;
  return s.sliced(a, b - a);
}

bool tieneSalto(QStringView s) { return s.contains(u'\r') || s.contains(u'\n'); }

// A name in the file against a name asked for, without regard to letter case. The file's
// structure is plain ASCII, so lines are parsed as bytes and only names and values are decoded.
bool igualNombre(QByteArrayView archivo, QStringView pedido) {
  if (archivo.size() != pedido.size()) return false;
  for (qsizetype i = 0; i < archivo.size(); ++i) {
    const QChar a = decodificarUno(static_cast<unsigned char>(archivo[i]));
    if (a != pedido[i] && a.toCaseFolded() != pedido[i].toCaseFolded()) return false;
  }
  return true;
}

enum class Tipo { Otra, Seccion, Clave };

// One line of the file, as byte offsets.
struct Linea {
  qsizetype inicio = 0;     // first byte
  qsizetype fin = 0;        // end of the content, before "\r\n" or "\n"
  qsizetype siguiente = 0;  // start of the next line
  Tipo tipo = Tipo::Otra;
  QByteArrayView nombre;    // section or key name, trimmed
  qsizetype valor = 0;      // key lines: first byte after "=" and its blanks
  bool vacia = true;        // blank or comment: not content
};

// Editors that save with a UTF-8 mark would otherwise hide the first section header.
qsizetype saltarMarca(QByteArrayView datos) { return datos.startsWith("\xEF\xBB\xBF") ? 3 : 0; }

Linea analizar(QByteArrayView datos, qsizetype inicio) {
  Linea l;
  l.inicio = inicio;
  const qsizetype nl = datos.indexOf('\n', inicio);
  if (nl < 0) {
    l.fin = l.siguiente = datos.size();
  } else {
    l.siguiente = nl + 1;
    l.fin = (nl > inicio && datos[nl - 1] == '\r') ? nl - 1 : nl;
  }
  const QByteArrayView linea = datos.sliced(inicio, l.fin - inicio);
  const QByteArrayView contenido = recortar(linea);
  if (contenido.isEmpty() || contenido[0] == ';' || contenido[0] == '#') return l;
  l.vacia = false;
  if (contenido[0] == '[') {
    qsizetype cierre = contenido.indexOf(']');
    if (cierre < 0) cierre = contenido.size();
    l.tipo = Tipo::Seccion;
    l.nombre = recortar(contenido.sliced(1, cierre - 1));
    return l;
  }
  const qsizetype igual = linea.indexOf('=');
  if (igual < 0) return l;
  l.tipo = Tipo::Clave;
  l.nombre = recortar(linea.first(igual));
  l.valor = inicio + igual + 1;
  while (l.valor < l.fin && esBlanco(datos[l.valor])) ++l.valor;
  return l;
}

// Where a key stands: the first matching section, and within it the first matching key.
// The scan stops at the key; without it, it runs to the end of the section.
struct Busqueda {
  bool seccion = false;
  qsizetype finSeccion = -1;  // start of the line after the section's last content line
  bool clave = false;
  Linea linea;                // the key's line when found
};

Busqueda buscar(QByteArrayView datos, QStringView seccion, QStringView clave) {
  Busqueda r;
  bool dentro = false;
  for (qsizetype pos = saltarMarca(datos); pos < datos.size();) {
    const Linea l = analizar(datos, pos);
    pos = l.siguiente;
    if (l.tipo == Tipo::Seccion) {
      if (dentro) break;  // later sections of the same name are not looked at
      if (igualNombre(l.nombre, seccion)) {
        dentro = r.seccion = true;
        r.finSeccion = l.siguiente;
      }
      continue;
    }
    if (!dentro) continue;
    if (!l.vacia) r.finSeccion = l.siguiente;
    if (l.tipo == Tipo::Clave && igualNombre(l.nombre, clave)) {
      r.clave = true;
      r.linea = l;
      break;
    }
  }
  return r;
}

QByteArray leerArchivo(const QString& archivo, bool* ok) {
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly)) {
    *ok = false;
    return {};
  }
  QByteArray datos = f.readAll();
  *ok = f.error() == QFileDevice::NoError;
  return datos;
}

// A name that could not be read back as given is not written.
bool nombreValido(QStringView nombre, bool esClave) {
  if (nombre.isEmpty() || tieneSalto(nombre)) return false;
  if (esClave) return !nombre.contains(u'=') && nombre[0] != u'[' && nombre[0] != u';' && nombre[0] != u'#';
  return !nombre.contains(u']');
}

}  // namespace

QString LeerIni(const QString& archivo, const QString& seccion, const QString& clave,
                const QString& predeterminado) {
  bool ok = false;
  const QByteArray datos = leerArchivo(archivo, &ok);
  if (!ok || datos.isEmpty()) return predeterminado;
  const Busqueda b = buscar(datos, recortar(QStringView(seccion)), recortar(QStringView(clave)));
  if (!b.clave) return predeterminado;
  // The profile services hand back at most 254 characters of the trimmed value, without the
  // quotes of a matching pair (single or double) around all of it: Key="Tunel 1" reads Tunel 1.
  QByteArrayView valor = recortar(QByteArrayView(datos).sliced(b.linea.valor, b.linea.fin - b.linea.valor));
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front())
    valor = valor.sliced(1, valor.size() - 2);
  if (valor.isEmpty()) return predeterminado;
  return decodificar(valor.first(std::min<qsizetype>(valor.size(), 254)));
}

bool EscribirIni(const QString& archivo, const QString& seccion, const QString& clave, const QString& valor) {
  const QStringView sec = recortar(QStringView(seccion));
  const QStringView cla = recortar(QStringView(clave));
  if (!nombreValido(sec, false) || !nombreValido(cla, true) || tieneSalto(valor)) return false;

  QByteArray datos;
  if (QFile::exists(archivo)) {
    bool ok = false;
    datos = leerArchivo(archivo, &ok);
    if (!ok) return false;  // never replace a file we could not read
  }
  const Busqueda b = buscar(datos, sec, cla);

  // New lines follow the file's own line ending; a file without one gets CRLF.
  const qsizetype primerSalto = datos.indexOf('\n');
  const QByteArray salto = (primerSalto == 0 || (primerSalto > 0 && datos[primerSalto - 1] != '\r'))
                               ? QByteArray("\n") : QByteArray("\r\n");
  const QByteArray lineaClave = codificar(cla) + '=' + codificar(valor) + salto;

  QByteArray nuevo;
  if (b.clave) {
    // Keep the key's spelling and everything up to the value; replace the value only.
    nuevo = datos.left(b.linea.valor) + codificar(valor) + datos.mid(b.linea.fin);
  } else {
    qsizetype donde = datos.size();
    QByteArray insertar;
    if (b.seccion) {
      donde = b.finSeccion;
      insertar = lineaClave;
    } else {
      insertar = '[' + codificar(sec) + ']' + salto + lineaClave;
    }
    // The line we insert after may be the last one, without its line ending.
    if (donde > 0 && datos[donde - 1] != '\n') insertar.prepend(salto);
    nuevo = datos.left(donde) + insertar + datos.mid(donde);
  }
  if (nuevo == datos && QFile::exists(archivo)) return true;

  QSaveFile f(archivo);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(nuevo) != nuevo.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace plat
