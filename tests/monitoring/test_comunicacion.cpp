/*
 * Drives mon::Comunicacion end to end against a simulated PLC and checks what reaches the shared
 * mon::EstadoPrograma. Each test builds a Planta, which writes a configuration and adapter
 * settings into a scratch installation, reads them into the state, starts the simulator and then
 * calls leerAdaptadores, CrearModbus and ConfigurarModBus in that order. The slots then script the
 * simulator (silent stations, exceptions, a killed and restarted PLC) and poll the state with
 * timed retries, while the prompter fake records every message box. The first-readings rule is
 * checked apart with a table of counts, and the single-copy rule by launching two real program
 * processes.
 */
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "monitoring/comunicacion.h"
#include "monitoring/configuracion.h"
#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;
using mon::Lectura;

namespace {

// Tunnel 1 with two probes (stations 1, 2), tunnel 2 with one (station 3); one digital module
// (station 101); polling every 50 ms.
struct Planta {
  Instalacion inst;
  mon::EstadoPrograma e;
  SimuladorPlc sim;
  // Declared last, so it is destroyed before the simulator, state and installation declared above
  // it.
  std::unique_ptr<mon::Comunicacion> com;

  // Returns false at the first step that fails. The tunnel layout and polling speed are always
  // overridden, while TimeOutMax and HABSensor1 of Sector2 keep any value the caller put in
  // c.claves. With conSimulador false the adapter points at port 1, so the plant starts but no
  // module ever answers.
  bool arrancar(ConfigPrueba c, const QStringList& lineas, bool conSimulador = true) {
    c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
    c.claves["Comunicacion/Velocidad"] = "50";
    if (!c.claves.contains("Comunicacion/TimeOutMax")) c.claves["Comunicacion/TimeOutMax"] = "30";
    c.claves["Sector2/HABSensor1"] = c.claves.value("Sector2/HABSensor1", "1");
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    if (!mon::LeerConfiguracion(e, inst.servicios)) return false;
    quint16 puerto = 1;  // nothing listens there
    if (conSimulador) {
      if (!sim.iniciar(lineas)) return false;
      puerto = sim.puerto();
    }
    escribirAdaptadores(inst.sistema(), puerto, 200);
    // The communication object is built only after LeerConfiguracion has filled e, and after the
    // adapter file that leerAdaptadores reads has been written.
    com = std::make_unique<mon::Comunicacion>(e, inst.servicios);
    if (!com->leerAdaptadores()) return false;
    com->CrearModbus();
    com->ConfigurarModBus();
    return true;
  }
};

// One script line per station of the plant; the tests expect station 1 to read 25.3, station 2
// (tunnel 1, second probe) -0.1, station 3 (tunnel 2) a pf reading and module 101 a digital state
// of 1.
const QStringList kPlanta = {"estacion 1 temperatura 1 25.3", "estacion 2 registro 1 valores 65535 0",
                             "estacion 3 temperatura 1 5 4355", "estacion 101 registro 1 valores 256"};

}  // namespace

