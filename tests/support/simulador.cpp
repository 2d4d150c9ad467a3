/*
 * Runs either the built PLC simulator or the Python peer as a child process and drives it by lines
 * on its standard input and output. iniciar stops any earlier run and saves the lines, port and
 * arguments so that reiniciar repeats them. It then expects a first line "PUERTO n" and sends each
 * setup line, which must be answered "OK". pasarErrores copies standard error to the test's own
 * and keeps it for error messages.
 */
#include "support/simulador.h"

#include <QElapsedTimer>
#include <cstdio>

namespace prueba {

QString SimuladorPlc::ruta() { return QStringLiteral(ZEV_BINARY_DIR "/tools/plcsim/zevurivov-plcsim"); }

bool SimuladorPlc::iniciar(const QStringList& lineas, quint16 puerto, const QStringList& argumentos) {
  detener();
  errorAcumulado_.clear();
  lineas_ = lineas;
  argumentos_ = argumentos;
  error_.clear();
  // Its standard error is kept apart, so a start that fails can say why (a missing module, say).
  proceso_.setProcessChannelMode(QProcess::SeparateChannels);
  // Debian's interpreter: the pymodbus module is installed for it, not for a python3 on PATH.
  const bool pymodbus = servidor_ == Servidor::Pymodbus;
  const QString programa = pymodbus ? QStringLiteral("/usr/bin/python3") : ruta();
  QStringList args{QStringLiteral("--port"), QString::number(puerto), QStringLiteral("--fin-con-entrada")};
  // For the peer the script path goes first: python3 <script> --port 0 --fin-con-entrada
  // <arguments>.
  if (pymodbus) args.prepend(QStringLiteral(ZEV_SOURCE_DIR "/tests/support/servidor_pymodbus.py"));
  proceso_.start(programa, args + argumentos);
  if (!proceso_.waitForStarted(5000)) {
    error_ = QStringLiteral("no arranca %1: %2").arg(programa, proceso_.errorString());
    return false;
  }
  const QString primera = leerLinea(15000);
  if (!primera.startsWith(QLatin1String("PUERTO "))) {
    detener();
    error_ = QStringLiteral("el simulador no dio su puerto (\"%1\"); su salida de errores:\n%2").arg(primera, errorAcumulado_);
    return false;
  }
  // mid(7) skips "PUERTO "; "PUERTO 40123" gives 40123, stored so reiniciar asks for the same
  // port.
  puerto_ = quint16(primera.mid(7).toUInt());
  for (const QString& linea : lineas) {
    const QString r = pedir(linea);
    // The first refused line stops the rest, and the simulator is left running.
    if (r != QLatin1String("OK")) {
      error_ = QStringLiteral("\"%1\": %2").arg(linea, r);
      return false;
    }
  }
  return true;
}

QString SimuladorPlc::pedir(const QString& linea) {
  // A stopped simulator gives an empty string, the same as no answer.
  if (!enMarcha()) return QString();
  proceso_.write(linea.toUtf8() + '\n');
  proceso_.waitForBytesWritten(2000);
  return leerLinea(5000);
}

qint64 SimuladorPlc::peticiones(int estacion) {
  // "CONEXIONES c PETICIONES p" or "ESTACION n PETICIONES p MAXPENDIENTES m".
  const QString r = pedir(estacion ? QString("contadores %1").arg(estacion) : QString("contadores"));
  // Field 3, counted from 0, is the number after PETICIONES in both forms: "CONEXIONES 2
  // PETICIONES 17" gives 17; an empty answer gives 0.
  return r.section(' ', 3, 3).toLongLong();
}

QString SimuladorPlc::leerLinea(int espera) {
  QElapsedTimer reloj;
  reloj.start();
  while (!proceso_.canReadLine()) {
    // The remaining time is worked out on every pass, so several partial reads together never wait
    // longer than espera.
    const int resto = espera - int(reloj.elapsed());
    // An exited process gives an empty string at once instead of running out the wait.
    if (resto <= 0 || proceso_.state() != QProcess::Running) return QString();
    proceso_.waitForReadyRead(resto);
  }
  return QString::fromUtf8(proceso_.readLine()).trimmed();
}

void SimuladorPlc::matar() {
  if (proceso_.state() != QProcess::NotRunning) {
    proceso_.kill();
    proceso_.waitForFinished(5000);
  }
  pasarErrores();
}

void SimuladorPlc::detener() {
  if (proceso_.state() != QProcess::NotRunning) {
    // Standard input is closed first; if it has not exited within 2 s it is killed.
    proceso_.closeWriteChannel();
    if (!proceso_.waitForFinished(2000)) matar();
  }
  pasarErrores();
}

void SimuladorPlc::pasarErrores() {
  const QByteArray e = proceso_.readAllStandardError();
  if (e.isEmpty()) return;
  std::fwrite(e.constData(), 1, size_t(e.size()), stderr);  // still in the test's log
  // The copy is cleared only by iniciar, so a failed start's message includes everything written
  // since then.
  errorAcumulado_ += QString::fromUtf8(e);
}

}  // namespace prueba
