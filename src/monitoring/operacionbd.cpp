// The program's own turns on a database file, and one database operation under the error policy.
#include "monitoring/basesdatos.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace mon {

struct TurnoArchivo::Turno {
  QRecursiveMutex mutex;
  int dentro = 0;  // turns the holder has taken
  QString antes;   // how the file stood when the holder took its first
};

TurnoArchivo::TurnoArchivo(const QString& ruta, int ms) : ruta_(QFileInfo(ruta).absoluteFilePath()) {
  static QMutex guarda;
  static QHash<QString, std::shared_ptr<Turno>> turnos;
  {
    QMutexLocker l(&guarda);
    auto& t = turnos[ruta_];
    if (!t) t = std::make_shared<Turno>();
    turno_ = t;
  }
  tomado_ = turno_->mutex.tryLock(ms);
  if (tomado_ && turno_->dentro++ == 0) turno_->antes = huellaArchivo(ruta_);
}

TurnoArchivo::~TurnoArchivo() {
  if (!tomado_) return;
  if (--turno_->dentro == 0) AnotarCambioPropio(ruta_, turno_->antes, huellaArchivo(ruta_));
  turno_->mutex.unlock();
}

OperacionBD::OperacionBD(Servicios& s, const QString& archivo, const QString& nombre, Espera espera)
    : s_(s), archivo_(archivo), nombre_(nombre) {
  if (s_.terminando) return;
  // The program's own writer stores one bounded batch at a time: a read waits for it, except a
  // periodic refresh, which keeps what the screen shows until its next turn.
  constexpr int kEsperaTurnoMs = 2000;
  turno_.emplace(archivo, espera == Espera::LecturaSilenciosa ? 0 : kEsperaTurnoMs);
  if (!turno_->ok() && espera == Espera::LecturaSilenciosa) return;
  // Reads run on the screen thread: a file held elsewhere must not freeze it.
  constexpr int kEsperaLecturaMs = 400;
  db::Error e;
  db_ = db::Database::abrir(archivo, s_.claveBD, &e, espera == Espera::Escritura ? -1 : kEsperaLecturaMs);
  if (db_) return;
  if (db::esDano(e.codigo)) AnotarDanado(archivo_);
  informarErrorBD(s_, e, nombre_);
  if (espera != Espera::Lectura || !e.ocupado() || !s_.prompter) return;
  // The writer's rows for this file must not wait behind the box.
  turno_.reset();
  s_.prompter->mensaje(QStringLiteral("La base de datos %1 está siendo usada por otro programa y no se pudo leer. "
                                      "Intente nuevamente en unos momentos.")
                           .arg(nombre_),
                       plat::Informacion, QStringLiteral("Advertencia"));
}

bool OperacionBD::informar(bool ok, const db::Error& e) {
  if (!ok && db::esDano(e.codigo)) AnotarDanado(archivo_);
  if (!ok) informarErrorBD(s_, e, nombre_);
  return ok;
}

bool OperacionBD::ejecutar(const QString& sql, const QVariantList& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->ejecutar(sql, valores, &e), e);
}

std::optional<db::Recordset> OperacionBD::consultar(const QString& sql, const QVariantList& valores) {
  if (!db_) return std::nullopt;
  db::Error e;
  auto rs = db_->consultar(sql, valores, &e);
  informar(rs.has_value(), e);
  return rs;
}

std::optional<db::Recordset> OperacionBD::abrirTabla(const QString& tabla) {
  if (!db_) return std::nullopt;
  db::Error e;
  auto rs = db_->abrirTabla(tabla, &e);
  informar(rs.has_value(), e);
  return rs;
}

bool OperacionBD::agregar(const QString& tabla, const QVector<std::pair<int, QVariant>>& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->agregar(tabla, valores, &e), e);
}

bool OperacionBD::editar(db::Recordset& rs, const QVector<std::pair<QString, QVariant>>& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->editar(rs, valores, &e), e);
}

bool OperacionBD::comenzar() {
  if (!db_) return false;
  db::Error e;
  return informar(db_->comenzar(&e), e);
}

bool OperacionBD::confirmar() {
  if (!db_) return false;
  db::Error e;
  return informar(db_->confirmar(&e), e);
}

void OperacionBD::deshacer() {
  if (db_) db_->deshacer();
}

}  // namespace mon