class TestComunicacion : public QObject {
  Q_OBJECT
private slots:
  // Each value gets up to 3 s; primerasLecturas must then have fired once, leaving Iniciado set
  // and Timer1 stopped.
  void lecturasDeLaPlanta() {
    Planta p;
    QVERIFY(p.arrancar(ConfigPrueba{}, kPlanta));
    QSignalSpy primeras(p.com.get(), &mon::Comunicacion::primerasLecturas);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::numero(25.3), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][1], Lectura::numero(-0.1), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[1][0], Lectura::pf(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.EstadosDI[0], std::optional<int>(1), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(primeras.count(), 1, 3000);
    QVERIFY(p.com->Iniciado);
    QVERIFY(!p.com->Timer1.isActive());

    // A silent station ends in "ERR" and comes back when it answers again.
    QVERIFY(p.sim.enviar("estacion 1 silenciosa"));
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::err(), 5000);
    // Only the silent station's reading changes; the other probe on the same tunnel keeps its
    // value.
    QCOMPARE(p.e.Lecturas[0][1], Lectura::numero(-0.1));
    QVERIFY(p.sim.enviar("estacion 1 normal"));
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::numero(25.3), 5000);

    // A station answering exceptions, then the whole PLC gone: every probe reads "ERR",
    // the failed probe included; all of it recovers when the PLC is back.
    QVERIFY(p.sim.enviar("estacion 2 excepcion 4"));
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][1], Lectura::err(), 5000);
    QVERIFY(p.sim.enviar("estacion 2 normal"));
    p.sim.matar();
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::err(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[1][0], Lectura::err(), 5000);
    // An unreachable digital module is set to 0, not left empty.
    QTRY_COMPARE_WITH_TIMEOUT(p.e.EstadosDI[0], std::optional<int>(0), 5000);
    QVERIFY(p.sim.reiniciar());
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::numero(25.3), 8000);
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[1][0], Lectura::pf(), 8000);
    // Still one: recovering after the restart does not count as a first reading again.
    QCOMPARE(primeras.count(), 1);
  }

  // A screen thread that stalls again and again (each stall longer than the reply timeout, as a
  // locked file or a print dialog makes it) turns no answering module into "ERR".
  void pantallaBloqueadaNoFingeFallas() {
    Planta p;
    QVERIFY(p.arrancar(ConfigPrueba{}, kPlanta));
    QTRY_VERIFY_WITH_TIMEOUT(p.com->Iniciado, 5000);
    // Baseline taken once the scan has started, so only requests made during the stalls are
    // counted.
    const qint64 antes = p.sim.peticiones();
    int errores = 0;
    for (int vez = 0; vez < 4; ++vez) {
      // The sleep blocks the thread that runs the event loop, as a stalled screen would;
      // processEvents then delivers the queued timer and socket events all at once.
      QThread::msleep(1500);
      QCoreApplication::processEvents();
      // A probe adds its ErroresAI count plus one more if its current reading is ERR; the digital
      // module adds its own error count.
      for (int m = 0; m < p.e.TotalSensores; ++m) errores += p.e.ErroresAI[m] + p.e.LecturasAI[m].esErr();
      errores += p.e.ErroresDI[0];
      QCoreApplication::processEvents();
    }
    QCOMPARE(errores, 0);
    // Polled all along: 4 modules every 50 ms for 6 s is about 480 requests.
    QVERIFY(p.sim.peticiones() - antes > 300);
    QCOMPARE(p.e.Lecturas[0][0], Lectura::numero(25.3));
  }

  // HABSensor1 of Sector2 is 0 here and arrancar keeps it, so tunnel 2's only probe reads out.
  void sondaDeshabilitada() {
    Planta p;
    ConfigPrueba c;
    c.claves["Sector2/HABSensor1"] = "0";
    QVERIFY(p.arrancar(c, kPlanta));
    // Waiting for station 1 first shows polling is running before the disabled probe is checked.
    QTRY_COMPARE_WITH_TIMEOUT(p.e.Lecturas[0][0], Lectura::numero(25.3), 3000);
    QCOMPARE(p.e.Lecturas[1][0], Lectura::out());
  }

  // The first-readings test counts completed reads, not distinct modules.
  void pruebaDePrimerasLecturas_data() {
    QTest::addColumn<int>("sensores");
    QTest::addColumn<int>("estados");
    QTest::addColumn<int>("okAI");
    QTest::addColumn<int>("okDI");
    QTest::addColumn<bool>("cumple");
    QTest::newRow("un modulo, primera lectura") << 1 << 0 << 1 << 0 << true;
    // For 40 modules 37 reads fall short and 38 are enough.
    QTest::newRow("40 modulos, 37 lecturas") << 40 << 0 << 37 << 0 << false;
    QTest::newRow("40 modulos, 38 lecturas") << 40 << 0 << 38 << 0 << true;
    // With estados 1 no digital read is needed; with estados 3 one digital read fails and two
    // pass.
    QTest::newRow("estados 1 se cumple solo") << 1 << 1 << 1 << 0 << true;
    QTest::newRow("estados 3 sin digitales") << 1 << 3 << 5 << 1 << false;
    QTest::newRow("estados 3 con digitales") << 1 << 3 << 5 << 2 << true;
  }
  void pruebaDePrimerasLecturas() {
    QFETCH(int, sensores);
    QFETCH(int, estados);
    QFETCH(int, okAI);
    QFETCH(int, okDI);
    QFETCH(bool, cumple);
    QVector<int> tuneles;  // at most 16 probes a tunnel
    // For 40 probes this gives tunnels of 16, 16 and 8.
    for (int resto = sensores; resto > 0; resto -= 16) tuneles << std::min(resto, 16);
    auto e = estadoDePrueba(tuneles);
    e.TotalEstados = estados;
    Instalacion inst;
    // No plant or simulator: the counts are set by hand and pruebaPrimerasLecturas runs once
    // directly.
    mon::Comunicacion com(e, inst.servicios);
    QSignalSpy primeras(&com, &mon::Comunicacion::primerasLecturas);
    com.LecturasOkAI = okAI;
    com.LecturasOkDI = okDI;
    com.pruebaPrimerasLecturas();
    QCOMPARE(primeras.count(), cumple ? 1 : 0);
    QCOMPARE(com.Iniciado, cumple);
  }

  void tiempoAgotado() {
    Planta p;
    ConfigPrueba c;
    c.claves["Comunicacion/TimeOutMax"] = "1";
    // TimeOutMax 1 and no simulator, so no module answers and the timeout path runs.
    QVERIFY(p.arrancar(c, {}, false));
    QSignalSpy agotado(p.com.get(), &mon::Comunicacion::tiempoAgotado);
    // While the box waits, the timer keeps ticking: it must not stack a second box.
    p.inst.prompter.alMostrar = [] { QTest::qWait(2500); };
    QTRY_COMPARE_WITH_TIMEOUT(agotado.count(), 1, 5000);
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);
    QCOMPARE(p.inst.prompter.mostrados[0].texto, QString::fromUtf8("No se pudo establecer la comunicación con los módulos"));
    QCOMPARE(p.inst.prompter.mostrados[0].titulo, QString::fromUtf8("Error de comunicación"));
    // After the timeout the scan is not started and Timer1 is stopped.
    QVERIFY(!p.com->Iniciado);
    QVERIFY(!p.com->Timer1.isActive());
  }

  void lecturasLleganConElMensajeAbierto() {
    Planta p;
    ConfigPrueba c;
    c.claves["Comunicacion/TimeOutMax"] = "1";
    QVERIFY(p.arrancar(c, {}, false));
    QSignalSpy agotado(p.com.get(), &mon::Comunicacion::tiempoAgotado);
    QSignalSpy primeras(p.com.get(), &mon::Comunicacion::primerasLecturas);
    // Three AI reads, one per probe of the plant, complete while the timeout box is open; that is
    // enough for primerasLecturas to fire and for tiempoAgotado not to.
    p.inst.prompter.alMostrar = [&] {
      p.com->lecturaAIHecha(0);
      p.com->lecturaAIHecha(1);
      p.com->lecturaAIHecha(2);
    };
    QTRY_COMPARE_WITH_TIMEOUT(p.inst.prompter.mostrados.size(), 1, 5000);
    QCOMPARE(primeras.count(), 1);
    QCOMPARE(agotado.count(), 0);  // the answer must not stop the scan the readings started
  }

  void ajustesDeAdaptadorFaltantes() {
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    mon::Comunicacion com(e, inst.servicios);
    // With no Adaptadores.ini the message names that file.
    QVERIFY(!com.leerAdaptadores());
    QVERIFY(inst.prompter.mostrados[0].texto.contains("Adaptadores.ini"));
    QFile f(inst.sistema("Adaptadores.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Adaptador7]\r\nTipo=TCP\r\nHost=127.0.0.1\r\n");
    f.close();
    QVERIFY(!com.leerAdaptadores());
    // A file holding only another adapter section fails with a message naming Adaptador1.
    QVERIFY(inst.prompter.mostrados[1].texto.contains("Adaptador1"));
  }

  // Two copies on one installation: the second ends at once and leaves the first alone.
  void unaSolaCopia() {
    Instalacion inst;
    ConfigPrueba c;
    // A long wait, so the first copy is still waiting for modules at port 1, not stopped by a
    // timeout, when the second starts.
    c.claves["Comunicacion/TimeOutMax"] = "120";
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), 1);
    ProgramaReal primera, segunda;
    QVERIFY(primera.iniciar(inst.carpeta()));
    // The second copy starts only after the first has created Procesos.dat and half a second more
    // has passed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(inst.sistema("Procesos.dat")), 10000);
    QTest::qWait(500);
    QVERIFY(segunda.iniciar(inst.carpeta()));
    QVERIFY(segunda.proceso().waitForFinished(10000));
    // The second copy must end by itself with exit code 1 and a message on its output, while the
    // first keeps running.
    QCOMPARE(segunda.proceso().exitCode(), 1);
    QVERIFY(segunda.salida().contains(QString::fromUtf8("ya se está ejecutando")));
    QCOMPARE(primera.proceso().state(), QProcess::Running);
    primera.matar();
  }
};

QTEST_MAIN(TestComunicacion)
#include "test_comunicacion.moc"
