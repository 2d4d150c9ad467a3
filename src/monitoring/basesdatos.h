#pragma once
// The database files: where they lie, their tables, their creation on the first run, their
// repair on every start, and the error policy every database operation follows.
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "monitoring/cierrenormal.h"
#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/database.h"

namespace mon {

namespace db = plat::db;

// Table layouts.
db::Tabla tablaProcesos(const QString& tunel);
db::Tabla tablaTarjas(const QString& nombre);  // "Tarjas" and "Puchos" share it
db::Tabla tablaHistoria(int sensores);
db::Tabla tablaAlarmas(const QString& nombre);  // "Alarmas" and "Eventos" share it
db::Tabla tablaUsuarios();

// Files under "Sistema".
QString archivoProcesos(const Servicios& s);
QString archivoHistoria(const Servicios& s, const QString& tunel);
QString archivoAlarmas(const Servicios& s);
QString archivoUsuarios(const Servicios& s);

// First run: folders "Procesos" and one per tunnel with processes, then "Procesos.dat", the
// history files and "Alarmas.dat". An existing file stops it with its message before anything
// is made; a failure part-way removes what it made. Returns false when the program must end.
bool CrearBasesDatos(const EstadoPrograma& e, Servicios& s);
// Every start: checks the existing files, in their order and several at a time, and repairs the
// damaged ones. The full check reads every page and every index; the quick one, only for the
// files in `confiables` (those the last normal exit vouched for, unchanged since), proves the key
// and the tables. Files made by earlier builds get their stored schema converted to one the
// standard tools read. What was repaired, lost, set aside or cannot be used is shown in one box,
// with any repair an earlier start made but did not live to tell.
// Returns false, with its message, when the password opens none of the files (no existing file
// is touched; a missing one has been made again before the password is tried).
bool RepararBasesDatos(const EstadoPrograma& e, Servicios& s, const QSet<QString>& confiables);
bool RepararBasesDatos(const EstadoPrograma& e, Servicios& s, bool completa = true);

// The error policy: a vanished file ("fue eliminada") shows its message once and ends the
// program; every other error is written to standard error and the operation goes on.
void informarErrorBD(Servicios& s, const db::Error& error, const QString& nombre);
// The vanished-file branch of that policy, for a file found gone without an error in hand.
void informarArchivoEliminado(Servicios& s, const QString& nombre);

// The program's own users of one database file take turns, so that its reads and its writer
// never hold each other off into a failure or a message meant for another program. Held for
// the life of the object.
class TurnoArchivo {
public:
  // Waits up to `ms` for the turn (0: only takes it when free).
  TurnoArchivo(const QString& ruta, int ms);
  ~TurnoArchivo();
  TurnoArchivo(const TurnoArchivo&) = delete;
  TurnoArchivo& operator=(const TurnoArchivo&) = delete;
  bool ok() const { return tomado_; }

private:
  struct Turno;
  QString ruta_;
  std::shared_ptr<Turno> turno_;
  bool tomado_ = false;
};

// How an operation waits for a file that another program holds.
enum class Espera {
  Escritura,          // the usual wait (2 s)
  Lectura,            // a form the operator asked to read: a short wait, then a box that says so
  LecturaSilenciosa,  // a periodic refresh: a short wait; the screen keeps what it showed
};

// One database operation: opens the file on construction and closes it on destruction.
// Every failing step is reported through the policy and then skipped.
class OperacionBD {
public:
  OperacionBD(Servicios& s, const QString& archivo, const QString& nombre, Espera espera = Espera::Escritura);
  bool ok() const { return db_.has_value(); }
  db::Database* db() { return db_ ? &*db_ : nullptr; }

  bool ejecutar(const QString& sql, const QVariantList& valores = {});
  std::optional<db::Recordset> consultar(const QString& sql, const QVariantList& valores = {});
  std::optional<db::Recordset> abrirTabla(const QString& tabla);
  bool agregar(const QString& tabla, const QVector<std::pair<int, QVariant>>& valores);
  bool editar(db::Recordset& rs, const QVector<std::pair<QString, QVariant>>& valores);
  bool comenzar();
  bool confirmar();
  void deshacer();

private:
  bool informar(bool ok, const db::Error& e);
  Servicios& s_;
  QString archivo_;
  QString nombre_;
  std::optional<TurnoArchivo> turno_;
  std::optional<db::Database> db_;
};

// A text for a column that refuses empty text: null when empty, so the row is still stored.
QVariant textoONulo(const QString& texto);

}  // namespace mon
