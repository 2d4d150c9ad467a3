#pragma once
// The PLC simulator as a child process on an ephemeral port of 127.0.0.1, for tests that talk
// real Modbus TCP. The same control lines also drive an independent peer, a small server built on
// Debian's pymodbus (tests/support/servidor_pymodbus.py), which understands the common ones.
#include <QProcess>
#include <QStringList>

namespace prueba {

class SimuladorPlc {
public:
  enum class Servidor { Propio, Pymodbus };
  explicit SimuladorPlc(Servidor servidor = Servidor::Propio) : servidor_(servidor) {}
  ~SimuladorPlc() { detener(); }
  SimuladorPlc(const SimuladorPlc&) = delete;
  SimuladorPlc& operator=(const SimuladorPlc&) = delete;

  // The built simulator.
  static QString ruta();

  // Starts it on `puerto` (0: a free one), then sends `lineas`. False, with error(), when it
  // did not start or a line was refused.
  bool iniciar(const QStringList& lineas = {}, quint16 puerto = 0, const QStringList& argumentos = {});
  // Sends one control line and waits for its answer line, which it returns ("OK", figures, or
  // "ERROR ..."); an empty string when the simulator does not answer.
  QString pedir(const QString& linea);
  // Same, true when the answer is "OK".
  bool enviar(const QString& linea) { return pedir(linea) == QLatin1String("OK"); }
  // Requests served so far, to one station or (0) to all of them.
  qint64 peticiones(int estacion = 0);
  // Kills it at once, like a PLC that loses power.
  void matar();
  // Starts it again on the same port with the same first lines.
  bool reiniciar() { return iniciar(lineas_, puerto_, argumentos_); }
  void detener();

  quint16 puerto() const { return puerto_; }
  bool enMarcha() const { return proceso_.state() == QProcess::Running; }
  QString error() const { return error_; }

private:
  QString leerLinea(int espera);
  // Moves what it wrote on standard error to the test's own, keeping a copy for error().
  void pasarErrores();

  Servidor servidor_;
  QProcess proceso_;
  quint16 puerto_ = 0;
  QStringList lineas_;
  QStringList argumentos_;
  QString error_;
  QString errorAcumulado_;
};

}  // namespace prueba
