#include "support/programa.h"

#include <QProcessEnvironment>

namespace prueba {

QString ProgramaReal::ruta() { return QStringLiteral(ZEV_BINARY_DIR) + "/zevurivov"; }

bool ProgramaReal::iniciar(const QString& carpeta, const QStringList& respuestas, const QString& plataforma) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ZEVURIVOV_HOME", carpeta);
  env.insert("ZEVURIVOV_DESATENDIDO", "1");
  if (!respuestas.isEmpty()) env.insert("ZEVURIVOV_RESPUESTAS", respuestas.join('\n'));
  if (plataforma.startsWith(':')) {  // an X display
    env.insert("DISPLAY", plataforma);
    env.insert("QT_QPA_PLATFORM", "xcb");
  } else {
    env.insert("QT_QPA_PLATFORM", plataforma);
  }
  proceso_.setProcessEnvironment(env);
  proceso_.setProcessChannelMode(QProcess::SeparateChannels);
  proceso_.start(ruta(), {});
  return proceso_.waitForStarted(10000);
}

void ProgramaReal::detener() {
  if (proceso_.state() == QProcess::NotRunning) return;
  proceso_.terminate();
  if (!proceso_.waitForFinished(5000)) {
    proceso_.kill();
    proceso_.waitForFinished(5000);
  }
}

void ProgramaReal::matar() {
  proceso_.kill();
  proceso_.waitForFinished(5000);
}

QString ProgramaReal::salida() {
  salida_ += QString::fromUtf8(proceso_.readAllStandardError());
  return salida_;
}

QStringList ProgramaReal::mensajes() {
  salida();
  QStringList r;
  for (const QString& l : salida_.split('\n'))
    if (l.startsWith("MENSAJE|") || l.startsWith("ENTRADA|")) r << l.section('|', 1);
  return r;
}

}  // namespace prueba
