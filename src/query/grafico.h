#pragma once
// The temperature graph of the process chosen in the query form: one trace per probe of the
// current tunnel, a legend, check boxes that hide traces, a time range and a scale to apply,
// and printing. It takes a copy of the published history when it opens and reads no database.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/stripchart.h"

class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QPrinter;
class QPushButton;

namespace cons {

// Colour of probe i's trace, legend entry and swatch (i = 0..15; black outside).
QColor colorSonda(int i);

// Where the probe frame ends and what follows it goes, in twips, for a number of probes.
struct DisposicionGrafico {
  int altoSondas = 0;        // height of the "Sondas" frame
  int topConfiguracion = 0;  // top of the "Configuración" frame
  int topBotones = 0;        // top of "Aplicar", "Imprimir" and "Salir"
};
DisposicionGrafico disponerGrafico(int sondas);

// A scale box's text read as a number: its leading decimal number, with either a point or a
// comma as the decimal separator (0 when there is none), and the text the box then shows.
struct ValorEscala {
  double valor = 0;
  QString texto;
};
ValorEscala leerEscala(const QString& texto);
// The shortest text of a number, with the decimal comma.
QString textoEscala(double valor);

// Each history row's time in seconds since the epoch, for the first `cantidad` rows (an invalid
// time gives NaN); equal to GraficoTiras::segundos row by row.
std::vector<double> segundosDeMuestras(const std::vector<mon::Muestra>& filas, std::size_t cantidad);

class FrmGrafico : public QWidget {
  Q_OBJECT
public:
  // Reads the current tunnel, the chosen process and its history from the state as they stand
  // now; later changes to the state do not reach this window. The clock gives the range when
  // the process has no history rows.
  FrmGrafico(const mon::EstadoPrograma& e, const mon::Servicios& s, QWidget* padre = nullptr);
  ~FrmGrafico() override;

  // The printer chosen for "Imprimir", or nullptr to print nothing. The default shows the print
  // dialog; tests give a file printer.
  std::function<std::unique_ptr<QPrinter>(QWidget* padre)> elegirImpresora;

  // Probe boxes, swatches, title and pickers from the loaded process; scale boxes to start.
  void PrepararGrafico();
  // Time range and scale from the boxes, every point of the history afresh, redraw.
  void DibujarGrafico();
  // Chosen printer, then the chart at 1.5, 1.5 inches, 5.0 x 3.0 inches of the page.
  void imprimir();

  int cantidadSondas() const { return sondas_; }
  std::size_t cantidadFilas() const { return segundos_.size(); }
  plat::VistaGraficoTiras* strip() const { return strip_; }
  QCheckBox* habSonda(int i) const;
  QWidget* muestraColor(int i) const;  // its colour is palette().color(QPalette::Window)
  QGroupBox* frmSondas() const { return frmSondas_; }
  QGroupBox* frame1() const { return frame1_; }
  QLineEdit* txtEscalaMax() const { return txtEscalaMax_; }
  QLineEdit* txtEscalaMin() const { return txtEscalaMin_; }
  QDateTimeEdit* dtIni() const { return dtIni_; }
  QDateTimeEdit* dtFin() const { return dtFin_; }
  QPushButton* cmdAplicar() const { return cmdAplicar_; }
  QPushButton* cmdImprimir() const { return cmdImprimir_; }
  QPushButton* cmdSalir() const { return cmdSalir_; }

private:
  void cargar();
  void cambiarSonda(int i, bool visible);

  // The history as it stood at load: each row's time in seconds and its readings, row-major,
  // kSinValor where a probe recorded nothing (the database never stores NaN).
  static constexpr double kSinValor = std::numeric_limits<double>::quiet_NaN();
  int sondas_ = 0;
  QString sector_, proceso_;
  std::array<QString, mon::kMaxSensores> etiquetas_;
  std::vector<double> segundos_;
  std::vector<double> lecturas_;
  QDateTime primera_, ultima_;

  plat::VistaGraficoTiras* strip_ = nullptr;
  QGroupBox* frmSondas_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  std::array<QCheckBox*, mon::kMaxSensores> habSonda_{};
  std::array<QWidget*, mon::kMaxSensores> colorSonda_{};
  QLineEdit* txtEscalaMax_ = nullptr;
  QLineEdit* txtEscalaMin_ = nullptr;
  QDateTimeEdit* dtIni_ = nullptr;
  QDateTimeEdit* dtFin_ = nullptr;
  QPushButton* cmdAplicar_ = nullptr;
  QPushButton* cmdImprimir_ = nullptr;
  QPushButton* cmdSalir_ = nullptr;
};

}  // namespace cons
