#include "monitoring/escritor.h"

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

}  // namespace

QString InformarRezago(const QVector<RezagoEscritura>& rezago) {
  QStringList lineas;
  for (const RezagoEscritura& r : rezago) {
    for (const FilaDatos& f : r.filas) {
      QStringList valores;
      for (const auto& [pos, v] : f) valores << QStringLiteral("%1=%2").arg(pos).arg(v.toString());
      std::fprintf(stderr, "zevurivov: sin guardar en %s (%s): %s\n", qUtf8Printable(r.archivo), qUtf8Printable(r.tabla),
                   qUtf8Printable(valores.join(QStringLiteral("; "))));
    }
    if (r.descartadas > 0)
      std::fprintf(stderr, "zevurivov: %s: %d filas descartadas sin guardar\n", qUtf8Printable(r.archivo), r.descartadas);
    if (!QFileInfo::exists(r.archivo)) continue;
    const int total = static_cast<int>(r.filas.size()) + r.descartadas;
    if (total == 0) continue;
    lineas << (r.tabla == QStringLiteral("Historia")
                   ? (total == 1 ? QStringLiteral("- 1 muestra de historia del túnel %1 (%2)")
                                 : QStringLiteral("- %3 muestras de historia del túnel %1 (%2)"))
                         .arg(r.nombre, QDir::toNativeSeparators(r.archivo), QString::number(total))
                   : (total == 1 ? QStringLiteral("- 1 fila de %1 (%2)") : QStringLiteral("- %3 filas de %1 (%2)"))
                         .arg(r.nombre, QDir::toNativeSeparators(r.archivo), QString::number(total)));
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
    qCWarning(lcEscritor, "%s: fila recibida después del cierre, no se guardará", qUtf8Printable(nombre));
    ++d.descartadas;
    return;
  }
  if (d.filas.empty()) d.orden = ++llegadas_;
  d.filas.push_back(std::move(fila));
  if (d.filas.size() > opciones_.maximoPorArchivo && d.filas.size() > d.enVuelo + 1) {
    // Only while the file has failed for longer than the backlog covers: the oldest row not
    // being stored right now goes, and the count of discarded rows says so at exit.
    const auto viejo = d.filas.begin() + static_cast<std::ptrdiff_t>(d.enVuelo);
    qCWarning(lcEscritor, "%s: se descarta la fila de %s, que no se pudo guardar", qUtf8Printable(nombre),
              qUtf8Printable(viejo->value(0).second.toString()));
    d.filas.erase(viejo);
    ++d.descartadas;
  }
  cambio_.wakeAll();
}

EscritorRegistros::Destino* EscritorRegistros::elegir(qint64 ahora, qint64* espera) {
  Destino* mejor = nullptr;
  *espera = -1;
  for (Destino& d : destinos_) {
    if (d.filas.empty() || d.eliminado) continue;
    if (d.fallando && d.proximoIntento > ahora) {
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

  db::Error err;
  bool ok = false;
  if (auto base = db::Database::abrir(archivo, clave_, &err, opciones_.esperaBloqueoMs)) {
    const int columnas = static_cast<int>(base->columnas(tabla, &err).size());
    ok = columnas > 0 && base->comenzar(&err);
    for (size_t i = 0; ok && i < lote.size(); ++i) {
      FilaDatos fila = lote[i];
      // A file made when the tunnel had fewer probes keeps its columns: the rest is left out.
      fila.erase(std::remove_if(fila.begin(), fila.end(), [&](const auto& c) { return c.first >= columnas; }), fila.end());
      ok = base->agregar(tabla, fila, &err);
    }
    if (ok) ok = base->confirmar(&err);
    if (!ok) base->deshacer();
  }

  b.lock();
  ocupado_ = false;
  d.enVuelo = 0;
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
    d.fallando = true;
    d.proximoIntento = ahoraMs() + (cerrado_ ? kReintentoAlTerminarMs : opciones_.reintentoMs);
    d.motivo = err.mensaje;
    quedan = static_cast<int>(d.filas.size());
    avisar = quedan != d.avisadas;
    d.avisadas = quedan;
  }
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
