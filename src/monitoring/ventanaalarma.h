#pragma once
// The alarm window: the alarm shown, "Aceptar", and the sound repeated while it is open.
#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

namespace mon {

class VentanaAlarma : public QDialog {
  Q_OBJECT
public:
  explicit VentanaAlarma(QWidget* padre = nullptr);
  void mostrarTextos(const QString& textoTunel, const QString& sensor);
  QString textoTunel() const;
  QString textoSensor() const;
  QPushButton* botonAceptar() const { return aceptar_; }

  // Only "Aceptar" closes it: Escape and the window manager do not.
  void reject() override {}

signals:
  void aceptada();
  void sonar();   // every 900 ms while open

private:
  QLabel* label3_;
  QLabel* label2_;
  QPushButton* aceptar_;
  QTimer timer2_;
};

}  // namespace mon
