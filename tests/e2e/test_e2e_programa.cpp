// The real program against the PLC simulator: history rows, alarm rows, a PLC that goes away.
#include <QFile>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/profile.h"
#include "support/instalacion.h"
#include "support/lectorxls.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

class TestE2EPrograma : public QObject {
  Q_OBJECT
private slots:
  void historiaAlarmasYFallaDelPlc() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 2, true, 0}};
    c.claves["Comunicacion/Velocidad"] = "200";
    c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
    c.claves["Sector1/TiempoMuestras"] = "1";
    // The helper starts the simulator with these stations, writes the installation and starts the
    // program. Its own QVERIFY failures only leave the helper, so the next line has to stop the
    // test.
    arrancar(sim, inst, programa, c, {"estacion 1 temperatura 1 25.3", "estacion 2 temperatura 1 4.0", "estacion 101 registro 1 valores 0"});
    if (QTest::currentTestFailed()) return;
    // The delayed sample comes 30 seconds after the main window opens.
    QVERIFY2(esperar([&] { return filasCopia(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size() >= 1; }, 60000),
             qPrintable(programa.salida()));
    // Ordered by rowid, so h[0] is the first sample written. Column 1 holds station 1's 25.3 and
    // column 2 holds station 2's 4.0.
    auto h = filasCopia(inst.sistema("Tunel1.dat"), "SELECT Fecha, P1, P2 FROM Historia ORDER BY rowid");
    QVERIFY(!h.isEmpty());
    QCOMPARE(h[0][1].toDouble(), 25.3);
    QCOMPARE(h[0][2].toDouble(), 4.0);
    // The date is stored as text, so a different format would fail this parse.
    QVERIFY(QDateTime::fromString(h[0][0].toString(), "yyyy-MM-dd HH:mm:ss").isValid());

    auto alarmas = filasCopia(inst.sistema("Alarmas.dat"), "SELECT Descripcion, Equipo, Operador FROM Alarmas");
    // The copy is queried again on each call, so the waits below see rows as they arrive.
    auto erroresDeComunicacion = [&] {
      return filasCopia(inst.sistema("Alarmas.dat"),
                        QString::fromUtf8("SELECT * FROM Alarmas WHERE Descripcion LIKE 'Error de Comunicación%'"))
          .size();
    };
    // Only the 25.3 probe raises the high alarm. The 4.0 probe adds no row.
    QCOMPARE(alarmas.size(), 1);  // logged once, though raised every second
    QCOMPARE(alarmas[0][0].toString(), QString("ALARMA POR ALTA TEMPERATURA Termostato"));
    QCOMPARE(alarmas[0][1].toString(), QString("Tunel1"));
    QCOMPARE(alarmas[0][2].toString(), QString("Administrador"));

    // The PLC goes away: each probe's communication alarm is logged once; it comes back.
    sim.matar();
    // One communication alarm per probe gives 2. Waiting two more seconds with the PLC still down
    // proves neither is logged again.
    QVERIFY2(esperar([&] { return erroresDeComunicacion() == 2; }, 20000), qPrintable(programa.salida()));
    QTest::qWait(2000);
    QCOMPARE(erroresDeComunicacion(), 2);
    QVERIFY(sim.reiniciar());
    // Readings come back: the flags clear, so a second failure is logged again.
    QVERIFY2(esperar([&] { return sim.peticiones(1) >= 3 && sim.peticiones(2) >= 3; }, 20000, 100), qPrintable(programa.salida()));
    sim.matar();
    // 4 is the 2 from the first outage plus 2 new ones.
    QVERIFY2(esperar([&] { return erroresDeComunicacion() == 4; }, 20000), qPrintable(programa.salida()));
    QVERIFY(programa.enMarcha());
    // No message box appeared during the whole run.
    QVERIFY2(programa.mensajes().isEmpty(), qPrintable(programa.mensajes().join("; ")));
  }

  // Widgets without a font of their own are drawn in the forms' font, not the machine's default
  // (on a bare machine that default can be a monospaced face).
  void fuentePorOmision() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 2, true, 0}};
    // The program runs this script. Each "fuente" line prints a widget's font after "GUION|", and
    // "salir" ends the program, which is why the next wait can rely on it exiting.
    arrancar(sim, inst, programa, c, {"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"},
             "fuente cmdIniciar\nfuente StatusUsuario\nsalir\n");
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.proceso().waitForFinished(60000));
    const QString salida = programa.salida();
    for (const char* nombre : {"cmdIniciar", "StatusUsuario"})
      QVERIFY2(salida.contains(QString("GUION|fuente %1: Liberation Sans 8.25").arg(nombre)), qPrintable(salida));
  }

  // An operator starts and finishes a process through the windows of the real program.
  void procesoPorLasVentanas() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 2, true, 0}};
    c.claves["Comunicacion/Velocidad"] = "200";
    // The script finishes the process, opens the query window and exports. It then waits up to
    // 60000 ms for the report file before quitting.
    const QString guion = "esperar 500\n" + guionIniciarProceso("L-204", "Cerezas", 2, 1) +
                          "esperar 1500\n"
                          "clic cmdFinalizar\n"
                          "esperar 1000\n"
                          "clic cmdConsulta\n"
                          "esperar 1000\n"
                          "clic cmdExportar\n"
                          "esperarArchivo " + inst.carpeta() + "/Procesos/Tunel1/L-204.xls 60000\n"
                          "esperar 1000\n"
                          "salir\n";
    // Exporting builds the report from this template.
    inst.crearPlantillaReporte();
    // "Sin novedad" is the answer given to the observation prompt. It should come back in the
    // Observacion column.
    arrancar(sim, inst, programa, c, {"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"}, guion, {"Sin novedad"});
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.proceso().waitForFinished(120000));
    // Exit code 0 because the script ended the program with "salir" and no error was raised.
    QCOMPARE(programa.proceso().exitCode(), 0);
    const QStringList m = programa.mensajes();
    QVERIFY2(m.contains("Inicio de Proceso|Esta seguro de iniciar este proceso"), qPrintable(m.join("; ")));
    QVERIFY(m.contains(QString::fromUtf8("Ingreso de Observación|Ingrese Observación del proceso")));
    auto p = filasBD(inst.sistema("Procesos.dat"), "SELECT Proceso, Producto, Pallets, Puchos, Activo, Observacion, OperadorFin FROM Tunel1");
    QCOMPARE(p.size(), 1);
    QCOMPARE(p[0][0].toString(), QString("L-204"));
    // Activo 0 shows the process was closed by cmdFinalizar.
    QCOMPARE(p[0][4].toInt(), 0);
    QCOMPARE(p[0][5].toString(), QString("Sin novedad"));
    QCOMPARE(p[0][6].toString(), QString("Administrador"));
    QCOMPARE(filasBD(inst.sistema("Procesos.dat"), "SELECT * FROM Tarjas WHERE Proceso = 'L-204'").size(), 2);
    auto h = filasBD(inst.sistema("Tunel1.dat"), "SELECT P1, P2 FROM Historia");
    QCOMPARE(h.size(), 2);  // first and last samples
    QCOMPARE(h[0][0].toDouble(), 3.5);
    // Finishing the process writes "Falso" back to the configuration file.
    QCOMPARE(plat::LeerIni(inst.sistema("Configuracion.ini"), "Sector1", "ProcesoCorriendo"), QString("Falso"));

    // The exported report, read back with an independent reader.
    const QString xls = inst.carpeta() + "/Procesos/Tunel1/L-204.xls";
    QVERIFY2(QFile::exists(xls), qPrintable(m.join("; ")));
    const LibroXls libro = leerXls(xls);
    QVERIFY2(libro.error.isEmpty(), qPrintable(libro.error));
    QStringList valores;
    // Only cells whose key begins with "1!" are kept, and empty values are skipped. toString turns
    // the probe's number into the text "3.5" checked below.
    for (auto it = libro.celdas.begin(); it != libro.celdas.end(); ++it)
      if (it.key().startsWith("1!") && !it->valor.isNull()) valores << it->valor.toVariant().toString();
    const QString celdas = valores.join('|');
    // Only the first 2000 characters are printed, which keeps a large sheet from flooding the
    // failure message.
    QVERIFY2(valores.contains("L-204") && valores.contains("Cerezas") && valores.contains("3.5"), qPrintable(celdas.left(2000)));
  }
};

QTEST_MAIN(TestE2EPrograma)
#include "test_e2e_programa.moc"
