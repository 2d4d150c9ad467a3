#pragma once
// A private X server (Xvfb) for tests that need a real display.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

namespace prueba {

class ServidorX {
public:
  ~ServidorX();
  // Starts Xvfb on a free display; false when it is not installed or did not start.
  bool iniciar(const QString& pantalla = "1280x1024x24");
  QString display() const { return display_; }

private:
  QProcess proceso_;
  QString display_;
};

// A window manager (openbox) on the display this test program runs on, so that stacking,
// frames and window buttons are decided as on an operator's desktop.
class GestorVentanas {
public:
  ~GestorVentanas();
  // Starts it and waits until it manages the screen; false when it is not installed or did not.
  bool iniciar();

  // Top-level windows the manager manages, from the bottom of the stack to the top.
  static QVector<quint32> pila();
  // True when `arriba` is stacked above `abajo`.
  static bool encima(const QWidget* arriba, const QWidget* abajo);
  // What the manager lets the operator do with the window ("CLOSE", "MINIMIZE", "MAXIMIZE_HORZ"...).
  static QStringList accionesPermitidas(const QWidget* ventana);
  // The buttons and moves the window itself asked for (Motif hints: flags, functions, decorations).
  static QVector<quint32> pistasMotif(const QWidget* ventana);
  // Asks the manager to close the window, as its close button does.
  static void pedirCierre(const QWidget* ventana);

private:
  QProcess proceso_;
};

}  // namespace prueba
