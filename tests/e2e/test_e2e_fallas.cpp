// Fault drills on the real program: a history file removed under it, a kill in the middle of its
// work, a hostile configuration, a full disk.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

QString integridad(const QString& archivo) {
  auto f = filasBD(archivo, "PRAGMA integrity_check");
  return f.isEmpty() ? QString("<no se abrió>") : f[0][0].toString();
}

ConfigPrueba configuracion() {
  ConfigPrueba c;
  c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
  c.claves["Comunicacion/Velocidad"] = "200";
  c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
  c.claves["Sector1/TiempoMuestras"] = "1";
  return c;
}

const QStringList kPlanta = {"estacion 1 temperatura 1 9.5", "estacion 2-3 temperatura 1 2.0", "estacion 101 registro 1 valores 0"};

}  // namespace

class TestE2EFallas : public QObject {
  Q_OBJECT
private slots:
  void historiaEliminadaMientrasCorre() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    arrancar(sim, inst, programa, configuracion(), kPlanta);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(esperar([&] { return filasCopia(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size() == 1; }, 20000),
             qPrintable(programa.salida()));
    QVERIFY(QFile::remove(inst.sistema("Tunel1.dat")));
    QVERIFY(programa.proceso().waitForFinished(20000));
    QCOMPARE(programa.proceso().exitCode(), 1);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.count("Error de sistema|La base de datos Tunel1 fue eliminada, consulte con su proveedor de software"), 1);
    QCOMPARE(m.size(), 1);
    QVERIFY(!QFile::exists(inst.sistema("Tunel1.dat")));
    QCOMPARE(filasBD(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size(), 1);  // nothing else lost
    QCOMPARE(integridad(inst.sistema("Procesos.dat")), QString("ok"));
  }

  void muerteSubitaYReinicio() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    arrancar(sim, inst, programa, configuracion(), kPlanta);
    if (QTest::currentTestFailed()) return;
    // Past the start-up (its files are created then, journals and all): the high alarm is logged.
    QVERIFY2(esperar([&] { return filasBD(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size() >= 1; }, 20000),
             qPrintable(programa.salida()));
    // Killed right as the delayed history row is being written: the journal is watched closely,
    // the file itself only twice a second.
    int vistas = 0;
    QVERIFY2(esperar(
                 [&] {
                   return QFile::exists(inst.sistema("Tunel1.dat-journal")) ||
                          (++vistas % 25 == 0 && filasBD(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size() >= 1);
                 },
                 60000, 20),
             qPrintable(programa.salida()));
    programa.matar();
    const int guardadas = filasBD(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size();
    const int alarmas = filasBD(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size();
    QVERIFY(alarmas >= 1);
    ProgramaReal otra;
    QVERIFY(otra.iniciar(inst.carpeta()));  // the lock of the killed copy does not stop it
    // Watched on copies: a read of the file itself could hold it past the writer's wait.
    QVERIFY2(esperar([&] { return filasCopia(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size() > guardadas; }, 60000),
             qPrintable(otra.salida()));
    otra.detener();
    QVERIFY2(otra.mensajes().isEmpty(), qPrintable(otra.mensajes().join("; ") + "\n" + otra.salida()));
    for (const char* archivo : {"Tunel1.dat", "Tunel2.dat", "Procesos.dat", "Alarmas.dat", "Usuarios.dat"})
      QCOMPARE(integridad(inst.sistema(archivo)), QString("ok"));
    QVERIFY(filasBD(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size() >= alarmas);
  }

  void configuracionHostil_data() {
    QTest::addColumn<QString>("nombre");
    QTest::newRow("sube carpetas") << "../../fuera";
    QTest::newRow("ruta absoluta") << "/tmp/zev-fuera";
    QTest::newRow("comilla") << "T1\"; DROP TABLE Tarjas; --";
  }
  void configuracionHostil() {
    QFETCH(QString, nombre);
    Instalacion inst;
    ConfigPrueba c = configuracion();
    c.claves["Sector2/NombreSector"] = nombre;
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), 1);
    ProgramaReal programa;
    QVERIFY(programa.iniciar(inst.carpeta()));
    QVERIFY(programa.proceso().waitForFinished(15000));
    QCOMPARE(programa.proceso().exitCode(), 1);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.size(), 1);
    QVERIFY2(m[0].contains("NombreSector"), qPrintable(m[0]));
    QVERIFY(!QFile::exists(inst.sistema("Procesos.dat")));
    QVERIFY(!QDir(inst.carpeta() + "/../fuera").exists());
    QVERIFY(!QDir("/tmp/zev-fuera").exists());
  }

  // A first-readings wait longer than any plant needs would keep the alarm scan off for that
  // long behind a PLC that accepts connections and never answers: start-up refuses it.
  void tiempoMaximoFueraDeRango_data() {
    QTest::addColumn<QString>("valor");
    QTest::newRow("27,8 horas") << "100000";
    QTest::newRow("mayor entero") << "2147483647";
    QTest::newRow("49,7 días en ms") << "4294968";
    QTest::newRow("121") << "121";
    QTest::newRow("cero") << "0";
  }
  void tiempoMaximoFueraDeRango() {
    QFETCH(QString, valor);
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c = configuracion();
    c.claves["Comunicacion/TimeOutMax"] = valor;
    arrancar(sim, inst, programa, c, {"estacion 1-3,101 silenciosa"});
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.proceso().waitForFinished(15000));
    QCOMPARE(programa.proceso().exitCode(), 1);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.size(), 1);
    QVERIFY2(m[0].startsWith("Advertencia|") && m[0].contains(QString::fromUtf8("TimeOutMax de la sección [Comunicacion]")) &&
                 m[0].contains("entre 1 y 120"),
             qPrintable(m[0]));
    QCOMPARE(sim.peticiones(), 0);
  }

  // A small tmpfs stands in for a full disk, where the machine lets us mount one.
  void discoLleno() {
    DiscoPequeno disco("512k");
    if (!disco.ok()) QSKIP("no se puede montar un tmpfs en esta máquina");
    SimuladorPlc sim;
    QVERIFY(sim.iniciar(kPlanta));
    Instalacion inst;
    inst.escribirConfiguracion(configuracion());
    inst.crearUsuarios();
    const QString carpeta = disco.carpeta() + "/planta";
    QVERIFY(copiarInstalacion(inst, carpeta, sim.puerto()));
    QVERIFY(!disco.llenar().isEmpty());
    ProgramaReal programa;
    QVERIFY(programa.iniciar(carpeta));
    QVERIFY(programa.proceso().waitForFinished(20000));
    QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);  // a message and the end, no crash
    QCOMPARE(programa.proceso().exitCode(), 1);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.size(), 1);
    QVERIFY2(m[0].startsWith("Advertencia|"), qPrintable(m[0]));
  }
};

QTEST_MAIN(TestE2EFallas)
#include "test_e2e_fallas.moc"
