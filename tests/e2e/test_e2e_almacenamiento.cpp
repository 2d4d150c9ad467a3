// Storage drills on the real program: another program holds the alarm and history files for a
// while. The watch goes on (the PLC is polled at its pace, no module turns "ERR"), the operator
// is told, and every row arrives afterwards, in order.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "support/instalacion.h"
#include "support/procesos.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

int avisos(const QString& salida, const QString& contiene) {
  int n = 0;
  for (const QString& l : salida.split('\n'))
    if (l.startsWith("AVISO|") && l.contains(contiene)) ++n;
  return n;
}

bool ordenadas(const QVector<QVector<QVariant>>& filas) {
  for (int i = 1; i < filas.size(); ++i)
    if (filas[i - 1][0].toString() > filas[i][0].toString()) return false;
  return true;
}

// The plant with a process running in tunnel 1, sampled every minute; the program ends when the
// file `parar` appears.
void arrancarConProceso(SimuladorPlc& sim, Instalacion& inst, ProgramaReal& programa, const QString& parar,
                        const QString& temperatura1) {
  ConfigPrueba c;
  c.claves["Comunicacion/Velocidad"] = "200";
  c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
  c.claves["Sector1/TiempoMuestras"] = "1";
  arrancar(sim, inst, programa, c,
           {"estacion 1 temperatura 1 " + temperatura1, "estacion 2 temperatura 1 2.0", "estacion 101 registro 1 valores 0"},
           QString("esperarArchivo %1 600000\nsalir\n").arg(parar));
}

}  // namespace

