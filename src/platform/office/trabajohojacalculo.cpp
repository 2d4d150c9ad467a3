/*
 * Records a report's spreadsheet work as a list of operations and replays it on the private office
 * away from the UI thread. The builder methods only append to operaciones and return the job for
 * chaining. ejecutarTrabajo connects, opens the workbook, applies the operations in order until
 * one fails, and then always closes the workbook. ServicioHojaCalculo queues each job to a worker
 * object on its own thread, so jobs run one at a time in the order queued, and it posts each
 * result back to the service's thread as terminado().
 */
#include "platform/office/trabajohojacalculo.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <csignal>

namespace plat {

using T = OperacionHoja::Tipo;

TrabajoHojaCalculo& TrabajoHojaCalculo::escribir(int hoja, int fila, int columna, ValorCelda valor) {
  return escribir(hoja, fila, columna, FilasCeldas{{std::move(valor)}});
}

TrabajoHojaCalculo& TrabajoHojaCalculo::escribir(int hoja, int fila, int columna, FilasCeldas filas) {
  // The range's size stays 1×1 because only its top-left cell is used; the written block's extent
  // comes from the rows in valores.
  operaciones.push_back({.tipo = T::Escribir, .rangos = {Rango{hoja, fila, columna, 1, 1}}, .valores = std::move(filas)});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::vaciar(const Rango& rango) {
  operaciones.push_back({.tipo = T::Vaciar, .rangos = {rango}});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::bordes(std::vector<Rango> rangos, Bordes bordes) {
  operaciones.push_back({.tipo = T::Bordes, .rangos = std::move(rangos), .bordes = bordes});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::alinear(std::vector<Rango> rangos, Alineacion alineacion) {
  operaciones.push_back({.tipo = T::Alinear, .rangos = std::move(rangos), .alineacion = alineacion});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::guardar() {
  operaciones.push_back({.tipo = T::Guardar});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::guardarCopia(QString ruta) {
  operaciones.push_back({.tipo = T::GuardarCopia, .ruta = std::move(ruta)});
  return *this;
}

TrabajoHojaCalculo& TrabajoHojaCalculo::imprimir(int hoja, QString archivo) {
  operaciones.push_back({.tipo = T::Imprimir, .hoja = hoja, .ruta = std::move(archivo)});
  return *this;
}

namespace {

ResultadoOficina aplicar(OficinaCalc& oficina, const OperacionHoja& o) {
  const bool sinRango = o.rangos.empty();
  switch (o.tipo) {
    case T::Escribir:
      if (sinRango) break;
      return oficina.escribir(o.rangos[0].hoja, o.rangos[0].fila, o.rangos[0].columna, o.valores);
    case T::Vaciar:
      if (sinRango) break;
      return oficina.vaciar(o.rangos[0]);
    case T::Bordes: return oficina.bordes(o.rangos, o.bordes);
    case T::Alinear: return oficina.alinear(o.rangos, o.alineacion);
    case T::Guardar: return oficina.guardar();
    case T::GuardarCopia: return oficina.guardarCopia(o.ruta);
    case T::Imprimir: return oficina.imprimir(o.hoja, o.ruta);
  }
  // Escribir and Vaciar with no range break out of the switch to here, instead of indexing an
  // empty rangos.
  return {QStringLiteral("Operación de hoja de cálculo sin celdas.")};
}

}  // namespace

ResultadoTrabajo ejecutarTrabajo(OficinaCalc& oficina, const TrabajoHojaCalculo& trabajo,
                                 const std::function<void(qint64)>& alConectar) {
  QElapsedTimer reloj;
  reloj.start();
  ResultadoTrabajo r;
  // A pid that appears or changes across conectar() marks a fresh start. With 0 before and 4321
  // after, arranque is true. With 4321 both times the office was reused, so it is false. Attaching
  // to an office that is already running leaves 0, so that is false too.
  const qint64 antes = oficina.pidOficina();
  auto paso = oficina.conectar();
  r.arranque = oficina.pidOficina() != 0 && oficina.pidOficina() != antes;
  if (alConectar) alConectar(oficina.pidOficina());
  if (paso.ok()) paso = oficina.abrir(trabajo.libro);
  if (paso.ok()) {
    for (const auto& o : trabajo.operaciones) {
      paso = aplicar(oficina, o);
      if (!paso.ok()) break;
      // Counts only operations that succeeded: if the third one fails, hechas is 2 and the error
      // is the third one's.
      ++r.hechas;
    }
  }
  // Runs on every path, including a failed connect or open, so unsaved changes are dropped and no
  // workbook stays open into the next job.
  oficina.cerrar();
  r.error = paso.error;
  r.milisegundos = reloj.elapsed();
  return r;
}

// What the office thread owns. Only that thread touches `oficina`; `pid` is read by the
// UI thread to end a hung office at shutdown.
struct ServicioHojaCalculo::Estado {
  OpcionesOficina opciones;
  std::unique_ptr<OficinaCalc> oficina;
  std::atomic<qint64> pid{0};

  OficinaCalc& laOficina() {
    if (!oficina) oficina = std::make_unique<OficinaCalc>(opciones);
    return *oficina;
  }
};

ServicioHojaCalculo::ServicioHojaCalculo(OpcionesOficina opciones, QObject* parent)
    : QObject(parent), estado_(std::make_shared<Estado>()) {
  estado_->opciones = std::move(opciones);
  hilo_ = new QThread(this);
  hilo_->setObjectName(QStringLiteral("oficina"));
  // Left without a parent, since Qt cannot move an object that has one to another thread;
  // deleteLater frees it once the thread finishes.
  trabajador_ = new QObject;
  trabajador_->moveToThread(hilo_);
  connect(hilo_, &QThread::finished, trabajador_, &QObject::deleteLater);
  hilo_->start();
}

ServicioHojaCalculo::~ServicioHojaCalculo() {
  auto estado = estado_;
  // Queued behind any job still waiting: the office ends after the last of them, and the
  // thread right after it.
  QMetaObject::invokeMethod(
      trabajador_,
      [estado] {
        estado->oficina.reset();
        estado->pid = 0;
        QThread::currentThread()->quit();
      },
      Qt::QueuedConnection);
  if (!hilo_->wait(QDeadlineTimer(std::chrono::seconds(20)))) {
    // A hung office: killing it makes its pending call fail, and the thread ends.
    if (const qint64 pid = estado_->pid; pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    hilo_->wait();
  }
}

int ServicioHojaCalculo::ejecutar(TrabajoHojaCalculo trabajo) {
  // Ids start at 1 and rise by one per job. pendientes_ rises here and falls in the lambda posted
  // back to this object, so it returns to 0 only after every queued job's terminado has been
  // emitted.
  const int id = siguiente_++;
  ++pendientes_;
  auto estado = estado_;
  QMetaObject::invokeMethod(
      trabajador_,
      [this, estado, id, t = std::move(trabajo)] {
        auto& oficina = estado->laOficina();
        // The office's process is known before the long calls, so that shutdown can end it.
        const ResultadoTrabajo r = ejecutarTrabajo(oficina, t, [&](qint64 pid) { estado->pid = pid; });
        // Runs on the UI thread; dropped with this object if it is already gone.
        QMetaObject::invokeMethod(
            this,
            [this, id, r] {
              --pendientes_;
              emit terminado(id, r);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  return id;
}

qint64 ServicioHojaCalculo::pidOficina() const { return estado_->pid; }

void ServicioHojaCalculo::preparar() {
  auto estado = estado_;
  QMetaObject::invokeMethod(
      trabajador_,
      [estado] {
        auto& oficina = estado->laOficina();
        (void)oficina.conectar();
        estado->pid = oficina.pidOficina();
      },
      Qt::QueuedConnection);
}

}  // namespace plat
