#pragma once
// Reads what is left of a damaged database file page by page, without the engine: every page is
// decrypted and checked on its own, each table's tree is walked from its root, and leaves that no
// readable tree reaches any more are given to the one damaged table of their shape. Every loop is
// bounded by the file's page count, whatever the damage.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace plat::db {

struct TablaLeida {
  QString nombre;
  QString sql;                         // its CREATE TABLE text from the file; empty when the schema was lost
  int columnas = 0;                    // from the schema, or from the expected layout
  QVector<qint64> rowids;              // ascending
  QVector<QVector<QVariant>> filas;    // same order as rowids
  bool completa = true;                // its whole tree was read
};

struct LecturaPaginas {
  int paginas = 0;            // pages in the file (a cut last page counts)
  int paginasValidas = 0;     // pages that decrypted and passed their check
  int paginasIlegibles = 0;   // pages that did not (zero pages not counted)
  bool esquemaLeido = false;  // the file's own list of tables was read whole
  QVector<TablaLeida> tablas;
  QStringList indices;        // CREATE INDEX texts of the schema
  qint64 filasSinTabla = 0;   // readable rows on leaves no single table could claim
  qint64 celdasRotas = 0;     // rows whose record or overflow chain could not be read whole
};

// A table the caller expects, for when the file's own schema cannot be read.
struct TablaEsperada {
  QString nombre;
  int columnas = 0;
};

// claveMotor: the raw key the engine is given ("x'<hex>'"); empty for a plain file.
LecturaPaginas leerPaginas(const QString& ruta, const QByteArray& claveMotor, const QVector<TablaEsperada>& esperadas);

}  // namespace plat::db
