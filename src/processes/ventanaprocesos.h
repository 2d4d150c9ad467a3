#pragma once
// The process window of one tunnel: live readings coloured against the limits, digital states,
// the running process, its newest history rows, the sampling interval, and the start and finish
// of a process.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/formularios.h"
#include "platform/modelotabla.h"

class QTableView;
class QGroupBox;
class QFrame;

namespace proc {

class VentanaProcesos : public QWidget {
  Q_OBJECT
public:
  VentanaProcesos(mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f, QWidget* padre = nullptr);

  // Switches the main window's sampling timer of tunnel t on or off; set by main.
  std::function<void(int t, bool activo)> activarMuestreo;

  void Configurar();
  void refrescarHistoria();
  void tickMuestra();
  void flechaDerecha();
  void flechaIzquierda();

  // Process start and finish.
  void iniciar();          // "Iniciar": opens the entry panel
  void aceptar();          // "Aceptar" of the panel
  void cancelar();         // "Cancelar" of the panel
  void finalizar();        // "Finalizar"
  void cambiarMuestreo();  // click on the sampling minutes
  void consulta();         // "Consulta"

  // For tests and screenshots.
  QLineEdit* caja(const QString& nombre) const;
  QLabel* etiqueta(const QString& nombre) const;
  QPushButton* boton(const QString& nombre) const;
  QWidget* panelIngreso() const { return panel_; }
  const plat::ModeloTabla& modeloHistoria() const { return modelo_; }
  QLabel* nombreSensor(int i) const { return lblSensor_[i]; }
  QLabel* avisoSinRegistro() const { return sinRegistro_; }

private:
  int t() const { return e_.TunelActual - 1; }
  bool tunelValido() const { return t() >= 0 && t() < e_.TotalProcesos; }
  int mensaje(const QString& texto, int estilo, const QString& titulo);
  QString entrada(const QString& texto, const QString& titulo);
  void cambiarTunel(int paso);
  void GuardarMuestra();
  void construir();

  mon::EstadoPrograma& e_;
  mon::Servicios& s_;
  plat::Formularios& f_;

  QLabel* titulo_;
  QLabel* flechaIzq_;
  QLabel* flechaDer_;
  QTableView* grid_;
  plat::ModeloTabla modelo_;
  QGroupBox* frame1_;
  std::array<QLabel*, mon::kMaxEstados> lblEstado_{};
  std::array<QFrame*, mon::kMaxEstados> shpEstado_{};
  std::array<QLabel*, mon::kMaxSensores> lblSensor_{};
  std::array<QLabel*, mon::kMaxSensores> lblTemperatura_{};
  QLabel* lblTMuestreo_;
  QLabel* sinRegistro_;  // over the process data while the running process has no row
  QWidget* picture1_;
  QWidget* panel_;
  QTimer tmrMuestra_;
  QTimer tmrRefrescar_;
};

}  // namespace proc
