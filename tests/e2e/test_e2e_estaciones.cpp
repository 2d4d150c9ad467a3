// One misbehaving station or session never blinds the real program to the other modules: a
// station that answers garbage or cuts its frames short (on the project's simulator and on an
// independent peer), a plant with every kind of faulty station, and a session the gateway stops
// serving while it still serves new ones.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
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

// Communication alarms of temperature probes in the log.
int alarmasDeComunicacion(const Instalacion& inst) {
  int n = 0;
  for (const QString& a : alarmas(inst)) n += a.startsWith(kErr) && a.contains(" / Tunel");
  return n;
}
const QString kAlta = QStringLiteral("ALARMA POR ALTA TEMPERATURA ");

}  // namespace

class TestE2EEstaciones : public QObject {
  Q_OBJECT
private slots:
  // Station 2 answers garbage, cuts its frames short or answers with the wrong transaction id; stations 3 and 4 are above their limit.
  // Only station 2 reads "ERR"; the others keep being read and both high alarms are logged.
  void unaEstacionDanada_data() {
    QTest::addColumn<bool>("pymodbus");
    QTest::addColumn<QString>("modo");
    QTest::addColumn<int>("pedidos");
    QTest::newRow("basura") << false << "basura" << 1;
    QTest::newRow("truncada") << false << "truncada" << 1;
    QTest::newRow("basura, 16 en curso") << false << "basura" << 16;
    QTest::newRow("truncada, 16 en curso") << false << "truncada" << 16;
    // A reply carrying another request's transaction id answers nothing that is on the wire.
    QTest::newRow("otra transacción") << false << "transaccion" << 1;
    QTest::newRow("otra transacción, 16 en curso") << false << "transaccion" << 16;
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

  // The largest plant (20 tunnels x 16 probes) with the default reply time, polled every second,
  // over TCP and over a serial line: a bus that falls silent behind its gateway, a gateway that
  // closes every connection and one that reads a request and closes. Every probe raises its
  // communication alarm within a few read cycles, not minutes later.
  void busMuerto_data() {
    QTest::addColumn<QString>("falla");
    QTest::addColumn<int>("pedidos");   // 0: a serial line
    QTest::newRow("bus callado") << "silencio" << 1;
    QTest::newRow("bus callado, 16 en curso") << "silencio" << 16;
    QTest::newRow("cierra cada conexión") << "cerrar al-conectar" << 1;
    QTest::newRow("cierra tras un pedido") << "cerrar tras-pedido" << 1;
    QTest::newRow("línea serie callada") << "silencio" << 0;
  }
  void busMuerto() {
    QFETCH(QString, falla);
    QFETCH(int, pedidos);
    QTemporaryDir dir;
    const QString plc = dir.filePath("plc"), pc = dir.filePath("pc");
    QProcess par;
    QStringList argumentos;
    if (pedidos == 0) {
      const QString socat = QStandardPaths::findExecutable("socat");
      if (socat.isEmpty()) QSKIP("socat is not installed");
      par.start(socat, {"pty,raw,echo=0,link=" + plc, "pty,raw,echo=0,link=" + pc});
      QVERIFY(par.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(plc) && QFileInfo::exists(pc), 3000);
      argumentos = QStringList{"--rtu", plc};
    }
    SimuladorPlc sim;
    // 320 probes on stations 1..240, some of them shared.
    QVERIFY2(sim.iniciar({"estacion 1-240 temperatura 1 2.0", "estacion 101 registro 1 valores 0"}, 0, argumentos),
             qPrintable(sim.error()));
    Instalacion inst;
    ConfigPrueba c = plantaMayor();
    c.claves["Comunicacion/Velocidad"] = "1000";
    c.claves["Comunicacion/TimeOutMax"] = "60";
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    if (pedidos > 0) {
      escribirAdaptadores(inst.sistema(), sim.puerto(), 1000, pedidos);
    } else {
      QFile f(inst.sistema("Adaptadores.ini"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QString("[Adaptador1]\r\nTipo=RTU\r\nDispositivo=%1\r\n").arg(pc).toLocal8Bit());
    }
    if (QTest::currentTestFailed()) return;
    ProgramaReal programa;
    QVERIFY(programa.iniciar(inst.carpeta()));
    // Every module read a few times, and no alarm.
    QVERIFY2(esperar([&] { return sim.peticiones() >= 3 * 321; }, 60000, 200), qPrintable(programa.salida()));
    QTest::qWait(3000);
    QCOMPARE(alarmasDeComunicacion(inst), 0);

    QVERIFY(sim.enviar(falla == "silencio" ? QString("estacion 1-240 silenciosa") : falla));
    QElapsedTimer reloj;
    reloj.start();
    // Three read cycles, a reconnection and the alarm scan, with room to spare.
    QVERIFY2(esperar([&] { return alarmasDeComunicacion(inst) == 320; }, 30000),
             qPrintable(QString("%1 alarmas de comunicación tras %2 ms\n").arg(alarmasDeComunicacion(inst)).arg(reloj.elapsed()) +
                        programa.salida()));
    QVERIFY2(programa.enMarcha(), qPrintable(programa.salida()));
    qInfo("%s: 320 alarmas en %lld ms", qPrintable(falla), reloj.elapsed());
    programa.detener();
    sim.detener();
    if (pedidos == 0) {
      par.terminate();
      par.waitForFinished();
    }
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
