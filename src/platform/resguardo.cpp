#include "platform/resguardo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

#include "platform/database.h"

namespace plat::db {

namespace {

constexpr int kSal = 16;
// Larger than any record of a real file: a bigger one is not ours.
constexpr qint64 kMaximo = qint64(64) << 20;
const QByteArray kCabecera = QByteArrayLiteral("pagina1 1 ");

// A first line "pagina1 1 <SHA-256 of the lines that follow>", then "sal <hex>" and one
// "tabla <raíz> <nombre>" line per table, the name percent-encoded: a name may hold blanks,
// line breaks or anything else. The check makes a record cut short or garbled read as none
// rather than as a wrong salt or root.
QByteArray texto(const Resguardo& r) {
  QByteArray t = "sal " + r.sal.toHex() + '\n';
  for (const auto& [nombre, raiz] : r.raices)
    t += "tabla " + QByteArray::number(raiz) + ' ' + nombre.toUtf8().toPercentEncoding() + '\n';
  return kCabecera + QCryptographicHash::hash(t, QCryptographicHash::Sha256).toHex() + '\n' + t;
}

QByteArray leerTodo(const QString& ruta) {
  QFile f(ruta);
  // Read whole: read(kMaximo) would set aside that much memory whatever the record's size.
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaximo) return {};
  return f.readAll();
}

// Only what texto() writes, byte for byte, is taken.
std::optional<Resguardo> interpretar(const QByteArray& datos) {
  const qsizetype fin = datos.indexOf('\n');
  if (fin < 0 || !datos.startsWith(kCabecera)) return std::nullopt;
  const QByteArray cuerpo = datos.mid(fin + 1);
  if (datos.mid(kCabecera.size(), fin - kCabecera.size()) != QCryptographicHash::hash(cuerpo, QCryptographicHash::Sha256).toHex())
    return std::nullopt;
  QList<QByteArray> lineas = cuerpo.split('\n');
  if (lineas.size() < 2 || !lineas.takeLast().isEmpty() || !lineas[0].startsWith("sal ")) return std::nullopt;
  Resguardo r;
  r.sal = QByteArray::fromHex(lineas[0].mid(4));
  if ((!r.sal.isEmpty() && r.sal.size() != kSal) || r.sal.toHex() != lineas[0].mid(4)) return std::nullopt;
  for (qsizetype i = 1; i < lineas.size(); ++i) {
    const QList<QByteArray> campos = lineas[i].split(' ');
    bool ok = false;
    const quint32 raiz = campos.value(1).toUInt(&ok);
    if (campos.size() != 3 || campos[0] != "tabla" || !ok || raiz < 1) return std::nullopt;
    r.raices.push_back({QString::fromUtf8(QByteArray::fromPercentEncoding(campos[2])), raiz});
  }
  return r;
}

}  // namespace

QString rutaResguardo(const QString& ruta) { return ruta + QStringLiteral(".pagina1"); }

std::optional<Resguardo> leerResguardo(const QString& ruta) { return interpretar(leerTodo(rutaResguardo(ruta))); }

namespace {

bool escribirResguardo(Database& db) {
  Resguardo r;
  QFile f(db.ruta());
  if (!f.open(QIODevice::ReadOnly)) return false;
  r.sal = f.read(kSal);
  if (r.sal.size() != kSal) return false;
  if (r.sal == QByteArray("SQLite format 3\0", kSal)) r.sal.clear();  // a plain file: nothing to check with
  auto rs = db.consultar(QStringLiteral("SELECT name, rootpage FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
  if (!rs) return false;
  for (const auto& fila : rs->filas()) r.raices.push_back({fila.value(0).toString(), fila.value(1).toUInt()});
  const QByteArray nuevo = texto(r);
  if (leerTodo(rutaResguardo(db.ruta())) == nuevo) return true;
  QSaveFile g(rutaResguardo(db.ruta()));
  return g.open(QIODevice::WriteOnly) && g.write(nuevo) == nuevo.size() && g.commit();
}

}  // namespace

bool guardarResguardo(Database& db) {
  if (escribirResguardo(db)) return true;
  std::fprintf(stderr, "zevurivov: no se pudo escribir %s\n", qUtf8Printable(rutaResguardo(db.ruta())));
  return false;
}

}  // namespace plat::db
