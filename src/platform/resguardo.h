#pragma once
// What only page 1 of a database file holds, kept beside it as "<archivo>.pagina1": the salt
// its pages are checked with and each table's root page. Page 1 is written by every commit, so
// it is the page a cut most often spoils; with this record a repair still checks every other
// page and puts each row back in its own table. Written when a check finds the file sound and
// when a repair or a change of its tables makes it anew; a stale record only costs rows their
// table (a root that is no longer a root is not taken), never a made-up row.
#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>
#include <utility>

namespace plat::db {

class Database;

struct Resguardo {
  QByteArray sal;                               // the file's first 16 bytes; empty for a plain file
  QVector<std::pair<QString, quint32>> raices;  // each table and its root page
};

QString rutaResguardo(const QString& ruta);
std::optional<Resguardo> leerResguardo(const QString& ruta);
// Brings the record of an open, sound file up to date (written only when it changed). False,
// said on standard error, when it could not be written; the file itself is not touched.
bool guardarResguardo(Database& db);

}  // namespace plat::db
