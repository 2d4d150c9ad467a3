#include "platform/resguardo.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

#include "platform/database.h"

namespace plat::db {

namespace {

constexpr int kSal = 16;

// "sal <hex>" then one "tabla <raíz> <nombre>" line per table.
QByteArray texto(const Resguardo& r) {
  QByteArray t = "sal " + r.sal.toHex() + '\n';
  for (const auto& [nombre, raiz] : r.raices) t += "tabla " + QByteArray::number(raiz) + ' ' + nombre.toUtf8() + '\n';
  return t;
}

}  // namespace

QString rutaResguardo(const QString& ruta) { return ruta + QStringLiteral(".pagina1"); }

std::optional<Resguardo> leerResguardo(const QString& ruta) {
  QFile f(rutaResguardo(ruta));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  Resguardo r;
  for (const QByteArray& linea : f.read(1 << 20).split('\n')) {
    if (linea.startsWith("sal ")) {
      r.sal = QByteArray::fromHex(linea.mid(4));
      if (!r.sal.isEmpty() && r.sal.size() != kSal) return std::nullopt;
    } else if (linea.startsWith("tabla ")) {
      const qsizetype espacio = linea.indexOf(' ', 6);
      bool ok = false;
      const quint32 raiz = linea.mid(6, espacio - 6).toUInt(&ok);
      if (espacio < 0 || !ok || raiz < 1) return std::nullopt;
      r.raices.push_back({QString::fromUtf8(linea.mid(espacio + 1)), raiz});
    } else if (!linea.isEmpty()) {
      return std::nullopt;
    }
  }
  return r;
}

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
  QFile actual(rutaResguardo(db.ruta()));
  if (actual.open(QIODevice::ReadOnly) && actual.read(1 << 20) == nuevo) return true;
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
