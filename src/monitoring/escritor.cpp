#include "monitoring/escritor.h"

#include "monitoring/basesdatos.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcEscritor, "zevurivov.escritor")

namespace mon {

namespace db = plat::db;

namespace {

// Rows stored per transaction: a long backlog goes in steps, so new rows of other files are not
// kept waiting behind it.
constexpr int kFilasPorTransaccion = 500;
// A file the program itself is reading is tried again this soon.
constexpr int kAplazamientoMs = 100;
// While the program ends, failing files are tried this often until the time given runs out.
constexpr int kReintentoAlTerminarMs = 200;

const QElapsedTimer& relojMonotono() {
  static const QElapsedTimer r = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return r;
}

// A row that will not reach its file, whole, for support to recover.
void escribirFilaPerdida(const char* como, const QString& archivo, const QString& tabla, const FilaDatos& f) {
  QStringList valores;
  for (const auto& [pos, v] : f) valores << QStringLiteral("%1=%2").arg(pos).arg(v.toString());
  std::fprintf(stderr, "zevurivov: %s en %s (%s): %s\n", como, qUtf8Printable(archivo), qUtf8Printable(tabla),
               qUtf8Printable(valores.join(QStringLiteral("; "))));
}

// A row with a value for a column the file lacks (a history file of another tunnel put in its
// place) would lose that value: the whole batch waits instead, with the reason.
bool cabenEn(const std::vector<FilaDatos>& lote, int columnas, const QString& tabla, db::Error* err) {
  int mayor = -1;
  for (const FilaDatos& f : lote)
    for (const auto& c : f) mayor = std::max(mayor, c.first);
  if (mayor < columnas) return true;
  err->codigo = -1;
  err->mensaje = tabla == QLatin1String("Historia")
                     ? QStringLiteral("el archivo solo tiene columnas hasta P%1 y la muestra trae lecturas hasta P%2 "
                                      "(puede ser el archivo de otro túnel)")
                           .arg(columnas - 1)
                           .arg(mayor)
                     : QStringLiteral("la tabla %1 del archivo tiene %2 columnas y la fila trae %3").arg(tabla).arg(columnas).arg(mayor + 1);
  err->sentencia = QStringLiteral("agregar en ") + tabla;
  return false;
}

}  // namespace

QString InformarRezago(const QVector<RezagoEscritura>& rezago) {
  QStringList lineas;
  for (const RezagoEscritura& r : rezago) {
    for (const FilaDatos& f : r.filas) escribirFilaPerdida("sin guardar", r.archivo, r.tabla, f);
    if (r.descartadas > 0)
      std::fprintf(stderr, "zevurivov: %s: %d filas descartadas sin guardar (escritas antes en este registro)\n",
                   qUtf8Printable(r.archivo), r.descartadas);
    if (!QFileInfo::exists(r.archivo)) continue;
    // Rows dropped by the cap were told as they went; only those still waiting are lost now.
    const int total = static_cast<int>(r.filas.size());
    if (total == 0) continue;
    const QString archivo = QDir::toNativeSeparators(r.archivo);
    if (r.tabla == QStringLiteral("Historia"))
      lineas << (total == 1 ? QStringLiteral("- 1 muestra de historia del túnel %1 (%2)").arg(r.nombre, archivo)
                            : QStringLiteral("- %1 muestras de historia del túnel %2 (%3)").arg(QString::number(total), r.nombre, archivo));
    else
      lineas << (total == 1 ? QStringLiteral("- 1 fila de %1 (%2)").arg(r.nombre, archivo)
                            : QStringLiteral("- %1 filas de %2 (%3)").arg(QString::number(total), r.nombre, archivo));
  }
  std::fflush(stderr);
  if (lineas.isEmpty()) return QString();
  return QStringLiteral("Al cerrar el sistema no se pudieron guardar estos datos, porque su archivo no los aceptó:\n") +
         lineas.join(QLatin1Char('\n')) +
         QStringLiteral("\n\nSus valores quedaron en el registro de errores del sistema. Consulte con su proveedor de software.");
}

EscritorRegistros::EscritorRegistros(QString clave, QObject* padre) : EscritorRegistros(std::move(clave), Opciones{}, padre) {}

EscritorRegistros::EscritorRegistros(QString clave, Opciones opciones, QObject* padre)
    : QObject(padre), clave_(std::move(clave)), opciones_(opciones) {
  relojMonotono();
  hilo_.reset(QThread::create([this] { trabajar(); }));
  hilo_->setObjectName(QStringLiteral("escritor"));
  hilo_->start();
}

EscritorRegistros::~EscritorRegistros() {
  {
    std::unique_lock<QMutex> b(mutex_);
    parar_ = cerrado_ = true;
    cambio_.wakeAll();
  }
  hilo_->wait();
}

qint64 EscritorRegistros::ahoraMs() const { return relojMonotono().elapsed(); }

void EscritorRegistros::agregar(const QString& archivo, const QString& nombre, const QString& tabla, FilaDatos fila) {
  std::unique_lock<QMutex> b(mutex_);
  auto it = std::find_if(destinos_.begin(), destinos_.end(),
                         [&](const Destino& d) { return d.archivo == archivo && d.tabla == tabla; });
  if (it == destinos_.end()) {
    destinos_.push_back(Destino{});
    it = std::prev(destinos_.end());
    it->nombre = nombre;
    it->archivo = archivo;
    it->tabla = tabla;
  }
  Destino& d = *it;
  if (cerrado_) {
    escribirFilaPerdida("recibida después del cierre, sin guardar", archivo, tabla, fila);
    ++d.descartadas;
    return;
  }
  if (d.filas.empty()) d.orden = ++llegadas_;
  d.filas.push_back(std::move(fila));
  int descartadas = 0;
  if (d.filas.size() > opciones_.maximoPorArchivo && d.filas.size() > d.enVuelo + 1) {
    // Only while the file has failed for longer than the backlog covers: the oldest row not
    // being stored right now goes, whole, to standard error, and the operator is told.
    const auto viejo = d.filas.begin() + static_cast<std::ptrdiff_t>(d.enVuelo);
    escribirFilaPerdida("descartada por el límite de filas en espera", archivo, tabla, *viejo);
    std::fflush(stderr);
    d.filas.erase(viejo);
    descartadas = ++d.descartadas;
  }
  cambio_.wakeAll();
  b.unlock();
  if (descartadas > 0) emit descarte(nombre, archivo, descartadas);
}

EscritorRegistros::Destino* EscritorRegistros::elegir(qint64 ahora, qint64* espera) {
  Destino* mejor = nullptr;
  *espera = -1;
  for (Destino& d : destinos_) {
    if (d.filas.empty() || d.eliminado) continue;
    if ((d.fallando || d.aplazado) && d.proximoIntento > ahora) {
      const qint64 falta = d.proximoIntento - ahora;
      if (*espera < 0 || falta < *espera) *espera = falta;
      continue;
    }
    if (!mejor || d.orden < mejor->orden) mejor = &d;
  }
  return mejor;
}

void EscritorRegistros::trabajar() {
  std::unique_lock<QMutex> b(mutex_);
  while (!parar_) {
    qint64 espera = -1;
    Destino* d = elegir(ahoraMs(), &espera);
    if (!d) {
      vacio_.wakeAll();
      cambio_.wait(&mutex_, espera < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(espera));
      continue;
    }
    guardar(*d, b);
    vacio_.wakeAll();
  }
  vacio_.wakeAll();
}

void EscritorRegistros::guardar(Destino& d, std::unique_lock<QMutex>& b) {
  const int cantidad = static_cast<int>(std::min<size_t>(d.filas.size(), kFilasPorTransaccion));
  const std::vector<FilaDatos> lote(d.filas.begin(), d.filas.begin() + cantidad);
  d.enVuelo = static_cast<size_t>(cantidad);
  const QString archivo = d.archivo, tabla = d.tabla, nombre = d.nombre;
  ocupado_ = true;
  b.unlock();

  // A read of the program's own holds the file: not a failure, the rows are stored after it.
  const TurnoArchivo turno(archivo, 0);
  if (!turno.ok()) {
    b.lock();
    ocupado_ = false;
    d.enVuelo = 0;
    d.aplazado = true;
    d.proximoIntento = ahoraMs() + kAplazamientoMs;
    return;
  }
  db::Error err;
  bool ok = false;
  if (auto base = db::Database::abrir(archivo, clave_, &err, opciones_.esperaBloqueoMs)) {
    const int columnas = static_cast<int>(base->columnas(tabla, &err).size());
    ok = columnas > 0 && cabenEn(lote, columnas, tabla, &err) && base->comenzar(&err);
    for (size_t i = 0; ok && i < lote.size(); ++i) ok = base->agregar(tabla, lote[i], &err);
    if (ok) ok = base->confirmar(&err);
    if (!ok) base->deshacer();
  }

  b.lock();
  ocupado_ = false;
  d.enVuelo = 0;
  d.aplazado = false;
  bool avisar = false, recuperado = false, borrado = false;
  int quedan = 0;
  if (ok) {
    d.filas.erase(d.filas.begin(), d.filas.begin() + cantidad);
    if (d.filas.empty()) {
      recuperado = d.fallando;
      d.fallando = false;
      d.avisadas = -1;
    }
  } else if (err.archivoNoEncontrado()) {
    borrado = !d.eliminado;
    d.eliminado = true;
  } else {
    if (db::esDano(err.codigo)) AnotarDanado(archivo);
    d.fallando = true;
    d.proximoIntento = ahoraMs() + (cerrado_ ? kReintentoAlTerminarMs : opciones_.reintentoMs);
    quedan = static_cast<int>(d.filas.size());
    // A new count or a new cause: the notice in view follows both.
    avisar = quedan != d.avisadas || err.mensaje != d.motivo;
    d.motivo = err.mensaje;
    d.avisadas = quedan;
  }
  // Served: a file with more waiting goes behind every other file that waits, so a long backlog
  // is stored in steps between the new rows of other files.
  if (!d.filas.empty()) d.orden = ++llegadas_;
  const QString motivo = d.motivo;
  b.unlock();
  if (ok) {
    emit guardadas(nombre);
    if (recuperado) {
      qCInfo(lcEscritor, "%s: las filas que esperaban ya están guardadas", qUtf8Printable(nombre));
      emit normal(nombre);
    }
  } else if (borrado) {
    emit eliminado(nombre);
  } else if (avisar) {
    qCWarning(lcEscritor, "%s: no se pudo guardar (%s: %s); %d filas esperan", qUtf8Printable(nombre),
              qUtf8Printable(motivo), qUtf8Printable(err.motor), quedan);
    emit falla(nombre, archivo, motivo, quedan);
  }
  b.lock();
}

bool EscritorRegistros::esperarGuardado(int ms) {
  QDeadlineTimer plazo(ms);
  std::unique_lock<QMutex> b(mutex_);
  // Rows of a file that is gone are not tried again: nothing to wait for.
  auto hayPendientes = [&](bool tambienEliminados) {
    if (ocupado_) return true;
    for (const Destino& d : destinos_)
      if (!d.filas.empty() && (tambienEliminados || !d.eliminado)) return true;
    return false;
  };
  while (hayPendientes(false) && !plazo.hasExpired() && !parar_) vacio_.wait(&mutex_, plazo);
  return !hayPendientes(true);
}

QVector<RezagoEscritura> EscritorRegistros::terminar(int ms) {
  {
    std::unique_lock<QMutex> b(mutex_);
    cerrado_ = true;
    for (Destino& d : destinos_) d.proximoIntento = 0;
    cambio_.wakeAll();
  }
  esperarGuardado(ms);
  {
    std::unique_lock<QMutex> b(mutex_);
    parar_ = true;
    cambio_.wakeAll();
  }
  hilo_->wait();
  QVector<RezagoEscritura> r;
  std::unique_lock<QMutex> b(mutex_);
  for (Destino& d : destinos_)
    if (!d.filas.empty() || d.descartadas > 0)
      r.push_back({d.nombre, d.archivo, d.tabla, std::move(d.filas), d.descartadas});
  for (Destino& d : destinos_) d.filas.clear();
  return r;
}

int EscritorRegistros::pendientes(const QString& nombre) const {
  std::unique_lock<QMutex> b(mutex_);
  int n = 0;
  for (const Destino& d : destinos_)
    if (d.nombre == nombre) n += static_cast<int>(d.filas.size());
  return n;
}

}  // namespace mon
