// The real program's data files in the standard `sqlcipher` shell, opened with what
// zevurivov-clave prints: after a day's use, and after files of an earlier build were converted.
#include <QtTest>

#include "support/archivosanteriores.h"
#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

class TestE2EArchivos : public QObject {
  Q_OBJECT
private slots:
  // Starts and ends process L-7 through the program's own screens, then checks that the data files
  // it wrote can be used in the sqlcipher shell.
  void instalacionUsadaEnElShell() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    const QString guion = "esperar 2000\n" + guionIniciarProceso("L-7", "Uva", 2, 1) +
                          "esperar 1500\n"
                          "clic cmdFinalizar\n"
                          "esperar 1000\n"
                          "salir\n";
    // Probe 1 above its limit: an alarm row.
    arrancar(sim, inst, programa, c, {"estacion 1 temperatura 1 25.3", "estacion 2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"},
             guion, {"Sin novedad"});
    // arrancar signals setup failure through QTest, so nothing further is attempted.
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.proceso().waitForFinished(120000));
    QCOMPARE(programa.proceso().exitCode(), 0);
    // A short run gives exact counts: two tarja rows and two history samples. Probe 1 at 25.3 must
    // have left at least one alarm row.
    QCOMPARE(filasBD(inst.sistema("Procesos.dat"), "SELECT * FROM Tarjas").size(), 2);
    QCOMPARE(filasBD(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size(), 2);
    QVERIFY2(!filasBD(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").isEmpty(), qPrintable(programa.salida()));

    // Empty text means the shell used every file; any other text is its complaint and becomes the
    // failure message.
    const QString shell = usarArchivosEnShell(inst.carpeta(), "Tunel1");
    QVERIFY2(shell.isEmpty(), qPrintable(shell));
  }

  void archivosAnterioresSeConviertenAlIniciar() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.inicializado = true;
    QVERIFY2(sim.iniciar({"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"}), qPrintable(sim.error()));
    inst.escribirConfiguracion(c);
    escribirAdaptadores(inst.sistema(), sim.puerto());
    crearArchivosAnteriores(inst.sistema(), "Tunel1", 2);
    if (QTest::currentTestFailed()) return;
    const QStringList archivos{"Procesos.dat", "Tunel1.dat", "Alarmas.dat", "Usuarios.dat"};
    QMap<QString, Volcado> antes;
    // Each file is dumped before the program runs, so the comparison afterwards shows that
    // conversion kept the contents.
    for (const QString& a : archivos) antes[a] = volcar(inst.sistema(a));

    // The script only waits 500 ms and exits, so mainly the start-up work runs.
    QVERIFY(programa.iniciar(inst.carpeta(), {}, "offscreen", "esperar 500\nsalir\n"));
    QVERIFY(programa.proceso().waitForFinished(120000));
    QVERIFY2(programa.proceso().exitCode() == 0, qPrintable(programa.salida()));
    // The conversion must happen without a single message box.
    QVERIFY2(programa.mensajes().isEmpty(), qPrintable(programa.mensajes().join("; ")));
    for (const QString& a : archivos) {
      QCOMPARE(volcar(inst.sistema(a)), antes[a]);
      // The data must be unchanged while no schema still carries the ES collation.
      QVERIFY(!esquema(inst.sistema(a)).join("\n").contains("COLLATE ES"));
    }
    const QString shell = usarArchivosEnShell(inst.carpeta(), "Tunel1");
    QVERIFY2(shell.isEmpty(), qPrintable(shell));
  }
};

QTEST_GUILESS_MAIN(TestE2EArchivos)
#include "test_e2e_archivos.moc"
