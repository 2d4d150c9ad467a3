#pragma once
// The query form "frmConsulta": every process of the current tunnel, the chosen one's data and
// history, and the chosen process published for the tag screens, the graph and the report.
#include <QWidget>
#include <functional>
#include <optional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/formularios.h"
#include "query/historiaconsulta.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace cons {

class ModeloHistoria;

class FormConsulta : public QWidget {
  Q_OBJECT
public:
  // Loads at once: the tunnel is `TunelActual`; the first process is shown.
  FormConsulta(mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f, QWidget* padre = nullptr);

  // The report of "Imprimir Proceso" (false) and "Exportar" (true). The form disables its six
  // buttons and shows the progress notice, then calls it; the report calls `terminado` when it
  // is done (at once or later), which hides the notice and enables the six buttons. Unset: the
  // two buttons do nothing.
  std::function<void(bool exportar, std::function<void()> terminado)> generarReporte;

  // A choice in the process list (also choosing the same entry again): closes the tag screens,
  // then shows the process.
  void elegirProceso(int indice);
  void MostrarProceso();

  int tunel() const { return t_; }

  QComboBox* procesos() const { return cmbProceso_; }
  QTableView* grilla() const { return grid_; }
  ModeloHistoria* modelo() const { return modelo_; }
  QLabel* valor(const QString& nombre) const;
  QPushButton* boton(const QString& nombre) const;

  // Buttons.
  void tarjas();
  void puchos();
  void grafico();
  void buscar();
  void imprimir() { reporte(false); }
  void exportar() { reporte(true); }

private:
  void cargar();
  void estadoVacio();
  void reporte(bool exportar);
  void terminarReporte();
  void habilitarReporte(bool si);

  mon::EstadoPrograma& e_;
  mon::Servicios& s_;
  plat::Formularios& f_;
  int t_ = -1;
  std::optional<ProcesoConsultado> proceso_;
  QLabel* titulo_ = nullptr;
  QTableView* grid_ = nullptr;
  ModeloHistoria* modelo_ = nullptr;
  QComboBox* cmbProceso_ = nullptr;
  QLabel* mensaje_ = nullptr;
};

}  // namespace cons
