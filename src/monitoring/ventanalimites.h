#pragma once
// The alarm limits form: one tunnel at a time, each probe's low and high limit (changed through
// an input box that a click on the cell opens) and its enabled flag (stored by "Aplicar").
#include <QWidget>
#include <array>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace mon {

class VentanaLimites : public QWidget {
  Q_OBJECT
public:
  VentanaLimites(EstadoPrograma& e, Servicios& s, QWidget* padre = nullptr);

  int tunel() const { return tunel_; }
  // Fills the rows of the chosen tunnel from the configuration and the state.
  void CargarAlarmas();
  // A click on a limit cell of row r.
  void entradaLimite(int r, bool alta);
  void aplicar();

  // Hover colours: column 0 = low limits, 1 = high limits, -1 = none.
  void resaltar(int columna, int r);

  QComboBox* cmbSector() const { return cmbSector_; }
  QLabel* txtALL(int r) const { return filas_[r].all; }
  QLabel* txtALU(int r) const { return filas_[r].alu; }
  QLabel* lblSensor(int r) const { return filas_[r].sensor; }
  QCheckBox* chkHabilitar(int r) const { return filas_[r].habilitar; }
  QPushButton* cmdAplicar() const { return cmdAplicar_; }
  QPushButton* cmdCerrar() const { return cmdCerrar_; }
  QFrame* lnaVertical() const { return lnaVertical_; }

protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void mouseMoveEvent(QMouseEvent* evento) override;

private:
  struct Fila {
    QLabel* sensor = nullptr;
    QLabel* all = nullptr;
    QLabel* alu = nullptr;
    QCheckBox* habilitar = nullptr;
    QFrame* linea = nullptr;
  };
  void elegirTunel(int indice);
  bool tunelValido() const;
  // Rows, lines and buttons for the chosen tunnel from the state as it stands.
  void mostrarFilas();
  void colorCelda(QLabel* celda, bool resaltada);

  EstadoPrograma& e_;
  Servicios& s_;
  int tunel_ = 0;
  QComboBox* cmbSector_;
  std::array<Fila, kMaxSensores> filas_;
  QFrame* lnaVertical_;
  QPushButton* cmdAplicar_;
  QPushButton* cmdCerrar_;
};

}  // namespace mon
