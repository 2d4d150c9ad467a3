// The real program against an independent Modbus peer (Debian's pymodbus): the alarm scan with
// silent digital modules, and stations that answer beside one that does not.
#include <QtTest>

#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

QStringList descripciones(const Instalacion& inst) {
  QStringList d;
  for (const auto& fila : filasCopia(inst.sistema("Alarmas.dat"), "SELECT Descripcion FROM Alarmas ORDER BY rowid"))
    d << fila[0].toString();
  return d;
}

}  // namespace

class TestE2EPymodbus : public QObject {
  Q_OBJECT
private slots:
  // Digital modules silent from the start: the first readings never come, the main window opens
  // through the time-out, and a probe above its limit still raises and logs its alarm. The
  // operator's "salir" then ends it cleanly, the polling thread with it.
  void alarmaConDigitalesCallados() {
    SimuladorPlc sim(SimuladorPlc::Servidor::Pymodbus);
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
    c.cantidadDI = 2;
    c.claves["Configuracion/NumeroEstados"] = "3";
    c.claves["Comunicacion/TimeOutMax"] = "2";
    c.claves["Comunicacion/Velocidad"] = "200";
    arrancar(sim, inst, programa, c,
             {"estacion 1 temperatura 1 9.9", "estacion 2-3 temperatura 1 4.0", "estacion 101-102 silenciosa"},
             "esperar 20000\nsalir\n");
    if (QTest::currentTestFailed()) return;
    QVERIFY2(esperar([&] { return descripciones(inst).contains("ALARMA POR ALTA TEMPERATURA Termostato"); }, 30000),
             qPrintable(programa.salida()));
    QVERIFY(programa.mensajes().contains(
        QString::fromUtf8("Error de comunicación|No se pudo establecer la comunicación con los módulos")));
    QVERIFY(programa.proceso().waitForFinished(60000));
    QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
    QVERIFY2(programa.proceso().exitCode() == 0, qPrintable(programa.salida()));
  }

  // One station of five does not answer: the other four keep their readings and raise no
  // communication alarm, on a server that drops what follows a request it does not serve.
  void vecinosDeUnaEstacionCallada() {
    SimuladorPlc sim(SimuladorPlc::Servidor::Pymodbus);
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 5, true, 0}};
    c.claves["Comunicacion/Velocidad"] = "200";
    arrancar(sim, inst, programa, c,
             {"estacion 1-5 temperatura 1 4.0", "estacion 3 silenciosa", "estacion 101 registro 1 valores 0"});
    if (QTest::currentTestFailed()) return;
    const QString callada = QString::fromUtf8("Error de Comunicación Sensor 2");
    QVERIFY2(esperar([&] { return descripciones(inst).contains(callada); }, 30000), qPrintable(programa.salida()));
    // The neighbours have had many rounds since to fail in.
    const qint64 antes = sim.peticiones();
    QVERIFY(esperar([&] { return sim.peticiones() >= antes + 60; }, 30000, 100));
    QCOMPARE(descripciones(inst), QStringList{callada});
    for (int estacion : {1, 2, 4, 5})
      QVERIFY(sim.peticiones(estacion) > 10);
  }
};

QTEST_MAIN(TestE2EPymodbus)
#include "test_e2e_pymodbus.moc"
