#include "support/servidorx.h"

#include <QStandardPaths>

namespace prueba {

ServidorX::~ServidorX() {
  if (proceso_.state() != QProcess::NotRunning) {
    proceso_.terminate();
    if (!proceso_.waitForFinished(3000)) proceso_.kill();
    proceso_.waitForFinished(3000);
  }
}

bool ServidorX::iniciar(const QString& pantalla) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) return false;
  // -displayfd: Xvfb picks a free display and writes its number once it is ready.
  proceso_.start(xvfb, {"-displayfd", "1", "-screen", "0", pantalla, "-nolisten", "tcp"});
  if (!proceso_.waitForStarted(5000)) return false;
  for (int i = 0; i < 100 && !proceso_.canReadLine(); ++i) proceso_.waitForReadyRead(100);
  const QString numero = QString::fromLatin1(proceso_.readLine()).trimmed();
  if (numero.isEmpty()) return false;
  display_ = ":" + numero;
  return true;
}

}  // namespace prueba
