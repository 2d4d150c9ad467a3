// Storage drills on the real program: another program holds the alarm and history files for a
// while. The watch goes on (the PLC is polled at its pace, no module turns "ERR"), the operator
// is told, and every row arrives afterwards, in order.
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "support/instalacion.h"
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

}  // namespace

class TestE2EAlmacenamiento : public QObject {
  Q_OBJECT
private slots:
  void archivosRetenidosPorOtroPrograma() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
    c.claves["Sector1/TiempoMuestras"] = "1";
    const QString parar = inst.carpeta() + "/parar";
    arrancar(sim, inst, programa, c, {"estacion 1 temperatura 1 9.5", "estacion 2 temperatura 1 2.0", "estacion 101 registro 1 valores 0"},
             QString("esperarArchivo %1 600000\nsalir\n").arg(parar));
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
};

QTEST_MAIN(TestE2EAlmacenamiento)
#include "test_e2e_almacenamiento.moc"
