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

QVector<QVector<QVariant>> filas(const QString& archivo, const QString& sql) {
  plat::db::Error e;
  auto base = plat::db::Database::abrir(archivo, mon::kClaveBDPredeterminada, &e);
  if (!base) return {};
  auto rs = base->consultar(sql, {}, &e);
  return rs ? rs->filas() : QVector<QVector<QVariant>>{};
}

QString integridad(const QString& archivo) {
  auto f = filas(archivo, "PRAGMA integrity_check");
  return f.isEmpty() ? QString("<no se abrió>") : f[0][0].toString();
}

void escribirAdaptadores(const QString& sistema, quint16 puerto) {
  QFile f(sistema + "/Adaptadores.ini");
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QString("[Adaptador1]\r\nTipo=TCP\r\nHost=127.0.0.1\r\nPuerto=%1\r\nTiempoRespuesta=300\r\n").arg(puerto).toLatin1());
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
    QVERIFY(sim.iniciar(kPlanta));
    Instalacion inst;
    inst.escribirConfiguracion(configuracion());
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), sim.puerto());
    ProgramaReal programa;
    QVERIFY(programa.iniciar(inst.carpeta()));
    QTRY_VERIFY_WITH_TIMEOUT(filas(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size() == 1, 15000);
    QVERIFY(QFile::remove(inst.sistema("Tunel1.dat")));
    QVERIFY(programa.proceso().waitForFinished(20000));
    QCOMPARE(programa.proceso().exitCode(), 1);
    const QStringList m = programa.mensajes();
    QCOMPARE(m.count("Error de sistema|La base de datos Tunel1 fue eliminada, consulte con su proveedor de software"), 1);
    QCOMPARE(m.size(), 1);
    QVERIFY(!QFile::exists(inst.sistema("Tunel1.dat")));
    QCOMPARE(filas(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size(), 1);  // nothing else lost
    QCOMPARE(integridad(inst.sistema("Procesos.dat")), QString("ok"));
  }

  void muerteSubitaYReinicio() {
    SimuladorPlc sim;
    QVERIFY(sim.iniciar(kPlanta));
    Instalacion inst;
    inst.escribirConfiguracion(configuracion());
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), sim.puerto());
    ProgramaReal programa;
    QVERIFY(programa.iniciar(inst.carpeta()));
    // Killed right as the delayed history row is being written.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(inst.sistema("Tunel1.dat-journal")) ||
                                 filas(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size() >= 1,
                             45000);
    programa.matar();
    const int guardadas = filas(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size();
    const int alarmas = filas(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size();
    QVERIFY(alarmas >= 1);
    ProgramaReal otra;
    QVERIFY(otra.iniciar(inst.carpeta()));  // the lock of the killed copy does not stop it
    QTRY_VERIFY_WITH_TIMEOUT(filas(inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size() > guardadas, 45000);
    otra.detener();
    QVERIFY2(otra.mensajes().isEmpty(), qPrintable(otra.mensajes().join("; ")));
    for (const char* archivo : {"Tunel1.dat", "Tunel2.dat", "Procesos.dat", "Alarmas.dat", "Usuarios.dat"})
      QCOMPARE(integridad(inst.sistema(archivo)), QString("ok"));
    QVERIFY(filas(inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas").size() >= alarmas);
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

  // A small tmpfs stands in for a full disk, where the machine lets us mount one.
  void discoLleno() {
    QTemporaryDir punto;
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", punto.path()}) != 0)
      QSKIP("no se puede montar un tmpfs en esta máquina");
    auto desmontar = qScopeGuard([&] { QProcess::execute("umount", {"-l", punto.path()}); });
    SimuladorPlc sim;
    QVERIFY(sim.iniciar(kPlanta));
    Instalacion inst;
    inst.escribirConfiguracion(configuracion());
    inst.crearUsuarios();
    const QString carpeta = punto.path() + "/planta";
    QDir().mkpath(carpeta + "/Sistema");
    for (const char* f : {"Configuracion.ini", "Usuarios.dat"}) QVERIFY(QFile::copy(inst.sistema(f), carpeta + "/Sistema/" + f));
    escribirAdaptadores(carpeta + "/Sistema", sim.puerto());
    // Fill what is left.
    QFile relleno(punto.path() + "/relleno");
    QVERIFY(relleno.open(QIODevice::WriteOnly));
    const QByteArray bloque(4096, 'x');
    while (relleno.write(bloque) == bloque.size() && relleno.flush()) {
    }
    relleno.close();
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
