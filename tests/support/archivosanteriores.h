#pragma once
// Data files as earlier builds made them (text columns declared with the program's own
// collation), and the standard `sqlcipher` shell to read files as an administrator would.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace prueba {

// Every table of a file: its rows with their row ids first, in row id order.
using Volcado = QMap<QString, QVector<QVector<QVariant>>>;

// The files of an installation with one tunnel `tunel` of `sensores` probes, with the schema of
// earlier builds and rows in every table (some deleted, so row ids have gaps). Usuarios.dat holds
// "admin" with password "clave". Fails the running test when they cannot be made.
void crearArchivosAnteriores(const QString& carpetaSistema, const QString& tunel, int sensores);
Volcado volcar(const QString& archivo);
// CREATE statements of a file's tables and indexes.
QStringList esquema(const QString& archivo);

// Runs the standard `sqlcipher` shell on `archivo`, fed the key statements of the installation
// whose program folder is `carpeta` (from the zevurivov-clave tool) and then `sql`. Returns its
// standard output and error, together.
QString shellSqlcipher(const QString& carpeta, const QString& archivo, const QString& sql);

// What an administrator does in the standard shell on every data file of the installation in
// `carpeta` (one tunnel `tunel` with processes): `integrity_check`, then per table an insert and a
// WHERE on a text column that finds it regardless of letter case. "" when all of it works, else
// what the shell answered.
QString usarArchivosEnShell(const QString& carpeta, const QString& tunel);

}  // namespace prueba
