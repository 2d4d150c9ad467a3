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

  // The mark of a normal exit vouches only for the files it names, as they stood, and names only
  // files nothing but this program changed since they were proven: a file damaged by someone
  // else before the exit, changed after it, found damaged while running, or a mark without its
  // list gets the full check.
  void marcaDeCierreNormal_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("dañado antes del cierre, sin que nadie lo notara") << "antes";
    QTest::newRow("dañado después del cierre") << "despues";
    QTest::newRow("marca vacía") << "vacia";
    QTest::newRow("hallado dañado mientras corría") << "hallado";
  }
  void marcaDeCierreNormal() {
    QFETCH(QString, caso);
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 1, 3000, {1.0, 2.0});
    if (QTest::currentTestFailed()) return;
    const QString ruta = inst.sistema("Tunel1.dat"), marca = inst.sistema("CierreNormal");
    if (caso != "despues") QVERIFY(danar(ruta, 20 * 4096 + 500, 64));
    if (caso == "hallado") mon::AnotarDanado(ruta);
    mon::MarcarCierreNormal(inst.servicios);
    if (caso == "despues") QVERIFY(danar(ruta, 20 * 4096 + 500, 64));
    if (caso == "vacia") QVERIFY(QFile(marca).open(QIODevice::WriteOnly | QIODevice::Truncate));
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QVERIFY(!QFile::exists(marca));  // taken at the start
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY(inst.prompter.mostrados[0].texto.contains("Tunel1.dat"));
  }

  // An old but authentic page written back (after a kill): every page still reads, but the
  // table and its index disagree. The full check sees it.
  void paginaViejaDeVuelta() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    const QString ruta = inst.sistema("Tunel1.dat");
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 1, 2000, {1.0, 2.0});
    const QByteArray viejo = leer(ruta);
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 2, 1), QTime(0, 0)), 1, 50, {3.0, 4.0});
    const QByteArray nuevo = leer(ruta);
    bool hallada = false;
    for (qsizetype p = 4096; !hallada && p + 4096 <= std::min(viejo.size(), nuevo.size()); p += 4096) {
      if (viejo.mid(p, 4096) == nuevo.mid(p, 4096)) continue;
      QByteArray prueba = nuevo;
      prueba.replace(p, 4096, viejo.mid(p, 4096));
      QFile f(ruta);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(prueba) == prueba.size());
      f.close();
      const QString rapida = filasBD(ruta, "PRAGMA quick_check").value(0).value(0).toString();
      const QString completa = filasBD(ruta, "PRAGMA integrity_check").value(0).value(0).toString();
      hallada = rapida == "ok" && completa != "ok";
    }
    if (!hallada) QSKIP("no page of this file, written back old, passes the quick check");
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));  // no mark: the full check
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY2(inst.prompter.mostrados[0].texto.contains("Tunel1.dat"), qPrintable(inst.prompter.mostrados[0].texto));
  }

  // What is not a file, or a user list that cannot be read, is told and the start goes on.
  void loQueNoSePuedeUsarNoDetieneElInicio() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFile::remove(inst.sistema("Alarmas.dat")));
    QVERIFY(QDir().mkdir(inst.sistema("Alarmas.dat")));
    QFile u(inst.sistema("Usuarios.dat"));
    QVERIFY(u.open(QIODevice::WriteOnly | QIODevice::Truncate) && u.write(QByteArray(8192, '\x5a')) == 8192);
    u.close();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QVERIFY(!inst.servicios.terminando);
    QStringList textos;
    for (const auto& m : inst.prompter.mostrados) textos << m.texto;
    const QString todo = textos.join("\n");
    QVERIFY2(todo.contains("Alarmas.dat") && todo.contains("carpeta") && !todo.contains("eliminada"), qPrintable(todo));
    QVERIFY2(todo.contains("sin ningún usuario conectado") && todo.contains("«Usuarios»"), qPrintable(todo));
    for (const auto& usuario : e.Usuarios) QVERIFY(!usuario.cargado);
    QVERIFY(QFileInfo(inst.sistema("Alarmas.dat")).isDir());  // nothing removed

    // No user list at all: the same.
    QVERIFY(QFile::remove(inst.sistema("Usuarios.dat")));
    inst.prompter.mostrados.clear();
    mon::EstadoPrograma e2;
    QVERIFY(mon::LeerConfiguracion(e2, inst.servicios));
    QVERIFY(inst.prompter.mostrados.last().texto.contains("sin ningún usuario conectado"));
  }

  // A start that repaired a file and was cut short before telling it: the next start tells it.
  void reparacionNoInformadaSeInforma() {
    Instalacion inst;
    instalar(inst);
    if (QTest::currentTestFailed()) return;
    const QString ruta = inst.sistema("Tunel1.dat");
    QVERIFY(danar(ruta, 100, 3900));
    // The start that repairs and is killed before its box: simulated by a prompter that ends it.
    struct Muerte {};
    struct PrompterQueMuere : plat::Prompter {
      int mensaje(const QString&, int, const QString&) override { throw Muerte{}; }
      QString entrada(const QString&, const QString&) override { return {}; }
    } muere;
    auto* antes = inst.servicios.prompter;
    inst.servicios.prompter = &muere;
    mon::EstadoPrograma e;
    QVERIFY_THROWS_EXCEPTION(Muerte, mon::LeerConfiguracion(e, inst.servicios));
    inst.servicios.prompter = antes;
    const QStringList copias = QDir(inst.sistema()).entryList({"Tunel1.dat.*.bak"});
    QCOMPARE(copias.size(), 1);
    // The file is sound now; the next start still tells the repair, once.
    mon::EstadoPrograma e2;
    QVERIFY(mon::LeerConfiguracion(e2, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    const QString texto = inst.prompter.mostrados[0].texto;
    QVERIFY2(texto.contains("Tunel1.dat") && texto.contains(copias[0]) && texto.contains("inicio anterior"), qPrintable(texto));
    mon::EstadoPrograma e3;
    QVERIFY(mon::LeerConfiguracion(e3, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
  }
};

QTEST_MAIN(TestArranqueBD)
#include "test_arranque_bd.moc"
