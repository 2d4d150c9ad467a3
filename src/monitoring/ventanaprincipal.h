#pragma once
// The main window: toolbar with the tunnel menu, status bar, and the timers that drive the alarm
// scan and the history recording. It shows the writer's storage faults until they end.
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "monitoring/alarmas.h"
#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/rotulopartes.h"
#include "platform/sonido.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolButton;
class QAction;

namespace mon {

class VentanaAlarma;

class VentanaPrincipal : public QMainWindow {
  Q_OBJECT
public:
  VentanaPrincipal(EstadoPrograma& e, Servicios& s, plat::Sonido& sonido, QWidget* padre = nullptr);
  ~VentanaPrincipal() override;

  // Builds the process window for the current tunnel; set by main (the processes room).
  std::function<QWidget*()> crearVentanaProcesos;
  // Forms of the toolbar buttons "Alarmas Temp.", "Alarmas", "Usuarios"; unset ones do nothing.
  std::function<void()> abrirLimites, abrirHistorialAlarmas, abrirUsuarios;
  // Closing the main window ends the program; set by main.
  std::function<void()> alCerrar;

  // Load: tunnel menu, running flags and sampling minutes, user, process window, delayed sample.
  void cargar();
  void CargarProcesos();
  void MostrarFormulario();
  void mostrarUsuario();

  // History.
  void GuardarDatos(int t);
  void GuardarDatosTodos();
  void tickProceso(int t);
  void tickRetardo();
  // Switches tunnel t's sampling timer on or off (process start and finish).
  void activarMuestreo(int t, bool activo);
  bool muestreoActivo(int t) const;

  // Alarms.
  void tickAlarmas();
  // Hands the log row to the writer; the row is kept until it is stored.
  void GuardarAlarmas(const QString& descripcion, const QString& equipo, const QString& operador);
  void aceptarAlarma();
  VentanaAlarma* ventanaAlarma() const;
  QTimer& tmrAlarmas() { return tmrAlarmas_; }

  // Toolbar.
  void botonProcesos();
  void menuTunel(int k);  // 1-based entry
  void botonLimites();
  void botonHistorial();
  void botonUsuarios();
  void botonSalir();
  QAction* entradaTunel(int k) const;

  QWidget* ventanaProcesos() const;
  void detenerTemporizadores();

  // Storage faults in view: the status bar's notice, empty while every file takes its rows.
  QString avisoAlmacenamiento() const;
  plat::RotuloPartes* rotuloAlmacenamiento() const { return aviso_; }

signals:
  void avisoCambiado(const QString& texto);
  // An alarm was put in the alarm window: its window text and probe.
  void alarmaMostrada(const QString& texto);

protected:
  void closeEvent(QCloseEvent* ev) override;

private:
  void mostrarAlarma(int t, int n, TipoAlarma tipo);
  void fallaEscritura(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes);
  void escrituraNormal(const QString& nombre);
  void descarteEscritura(const QString& nombre, const QString& archivo, int descartadas);
  void mostrarAviso();

  EstadoPrograma& e_;
  Servicios& s_;
  plat::Sonido& sonido_;
  QMdiArea* mdi_;
  QMenu* menu_;
  QLabel* usuario_;
  plat::RotuloPartes* aviso_;
  // File's name → why it refuses its rows and how many wait, for its line in the notice.
  struct Falla {
    QString motivo;
    int pendientes = 0;
  };
  QMap<QString, Falla> fallas_;
  QMap<QString, int> descartadas_;  // file's name → rows dropped at the backlog's cap this run
  QPointer<QMdiSubWindow> procesos_;
  QPointer<VentanaAlarma> alarma_;
  QTimer tmrAlarmas_;
  QTimer tmrRetardo_;
  std::vector<std::unique_ptr<QTimer>> tmrProcesos_;
};

}  // namespace mon
