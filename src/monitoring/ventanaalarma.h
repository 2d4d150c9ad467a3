#pragma once
// The alarm window: the alarm shown, "Aceptar", and the sound repeated while it is open.
#include <QDialog>
#include <QTimer>

class QPushButton;

namespace mon {

// A red, bold, centred text that always shows whole: from its design size it gets smaller and
// wraps onto more lines (in a word too long for a line, anywhere) until it fits its box.
class TextoAlarma : public QWidget {
public:
  TextoAlarma(double puntos, QWidget* padre = nullptr);
  void setTexto(const QString& texto);
  QString texto() const { return texto_; }
  // The font the text is drawn in, for the box as it stands.
  QFont fuenteUsada() const { return ajustada_; }
  // Height the text needs at the smallest size, in a box `ancho` wide.
  int altoMinimo(int ancho) const;
  QSize sizeHint() const override;

  static constexpr double kPuntosMinimos = 8;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  // Fitting tries many sizes: done when the text or the box changes, not on every paint.
  void ajustar();

  QFont base_;
  QFont ajustada_;
  QString texto_;
};

class VentanaAlarma : public QDialog {
  Q_OBJECT
public:
  explicit VentanaAlarma(QWidget* padre = nullptr);
  void mostrarTextos(const QString& textoTunel, const QString& sensor);
  QString textoTunel() const;
  QString textoSensor() const;
  QPushButton* botonAceptar() const { return aceptar_; }
  TextoAlarma* rotuloTunel() const { return label3_; }
  TextoAlarma* rotuloSensor() const { return label2_; }

  // Only "Aceptar" closes it: Escape and the window manager do not.
  void reject() override {}

signals:
  void aceptada();
  void sonar();   // every 900 ms while open

private:
  QSize tamanoDiseno_;
  TextoAlarma* label3_;
  TextoAlarma* label2_;
  QPushButton* aceptar_;
  QTimer timer2_;
};

}  // namespace mon
