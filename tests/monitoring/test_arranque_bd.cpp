// The start-up's own handling of the database files: first-run creation, the check and repair of
// every file before the users are read, and what the operator is told.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "support/procesos.h"

using namespace prueba;

namespace {

QByteArray leer(const QString& r) {
  QFile f(r);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool danar(const QString& r, qint64 desde, int largo) {
  QFile f(r);
  return f.open(QIODevice::ReadWrite) && f.seek(desde) && f.write(QByteArray(largo, '\x55')) == largo;
}

ConfigPrueba dosTuneles() {
  ConfigPrueba c;
  c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
  return c;
}

// An installation whose first run has been made.
void instalar(Instalacion& inst, const ConfigPrueba& c = dosTuneles()) {
  inst.escribirConfiguracion(c);
  inst.crearUsuarios({{"admin", "x", "Administrador"}, {"ana", "y", QString::fromUtf8("Ana Pérez")}});
  mon::EstadoPrograma e;
  QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
  QVERIFY(inst.prompter.mostrados.isEmpty());
}

QStringList archivosDe(const QString& carpeta) {
  QStringList r;
  QDirIterator it(carpeta, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) r << QDir(carpeta).relativeFilePath(it.next());
  r.sort();
  return r;
}

}  // namespace

class TestArranqueBD : public QObject {
  Q_OBJECT
private slots:
  // Users are read after their file is repaired: a damaged first page no longer stops the start.
  void usuariosDanadosSeReparanYCargan() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(QFileInfo(inst.sistema("Usuarios.dat")).size(), 2 * 4096);
    QVERIFY(danar(inst.sistema("Usuarios.dat"), 100, 3900));
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QVERIFY(e.Usuarios[1].cargado);
    QCOMPARE(e.Usuarios[1].nombre, QString::fromUtf8("Ana Pérez"));
    QCOMPARE(e.Usuarios[0].login, QString("admin"));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    const QString texto = inst.prompter.mostrados[0].texto;
    QVERIFY2(texto.contains("Usuarios.dat") && texto.contains("se conservaron 2 filas") && texto.contains(".bak"),
             qPrintable(texto));
    QCOMPARE(QDir(inst.sistema()).entryList({"Usuarios.dat.*.bak"}).size(), 1);
  }

  // A failure part-way through the first run leaves nothing behind; once the configuration is
  // put right the next start creates everything.
  void primeraEjecucionTodoONada() {
    Instalacion inst;
    ConfigPrueba c = dosTuneles();
    c.tuneles[1].nombre = QString(250, QChar('T'));  // a folder can take it, "<name>.dat" cannot
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    const QStringList antes = archivosDe(inst.carpeta());
    mon::EstadoPrograma e;
    QVERIFY(!mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(archivosDe(inst.carpeta()), antes);

    c.tuneles[1].nombre = "Tunel2";
    inst.escribirConfiguracion(c);
    inst.prompter.mostrados.clear();
    mon::EstadoPrograma e2;
    QVERIFY(mon::LeerConfiguracion(e2, inst.servicios));
    QVERIFY2(inst.prompter.mostrados.isEmpty(), qPrintable(inst.prompter.mostrados.value(0).texto));
    for (const char* f : {"Procesos.dat", "Tunel1.dat", "Tunel2.dat", "Alarmas.dat"}) QVERIFY(QFile::exists(inst.sistema(f)));
    QVERIFY(QDir(inst.carpeta() + "/Procesos/Tunel2").exists());
    QVERIFY(!QDir(inst.sistema("creacion.tmp")).exists());
  }

  // A password that opens no file: said once, the program ends, nothing is touched.
  void claveEquivocadaNoTocaNada() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    QVERIFY(danar(inst.sistema("Tunel1.dat"), 100, 3900));  // even a damaged one stays as it is
    QMap<QString, QByteArray> antes;
    for (const QString& f : QDir(inst.sistema()).entryList({"*.dat"})) antes[f] = leer(inst.sistema(f));
    inst.servicios.claveBD = "otra";
    mon::EstadoPrograma e;
    QVERIFY(!mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY(inst.prompter.mostrados[0].texto.contains(QString::fromUtf8("contraseña")));
    for (auto it = antes.cbegin(); it != antes.cend(); ++it) QCOMPARE(leer(inst.sistema(it.key())), it.value());
    QCOMPARE(QDir(inst.sistema()).entryList({"*.bak"}), QStringList());
  }

  // Files that cannot be used are named to the operator, and the program goes on watching.
  void archivosInutilizablesSeInforman() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFile::resize(inst.sistema("Tunel1.dat"), 0));
    QVERIFY(QFile::remove(inst.sistema("Tunel2.dat")));
    QVERIFY(plat::db::Database::crear(inst.sistema("Tunel2.dat"), QString(), {mon::tablaHistoria(1)}, nullptr));
    const QByteArray plano = leer(inst.sistema("Tunel2.dat"));
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    const QString texto = inst.prompter.mostrados[0].texto;
    QVERIFY2(texto.contains("Tunel1.dat") && texto.contains("0 bytes"), qPrintable(texto));
    QVERIFY2(texto.contains("Tunel2.dat") && texto.contains("No se guardará la historia del túnel Tunel2"), qPrintable(texto));
    QCOMPARE(leer(inst.sistema("Tunel2.dat")), plano);
    auto filas = filasBD(inst.sistema("Tunel1.dat"), "SELECT count(*) FROM Historia");
    QCOMPARE(filas.value(0).value(0).toInt(), 0);  // back with its table
  }

  // After a normal exit only the quick check runs: damage deep in a file waits for a start
  // that follows a crash.
  void marcaDeCierreNormal() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 1, 3000, {1.0, 2.0});
    if (QTest::currentTestFailed()) return;
    QVERIFY(danar(inst.sistema("Tunel1.dat"), 20 * 4096 + 500, 64));
    mon::MarcarCierreNormal(inst.servicios);
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QVERIFY(inst.prompter.mostrados.isEmpty());
    QVERIFY(!QFile::exists(inst.sistema("CierreNormal")));  // taken at the start
    mon::EstadoPrograma e2;
    QVERIFY(mon::LeerConfiguracion(e2, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY(inst.prompter.mostrados[0].texto.contains("Tunel1.dat"));
  }
};

QTEST_MAIN(TestArranqueBD)
#include "test_arranque_bd.moc"
