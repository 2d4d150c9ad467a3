// One misbehaving station or session never blinds the real program to the other modules: a
// station that answers garbage or cuts its frames short (on the project's simulator and on an
// independent peer), a plant with every kind of faulty station, and a session the gateway stops
// serving while it still serves new ones.
#include <QtTest>

#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

// The alarm log as "description / tunnel", in order.
QStringList alarmas(const Instalacion& inst) {
  QStringList d;
  for (const auto& f : filasCopia(inst.sistema("Alarmas.dat"), "SELECT Descripcion, Equipo FROM Alarmas ORDER BY rowid"))
    d << f[0].toString() + " / " + f[1].toString();
  return d;
}

QStringList ordenadas(QStringList l) {
  l.sort();
  return l;
}

// The plant's server, an installation on it with one adapter of the given settings and tunnels
// polled every 200 ms, and the real program running there.
struct Planta {
  SimuladorPlc sim;
  Instalacion inst;
  ProgramaReal programa;

  explicit Planta(bool pymodbus = false)
      : sim(pymodbus ? SimuladorPlc::Servidor::Pymodbus : SimuladorPlc::Servidor::Propio) {}

  // Check QTest::currentTestFailed() after.
  void arrancar(const QVector<TunelPrueba>& tuneles, const QStringList& estaciones, int tiempoRespuesta, int pedidos) {
    QVERIFY2(sim.iniciar(estaciones), qPrintable(sim.error()));
    ConfigPrueba c;
    c.tuneles = tuneles;
    c.claves["Comunicacion/Velocidad"] = "200";
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), sim.puerto(), tiempoRespuesta, pedidos);
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.iniciar(inst.carpeta()));
  }

  // Waits until the alarm log holds exactly `esperadas` (in any order), then lets the server
  // answer `rondas` more requests and checks nothing else was logged meanwhile.
  void soloEstasAlarmas(const QStringList& esperadas, int rondas) {
    QVERIFY2(esperar([&] { return ordenadas(alarmas(inst)) == ordenadas(esperadas); }, 60000),
             qPrintable(alarmas(inst).join("; ") + "\n" + programa.salida()));
    const qint64 antes = sim.peticiones();
    QVERIFY2(esperar([&] { return sim.peticiones() >= antes + rondas; }, 60000, 200), qPrintable(programa.salida()));
    QCOMPARE(ordenadas(alarmas(inst)), ordenadas(esperadas));
    QVERIFY2(programa.enMarcha(), qPrintable(programa.salida()));
  }
};

// One request out at a time, the default, and many.
void filasPedidosEnCurso() {
  QTest::addColumn<int>("pedidos");
  QTest::newRow("uno en curso") << 1;
  QTest::newRow("16 en curso") << 16;
}

const QString kErr = QString::fromUtf8("Error de Comunicación ");
const QString kAlta = QStringLiteral("ALARMA POR ALTA TEMPERATURA ");

}  // namespace

class TestE2EEstaciones : public QObject {
  Q_OBJECT
private slots:
  // Station 2 answers garbage or cuts its frames short; stations 3 and 4 are above their limit.
  // Only station 2 reads "ERR"; the others keep being read and both high alarms are logged.
  void unaEstacionDanada_data() {
    QTest::addColumn<bool>("pymodbus");
    QTest::addColumn<QString>("modo");
    QTest::addColumn<int>("pedidos");
    QTest::newRow("basura") << false << "basura" << 1;
    QTest::newRow("truncada") << false << "truncada" << 1;
    QTest::newRow("basura, 16 en curso") << false << "basura" << 16;
    QTest::newRow("truncada, 16 en curso") << false << "truncada" << 16;
    QTest::newRow("pymodbus basura") << true << "basura" << 1;
    QTest::newRow("pymodbus truncada") << true << "truncada" << 1;
  }
  void unaEstacionDanada() {
    QFETCH(bool, pymodbus);
    QFETCH(QString, modo);
    QFETCH(int, pedidos);
    Planta p(pymodbus);
    p.arrancar({{"Tunel1", 5, true, 0}},
               {"estacion 1-5 temperatura 1 2.0", "estacion 3-4 temperatura 1 45.0", "estacion 2 " + modo,
                "estacion 101 registro 1 valores 0"},
               300, pedidos);
    if (QTest::currentTestFailed()) return;
    p.soloEstasAlarmas({kErr + "Sensor 1 / Tunel1", kAlta + "Sensor 2 / Tunel1", kAlta + "Sensor 3 / Tunel1"}, 100);
  }

  // 28 modules with one station of each faulty kind (silent, exception, garbage, cut short, one
  // register short) and a slow one that still answers in time: only the faulty ones read "ERR",
  // and the hot probe's alarm is logged.
  void plantaConEstacionesVariadas_data() { filasPedidosEnCurso(); }
  void plantaConEstacionesVariadas() {
    QFETCH(int, pedidos);
    Planta p;
    p.arrancar({{"Tunel1", 14, true, 0}, {"Tunel2", 14, true, 0}},
               {"estacion 1-28 temperatura 1 2.0", "estacion 9 temperatura 1 45.0", "estacion 3 silenciosa",
                "estacion 6 excepcion 2", "estacion 11 basura", "estacion 16 truncada", "estacion 20 corta",
                "estacion 24 retraso 150", "estacion 101 registro 1 valores 0"},
               600, pedidos);
    if (QTest::currentTestFailed()) return;
    p.soloEstasAlarmas({kErr + "Sensor 2 / Tunel1", kErr + "Sensor 5 / Tunel1", kErr + "Sensor 10 / Tunel1",
                        kErr + "Sensor 1 / Tunel2", kErr + "Sensor 5 / Tunel2", kAlta + "Sensor 8 / Tunel1"},
                       150);
  }

  // The gateway stops answering the program's session while it keeps reading its requests, and
  // serves any new connection: the program opens a new one, the modules read on, and none of
  // them reaches "ERR".
  void sesionColgada_data() { filasPedidosEnCurso(); }
  void sesionColgada() {
    QFETCH(int, pedidos);
    Planta p;
    p.arrancar({{"Tunel1", 5, true, 0}},
               {"estacion 1-5 temperatura 1 2.0", "estacion 5 temperatura 1 45.0", "estacion 101 registro 1 valores 0"},
               300, pedidos);
    if (QTest::currentTestFailed()) return;
    const QStringList alta{kAlta + "Sensor 4 / Tunel1"};
    QVERIFY2(esperar([&] { return alarmas(p.inst) == alta; }, 30000),
             qPrintable(alarmas(p.inst).join("; ") + "\n" + p.programa.salida()));
    QVERIFY(p.sim.enviar("colgar"));
    // Only requests on a new connection are answered from here on.
    p.soloEstasAlarmas(alta, 100);
  }
};

QTEST_MAIN(TestE2EEstaciones)
#include "test_e2e_estaciones.moc"
