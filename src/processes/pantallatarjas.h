#pragma once
// The tag-entry screens "frmTarjas", "frmPuchos1" and "frmPuchos2": one row of boxes per pallet or
// pucho of one process, loaded from its stored tag rows and written back by Guardar.
//
// A screen keeps the tunnel and process it was opened for (SectorTarjas and ProcesoTarjas at
// that moment). With more than 68 puchos the first pucho screen holds puchos 1 to 68 without
// buttons and opens the second one, which loads, checks and saves both; closing either closes both.
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/formularios.h"
#include "processes/disposiciontarjas.h"
#include "processes/tarjas.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace proc {

class PantallaTarjas : public QWidget {
  Q_OBJECT
public:
  PantallaTarjas(Pantalla p, mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f,
                 QWidget* padre = nullptr);

  // The window name under which the screen is registered.
  static QString nombre(Pantalla p);

  const Disposicion& disposicion() const { return disp_; }
  QString proceso() const { return proceso_; }
  int cantidadTarjas() const { return datos_.has_value() ? (pantalla_ == Pantalla::Tarjas ? datos_->pallets : datos_->puchos) : 0; }

  int filas() const { return filas_.size(); }  // rows with boxes (the designed row included)
  QLabel* etiqueta(int k) const { return filas_[k].etiqueta; }
  QLineEdit* tarja(int k) const { return filas_[k].cajas[0]; }
  QLineEdit* producto(int k) const { return filas_[k].cajas[1]; }
  QLineEdit* embalaje(int k) const { return filas_[k].cajas[2]; }
  QLineEdit* envase(int k) const { return filas_[k].cajas[3]; }
  QPushButton* guardar() const { return guardar_; }
  QPushButton* cancelar() const { return cancelar_; }
  QLabel* titulo() const { return titulo_; }
  QLabel* tunel() const { return tunel_; }

  // Guardar: checks repeated tags (and, for puchos, tags of other processes), writes, closes.
  void GuardarTarjas();

protected:
  void showEvent(QShowEvent* ev) override;
  void closeEvent(QCloseEvent* ev) override;

private:
  struct Fila {
    QLabel* etiqueta = nullptr;
    std::array<QLineEdit*, 4> cajas{};
  };
  // The boxes of one screen that a load or a save covers.
  struct Tramo {
    PantallaTarjas* dueno;
    int desde;  // stored row of the screen's row 0
    int filas;
  };

  void ArmarPantalla();
  void CargarTarjas();
  QVector<Tramo> tramos();
  PantallaTarjas* socio() const;
  int mensaje(const QString& texto, int estilo, const QString& titulo);
  void enfocar(PantallaTarjas* dueno, int fila);

  Pantalla pantalla_;
  mon::EstadoPrograma& e_;
  mon::Servicios& s_;
  plat::Formularios& f_;
  QString sector_, proceso_;
  std::optional<ProcesoDeTarjas> datos_;
  Disposicion disp_;
  QVector<Fila> filas_;
  std::array<QLabel*, 4> encabezadosDer_{};
  QLabel* titulo_ = nullptr;
  QLabel* tunel_ = nullptr;
  QPushButton* guardar_ = nullptr;
  QPushButton* cancelar_ = nullptr;
  QPointer<PantallaTarjas> socio_;
  bool mostrada_ = false;
  bool cerrando_ = false;
};

}  // namespace proc
