#pragma once
// A private X server (Xvfb) for tests that need a real display.
#include <QProcess>
#include <QString>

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

}  // namespace prueba
