#pragma once
// The alarm history form: a tunnel taken from the alarm log, a period, and the grid of that
// tunnel's alarms.
#include <QDateTime>
#include <QWidget>

#include "monitoring/servicios.h"
#include "platform/modelotabla.h"

class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QTableView;

namespace mon {

class VentanaHistorialAlarmas : public QWidget {
  Q_OBJECT
public:
  explicit VentanaHistorialAlarmas(Servicios& s, QWidget* padre = nullptr);

  // Lists the chosen tunnel's alarms of the period; an end left at the value the form opened
  // with is moved to the present first.
  void mostrar();

  QDateTimeEdit* dtpInicio() const { return dtpInicio_; }
  QDateTimeEdit* dtpFin() const { return dtpFin_; }
  QComboBox* cmbEquipo() const { return cmbEquipo_; }
  QTableView* grilla() const { return grilla_; }
  plat::ModeloTabla* modelo() const { return modelo_; }
  QPushButton* cmdMostrar() const { return cmdMostrar_; }
  QPushButton* cmdSalir() const { return cmdSalir_; }

private:
  void anchosColumnas();

  Servicios& s_;
  QDateTime finAlAbrir_;  // the end as the form proposes it: while left so, it follows the present
  QDateTimeEdit* dtpInicio_;
  QDateTimeEdit* dtpFin_;
  QComboBox* cmbEquipo_;
  QTableView* grilla_;
  plat::ModeloTabla* modelo_;
  QPushButton* cmdMostrar_;
  QPushButton* cmdSalir_;
};

}  // namespace mon