class TestE2EAlmacenamiento : public QObject {
  Q_OBJECT
private slots:
  void archivosRetenidosPorOtroPrograma() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    const QString parar = inst.carpeta() + "/parar";
    arrancarConProceso(sim, inst, programa, parar, "9.5");
    if (QTest::currentTestFailed()) return;
    const QString alarmas = inst.sistema("Alarmas.dat"), historia = inst.sistema("Tunel1.dat");
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() == 1; }, 30000), qPrintable(programa.salida()));

    qint64 durante = 0;
    QElapsedTimer retenido;
    {
      auto a = abrirBD(alarmas);
      auto h = abrirBD(historia);
      QVERIFY(a && h);
      retenido.start();
      const qint64 antes = sim.peticiones(1);
      QVERIFY(sim.enviar("estacion 2 temperatura 1 -5"));  // a new alarm while the log is held
      // The delayed sample of the running process comes 30 s after the window opened.
      QVERIFY2(esperar([&] { return avisos(programa.salida(), "Tunel1") > 0 && avisos(programa.salida(), "alarmas") > 0; }, 90000),
               qPrintable(programa.salida()));
      QVERIFY(esperar([&] { return retenido.elapsed() > 30000; }, 60000));
      durante = sim.peticiones(1) - antes;
      QVERIFY(programa.enMarcha());
    }
    // Polled every 200 ms while the files were held: a screen that waited on them would have
    // stopped the polls. A third of the pace leaves room for a loaded machine.
    const double esperadas = retenido.elapsed() / 200.0;
    QVERIFY2(durante > esperadas / 3, qPrintable(QString("%1 lecturas en %2 ms").arg(durante).arg(retenido.elapsed())));

    // Freed: the waiting rows are stored and the notice goes.
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() >= 2; }, 30000), qPrintable(programa.salida()));
    QVERIFY2(esperar([&] { return programa.salida().contains("AVISO|\n"); }, 30000), qPrintable(programa.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(programa.proceso().waitForFinished(30000));
    QCOMPARE(programa.proceso().exitCode(), 0);

    const auto log = filasBD(alarmas, "SELECT Activacion, Descripcion FROM Alarmas ORDER BY rowid");
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[1][1].toString(), QString("ALARMA POR BAJA TEMPERATURA Sensor 1"));
    QVERIFY(ordenadas(log));
    for (const auto& f : log) QVERIFY2(!f[1].toString().startsWith("Error de Comunicaci"), qPrintable(f[1].toString()));
    const auto muestras = filasBD(historia, "SELECT Fecha, P1 FROM Historia ORDER BY rowid");
    QVERIFY(!muestras.isEmpty());
    QVERIFY(ordenadas(muestras));
    QCOMPARE(muestras[0][1].toDouble(), 9.5);  // taken while held, with its readings

    // One box per file for the episode, nothing else; nothing left unsaved at exit.
    const QStringList m = programa.mensajes();
    QCOMPARE(m.size(), 2);
    for (const QString& x : m) QVERIFY2(x.startsWith("Error al guardar datos|"), qPrintable(x));
    QVERIFY(!programa.salida().contains("sin guardar"));
  }

  // A disk that fills up while the plant runs: the alarm row waits with the notice in view, and
  // is stored once there is room again.
  void discoLlenoMientrasCorre() {
    DiscoPequeno disco("2m");
    if (!disco.ok()) QSKIP("no se puede montar un tmpfs en esta máquina");
    SimuladorPlc sim;
    QVERIFY(sim.iniciar({"estacion 1 temperatura 1 9.5", "estacion 2 temperatura 1 2.0", "estacion 101 registro 1 valores 0"}));
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    const QString carpeta = disco.carpeta() + "/planta", sistema = carpeta + "/Sistema";
    QVERIFY(copiarInstalacion(inst, carpeta, sim.puerto()));
    const QString parar = carpeta + "/parar";
    ProgramaReal programa;
    QVERIFY(programa.iniciar(carpeta, {}, "offscreen", QString("esperarArchivo %1 600000\nsalir\n").arg(parar)));
    const QString alarmas = sistema + "/Alarmas.dat";
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() == 1; }, 30000), qPrintable(programa.salida()));
    const QString relleno = disco.llenar();
    QVERIFY(!relleno.isEmpty());
    QVERIFY(sim.enviar("estacion 2 temperatura 1 -5"));
    QVERIFY2(esperar([&] { return avisos(programa.salida(), "las alarmas") > 0; }, 30000), qPrintable(programa.salida()));
    QVERIFY(programa.enMarcha());
    QCOMPARE(filasBD(alarmas, "SELECT * FROM Alarmas").size(), 1);
    QVERIFY(QFile::remove(relleno));
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() == 2; }, 30000), qPrintable(programa.salida()));
    QVERIFY2(esperar([&] { return programa.salida().contains("AVISO|\n"); }, 30000), qPrintable(programa.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(programa.proceso().waitForFinished(30000));
    QCOMPARE(programa.proceso().exitCode(), 0);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.size(), 1);
    QVERIFY2(m[0].startsWith("Error al guardar datos|") && m[0].contains("Alarmas.dat"), qPrintable(m[0]));
    QVERIFY(!programa.salida().contains("sin guardar"));
  }

  // Another tunnel's history file, with fewer probe columns, put in place while the plant runs:
  // the sample is not cut to fit, it waits with the reason in view and is stored whole once the
  // right file is back.
  void historiaQueNoCabeEspera() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    const QString parar = inst.carpeta() + "/parar";
    arrancarConProceso(sim, inst, programa, parar, "4.5");
    if (QTest::currentTestFailed()) return;
    const QString historia = inst.sistema("Tunel1.dat"), otro = inst.sistema("otro.tmp");
    QVERIFY2(esperar([&] { return programa.salida().contains("comprobación"); }, 30000, 100), qPrintable(programa.salida()));
    plat::db::Error err;
    QVERIFY(plat::db::Database::crear(otro, "Kxt7519", {mon::tablaHistoria(1)}, &err));  // P1 only
    QVERIFY(QFile::rename(historia, historia + ".propio"));
    QVERIFY(QFile::rename(otro, historia));
    // The delayed sample comes 30 s after the main window opened.
    QVERIFY2(esperar([&] { return avisos(programa.salida(), "Tunel1") > 0; }, 90000), qPrintable(programa.salida()));
    QVERIFY2(programa.salida().contains("P2"), qPrintable(programa.salida()));
    QCOMPARE(filasCopia(historia, "SELECT * FROM Historia").size(), 0);  // nothing cut and stored
    QVERIFY(QFile::remove(historia));
    QVERIFY(QFile::rename(historia + ".propio", historia));
    QVERIFY2(esperar([&] { return programa.salida().contains("AVISO|\n"); }, 60000), qPrintable(programa.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(programa.proceso().waitForFinished(30000));
    QCOMPARE(programa.proceso().exitCode(), 0);
    const auto muestras = filasBD(historia, "SELECT P1, P2 FROM Historia ORDER BY rowid");
    QVERIFY(!muestras.isEmpty());
    QCOMPARE(muestras[0][0].toDouble(), 4.5);
    QCOMPARE(muestras[0][1].toDouble(), 2.0);  // whole
  }

  // Storage that fails at the start of an existing installation (a full disk, a read-only
  // folder, a folder in place of the alarm log): the watch starts all the same, the alarm is
  // shown, its row waits with the notice in view, and nothing is called deleted.
  void inicioConAlmacenamientoEnFalla_data() {
    QTest::addColumn<QString>("falla");
    QTest::newRow("disco lleno") << "lleno";
    QTest::newRow("carpeta de solo lectura") << "soloLectura";
    QTest::newRow("carpeta en lugar de Alarmas.dat") << "carpeta";
  }
  void inicioConAlmacenamientoEnFalla() {
    QFETCH(QString, falla);
    DiscoPequeno disco("4m");
    if (!disco.ok()) QSKIP("no se puede montar un tmpfs en esta máquina");
    SimuladorPlc sim;
    QVERIFY(sim.iniciar({"estacion 1 temperatura 1 9.5", "estacion 2 temperatura 1 2.0", "estacion 101 registro 1 valores 0"}));
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    const QString carpeta = disco.carpeta() + "/planta", sistema = carpeta + "/Sistema";
    QVERIFY(copiarInstalacion(inst, carpeta, sim.puerto()));
    {
      ProgramaReal primera;  // the first run makes the files
      QVERIFY(primera.iniciar(carpeta, {}, "offscreen", "esperar 500\nsalir\n"));
      QVERIFY(primera.proceso().waitForFinished(60000));
      QCOMPARE(primera.proceso().exitCode(), 0);
    }
    const QString alarmas = sistema + "/Alarmas.dat";
    const int antes = filasBD(alarmas, "SELECT * FROM Alarmas").size();
    QVERIFY(QFile::remove(carpeta + "/guion.txt"));
    if (falla == "lleno") QVERIFY(!disco.llenar().isEmpty());
    if (falla == "soloLectura") QVERIFY(disco.soloLectura());
    if (falla == "carpeta") QVERIFY(QFile::remove(alarmas) && QDir().mkdir(alarmas));

    ProgramaReal programa;
    QVERIFY(programa.iniciar(carpeta));
    const qint64 inicio = sim.peticiones(1);
    QVERIFY2(esperar([&] { return avisos(programa.salida(), "las alarmas") > 0; }, 60000), qPrintable(programa.salida()));
    QVERIFY2(programa.salida().contains("ALARMA|"), qPrintable(programa.salida()));
    QVERIFY(esperar([&] { return sim.peticiones(1) > inicio + 5; }, 30000));  // polled
    QVERIFY(programa.enMarcha());
    const QString mensajes = programa.mensajes().join("\n");
    QVERIFY2(!mensajes.contains("No se puede escribir en la carpeta del sistema") && !mensajes.contains("eliminada"),
             qPrintable(mensajes));
    if (falla == "carpeta") QVERIFY2(mensajes.contains("no se puede usar"), qPrintable(mensajes));
    if (falla != "carpeta") QCOMPARE(filasBD(alarmas, "SELECT * FROM Alarmas").size(), antes);
  }

  // An installation on a read-only mount, process P-001 running in tunnel 1 among 9 stored: its
  // users, its running process and its list of processes are read, not taken for empty.
  void instalacionDeSoloLectura() {
    DiscoPequeno disco("8m");
    if (!disco.ok()) QSKIP("no se puede montar un tmpfs en esta máquina");
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
    {
      ProgramaReal primera;  // the first run makes the files
      arrancar(sim, inst, primera, c, {"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"},
               "esperar 500\nsalir\n");
      if (QTest::currentTestFailed()) return;
      QVERIFY(primera.proceso().waitForFinished(60000));
      QCOMPARE(primera.proceso().exitCode(), 0);
    }
    for (int i = 1; i <= 8; ++i) {
      ProcesoPrueba p(QString("P-1%1").arg(i, 2, 10, QChar('0')), 2, 0);
      p.fin = p.inicio.addSecs(3600);
      agregarProceso(inst, p);
    }
    agregarProceso(inst, ProcesoPrueba("P-001", 3, 1));
    const QString carpeta = disco.carpeta() + "/planta", guion = disco.carpeta() + "/guion.txt";
    QCOMPARE(QProcess::execute("cp", {"-a", inst.carpeta(), carpeta}), 0);
    {
      QFile f(guion);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("esperar 1000\ntexto LblProceso\ntexto LblPallets\nclic cmdConsulta\nesperar 1500\ntexto cmbProceso\n"
              "salir\n");
    }
    QVERIFY(disco.soloLectura());

    ProgramaReal programa;
    programa.fijarEntorno("ZEVURIVOV_GUION", guion);
    QVERIFY(programa.iniciar(carpeta));
    QVERIFY2(programa.proceso().waitForFinished(60000), qPrintable(programa.salida()));
    QCOMPARE(programa.proceso().exitCode(), 0);
    const QString salida = programa.salida();
    QVERIFY2(!salida.contains("base de datos de usuarios"), qPrintable(salida));
    QVERIFY2(salida.contains("GUION|texto LblProceso: P-001\n") && salida.contains("GUION|texto LblPallets: 3\n"),
             qPrintable(salida));
    QVERIFY2(salida.contains("GUION|texto cmbProceso: P-") && !salida.contains("No existen Procesos"), qPrintable(salida));
  }
};

QTEST_MAIN(TestE2EAlmacenamiento)
#include "test_e2e_almacenamiento.moc"
