#pragma once
// The process report of the query form: gathering what it shows from the databases, and the
// report itself, made by the office on its own thread while the program goes on.
//
// The form's side, for "Imprimir Proceso" and "Exportar": the form disables its six buttons and
// shows the notice aviso(exportar), then its `generarReporte` (set in app/ventanas.cpp) calls
//   reporte.generar(e, t, e.ProcesoConsulta, exportar);   // gathers (quick), returns at once
// and calls the form's `terminado` callback on terminado(ok, msg), or at once when generar
// returned false: the notice goes and the six buttons come back.
// A failure is shown to the user by the report itself (critical box, title "Reporte") right
// after terminado(false, ...); the form shows nothing of its own.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <optional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/office/trabajohojacalculo.h"
#include "query/planreporte.h"

namespace cons {

// Everything the report of process `proceso` of tunnel t needs: the process row, the history
// rows of its range (both ends included), the probe names, and its pallet and pucho tags of
// this tunnel in creation order. Databases are read with the program's error policy (a
// vanished file ends the program). Nothing when the process row cannot be read.
std::optional<DatosReporte> ReunirDatosReporte(const mon::EstadoPrograma& e, mon::Servicios& s, int t,
                                               const QString& proceso);

// "<program folder>/Procesos/<tunnel>/<process>.xls", the file name made safe.
QString RutaExportacion(const mon::Servicios& s, const QString& sector, const QString& proceso);

class Reporte : public QObject {
  Q_OBJECT
public:
  // `oficina` runs the jobs; it outlives this object (main owns it).
  Reporte(mon::Servicios& s, plat::ServicioHojaCalculo& oficina, QObject* parent = nullptr);

  // Starts the report of `d`: exported to the tunnel's folder, or printed on the default
  // printer. Returns at once; comenzado() follows right away and terminado() once the office
  // is done (also when the report could not even start). False, and no signal, while a report
  // of this object is still running.
  bool generar(const DatosReporte& d, bool exportar);
  // The same for process `proceso` of tunnel t, gathered first (ReunirDatosReporte): what the
  // form's two buttons call. A process that cannot be read ends in terminado(false, ...).
  bool generar(const mon::EstadoPrograma& e, int t, const QString& proceso, bool exportar);
  bool ocupado() const { return trabajo_ != 0; }

  // Starts the office now, so that the first report finds it running.
  void preparar();

  // The notice shown while a report runs: "Exportando....." or "Imprimiendo.....".
  static QString aviso(bool exportar);

  // Tests: printing goes into PDF files in this folder ("hoja1.pdf"...) instead of a printer.
  void imprimirEnCarpeta(const QString& carpeta) { carpetaImpresion_ = carpeta; }

signals:
  void comenzado(const QString& aviso);
  // ok false: the report was not made, or only in part; `mensaje` says what happened (the
  // exported file's path on success).
  void terminado(bool ok, const QString& mensaje);

private:
  void alTerminarTrabajo(int id, const plat::ResultadoTrabajo& r);
  void terminar(bool ok, const QString& mensaje);
  bool fallarLuego(const QString& mensaje);

  mon::Servicios& s_;
  QPointer<plat::ServicioHojaCalculo> oficina_;
  QString carpetaImpresion_;
  int trabajo_ = 0;         // the job running, 0 when none; -1 while a failure is being delivered
  QString plantilla_;
  QString exportado_;       // the copy being written, empty when printing
  bool exportar_ = false;
  int impresion_ = -1;       // index of the job's first print operation, -1 when it prints nothing
};

}  // namespace cons
