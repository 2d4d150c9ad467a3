#pragma once
// The office work of one report as a plain snapshot, and the thread that runs it off the
// UI thread. The UI builds a TrabajoHojaCalculo, hands it to ServicioHojaCalculo and goes
// on; the result comes back as the terminado() signal on the UI thread.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/office/hojacalculo.h"

namespace plat {

// Every member has a default, so that an operation names only the members it uses.
struct OperacionHoja {
  enum class Tipo { Escribir, Vaciar, Bordes, Alinear, Guardar, GuardarCopia, Imprimir };
  Tipo tipo = Tipo::Escribir;
  // Escribir: rangos[0] holds the top-left cell; Vaciar: rangos[0]; Bordes, Alinear: all.
  std::vector<Rango> rangos = {};
  FilasCeldas valores = {};  // Escribir
  Bordes bordes = Bordes::Ninguno;
  Alineacion alineacion = Alineacion::General;
  int hoja = 1;  // Imprimir
  // GuardarCopia: the copy's path. Imprimir: the file to print into; empty: the default printer.
  QString ruta = {};
};

// Everything one report does to its workbook, in order.
struct TrabajoHojaCalculo {
  QString libro;  // the workbook opened (Excel 97, any extension)
  std::vector<OperacionHoja> operaciones;

  TrabajoHojaCalculo& escribir(int hoja, int fila, int columna, ValorCelda valor);
  TrabajoHojaCalculo& escribir(int hoja, int fila, int columna, FilasCeldas filas);
  TrabajoHojaCalculo& vaciar(const Rango& rango);
  TrabajoHojaCalculo& bordes(std::vector<Rango> rangos, Bordes bordes);
  TrabajoHojaCalculo& alinear(std::vector<Rango> rangos, Alineacion alineacion);
  TrabajoHojaCalculo& guardar();
  TrabajoHojaCalculo& guardarCopia(QString ruta);
  TrabajoHojaCalculo& imprimir(int hoja, QString archivo = {});
};

struct ResultadoTrabajo {
  QString error;             // empty on success; Spanish, for the user
  int hechas = 0;            // operations completed, in order
  bool arranque = false;     // the office had to be started for this job
  qint64 milisegundos = 0;   // the whole job, office start included
  bool ok() const { return error.isEmpty(); }
};

// Opens the workbook, runs the operations up to the first failure (the rest are skipped)
// and closes the workbook, dropping whatever was not saved. Blocks for as long as the
// office takes: call it on the office thread (or in a benchmark), never on the UI thread.
// `alConectar` learns the office's process once it answers.
ResultadoTrabajo ejecutarTrabajo(OficinaCalc& oficina, const TrabajoHojaCalculo& trabajo,
                                 const std::function<void(qint64)>& alConectar = {});

// Owns the office thread and, on it, the connection to the private office. Jobs run one
// after another; the office stays up between jobs and is started again when it died.
class ServicioHojaCalculo : public QObject {
  Q_OBJECT
public:
  explicit ServicioHojaCalculo(OpcionesOficina opciones = {}, QObject* parent = nullptr);
  // Ends the office and the thread. A job still running gets a grace period, after which
  // the office is killed so that the program can close.
  ~ServicioHojaCalculo() override;

  // Queues a job; returns its number, which terminado() repeats.
  int ejecutar(TrabajoHojaCalculo trabajo);
  // Starts the office now, so that the first job finds it warm.
  void preparar();
  // Jobs queued or running whose result has not been delivered yet.
  int pendientes() const { return pendientes_; }
  // The office process this service started (0 before the first job or when it adopted one).
  qint64 pidOficina() const;

signals:
  void terminado(int id, plat::ResultadoTrabajo resultado);

private:
  struct Estado;
  std::shared_ptr<Estado> estado_;
  class QThread* hilo_ = nullptr;
  QObject* trabajador_ = nullptr;  // lives on hilo_; jobs are queued to it
  int siguiente_ = 1;
  int pendientes_ = 0;
};

}  // namespace plat

Q_DECLARE_METATYPE(plat::ResultadoTrabajo)
