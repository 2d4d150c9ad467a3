// The record of page 1 kept beside a database file: it says the file's salt and each table's root
// as the engine has them, it follows the file's tables without rewriting what did not change, and
// a record that is not whole and ours reads as nothing, never as a wrong salt or root.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/database.h"
#include "platform/resguardo.h"
#include "support/paginacifrada.h"

using namespace plat::db;

namespace {

const QString kClave = QStringLiteral("Kxt7519");

Tabla tabla(const QString& nombre) {
  return Tabla{nombre, {Campo{QStringLiteral("Nombre"), Tipo::Texto, 50}, Campo{QStringLiteral("Valor"), Tipo::Entero}}};
}

// A new file with these tables, a few rows in each so that their roots are written.
std::optional<Database> crear(const QString& r, const QString& clave, const QStringList& nombres) {
  QVector<Tabla> tablas;
  for (const QString& n : nombres) tablas << tabla(n);
  auto db = Database::crear(r, clave, tablas, nullptr);
  if (!db || !db->comenzar()) return std::nullopt;
  for (const QString& n : nombres)
    for (int i = 1; i <= 3; ++i)
      if (!db->agregar(n, {{0, QStringLiteral("%1").arg(i)}, {1, i}})) return std::nullopt;
  if (!db->confirmar()) return std::nullopt;
  return db;
}

// Each table of the file and its root page, as the engine's own list says.
QMap<QString, quint32> raicesDelMotor(Database& db) {
  QMap<QString, quint32> r;
  auto rs = db.consultar(QStringLiteral("SELECT name, rootpage FROM sqlite_master WHERE type = 'table'"));
  if (!rs) return r;
  for (const auto& f : rs->filas())
    if (!f[0].toString().startsWith(QLatin1String("sqlite_"))) r.insert(f[0].toString(), f[1].toUInt());
  return r;
}

// The record's tables, each once.
QMap<QString, quint32> raicesDe(const Resguardo& g) {
  QMap<QString, quint32> r;
  for (const auto& [nombre, raiz] : g.raices) r.insert(nombre, raiz);
  return r.size() == g.raices.size() ? r : QMap<QString, quint32>{{QStringLiteral("(repetida)"), 0}};
}

struct Huella {
  ino_t inodo = 0;
  qint64 mtimeNs = -1;
  bool operator==(const Huella&) const = default;
};

Huella huella(const QString& ruta) {
  struct stat s {};
  if (::stat(QFile::encodeName(ruta).constData(), &s) != 0) return {};
  return {s.st_ino, qint64(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec};
}

bool escribirTodo(const QString& ruta, const QByteArray& bytes) {
  QFile f(ruta);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestResguardo : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString ruta(const QString& n) const { return dir_.filePath(n); }

private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // A sound file's record, read back: the salt is the file's first 16 bytes (none for a plain
  // file), and every table is there once with its root, whatever its name holds.
  void registroDeUnArchivoSano_data() {
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QStringList>("nombres");
    const QStringList tuneles{"Tunel1", "Tunel2", "Tarjas"};
    QTest::newRow("encrypted file") << kClave << tuneles;
    QTest::newRow("plain file") << QString() << tuneles;
    QTest::newRow("quotes, blanks, newline, percent, accents")
        << kClave << QStringList{"a\"b'c", " con  blancos ", "dos\nlineas", "100% ñandú", "", "Tunel1"};
    // Sorted before Tunel1, the name would be a line of its own naming another root.
    QTest::newRow("a name that looks like a line of the record") << kClave << QStringList{"A\ntabla 2 Tunel1", "Tunel1", "Tunel2"};
    QTest::newRow("very long name") << kClave << QStringList{QStringLiteral("\"'\n%").repeated(100000), "Tunel1"};
  }

  void registroDeUnArchivoSano() {
    QFETCH(QString, clave);
    QFETCH(QStringList, nombres);
    const QString r = ruta(QStringLiteral("%1.dat").arg(QTest::currentDataTag()).replace('%', '_'));
    auto db = crear(r, clave, nombres);
    QVERIFY(db);
    QVERIFY(guardarResguardo(*db));
    const QMap<QString, quint32> motor = raicesDelMotor(*db);
    QCOMPARE(motor.size(), nombres.size());
    db.reset();
    const std::optional<Resguardo> g = leerResguardo(r);
    QVERIFY(g);
    QCOMPARE(g->sal, clave.isEmpty() ? QByteArray() : prueba::leerArchivo(r).left(16));
    QVERIFY(raicesDe(*g) == motor);
  }

  // A record that is not the whole record this program wrote gives nothing: cut anywhere, any
  // byte changed, a line lost, empty, of another version or another format.
  void registroDanadoNoDaNada_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("empty") << "vacio";
    QTest::newRow("cut short, at every length") << "cortado";
    QTest::newRow("one byte changed, at every place") << "byte";
    QTest::newRow("a line lost, each") << "linea";
    QTest::newRow("a later version") << "version";
    QTest::newRow("lines of another format") << "formato";
    QTest::newRow("zeros") << "ceros";
    QTest::newRow("the database file itself") << "base";
  }

  void registroDanadoNoDaNada() {
    QFETCH(QString, caso);
    const QString r = ruta(QStringLiteral("Danado-%1.dat").arg(caso));
    {
      auto db = crear(r, kClave, {"Tunel1", "Tunel2", "Tunel10", "Tarjas"});
      QVERIFY(db);
      QVERIFY(guardarResguardo(*db));
    }
    QVERIFY(leerResguardo(r));
    const QByteArray sano = prueba::leerArchivo(rutaResguardo(r));
    const QList<QByteArray> lineas = sano.split('\n');
    QVector<QByteArray> variantes;
    if (caso == "vacio") {
      variantes << QByteArray();
    } else if (caso == "cortado") {
      for (qsizetype n = 1; n < sano.size(); ++n) variantes << sano.left(n);
    } else if (caso == "byte") {
      for (qsizetype i = 0; i < sano.size(); ++i) {
        QByteArray v = sano;
        v[i] = char(v[i] ^ (sano[i] >= '0' && sano[i] <= '9' ? 0x01 : 0x20));  // a digit stays a digit
        variantes << v;
      }
    } else if (caso == "linea") {
      for (qsizetype i = 0; i + 1 < lineas.size(); ++i) {
        QList<QByteArray> v = lineas;
        v.removeAt(i);
        variantes << v.join('\n');
      }
    } else if (caso == "version") {
      QVERIFY(sano.startsWith("pagina1 1 "));
      variantes << "pagina1 2" + sano.mid(9) << "pagina1 0" + sano.mid(9) << "pagina1 " + sano.mid(10);
    } else if (caso == "formato") {
      variantes << sano.mid(sano.indexOf('\n') + 1)  // without its first line: the lines alone
                << "sal " + prueba::leerArchivo(r).left(16).toHex() + "\ntabla 2 Tunel1\n"
                << "[pagina1]\nsal=00\n";
    } else if (caso == "ceros") {
      variantes << QByteArray(sano.size(), '\0') << QByteArray(4096, '\0');
    } else {
      variantes << prueba::leerArchivo(r);
    }
    for (qsizetype i = 0; i < variantes.size(); ++i) {
      QVERIFY(escribirTodo(rutaResguardo(r), variantes[i]));
      const std::optional<Resguardo> g = leerResguardo(r);
      QVERIFY2(!g, qPrintable(QStringLiteral("variant %1 read as a record:\n%2").arg(i).arg(QString::fromUtf8(variantes[i]))));
    }
  }

  // The record follows a change of the file's tables; with none it is not written again.
  void sigueLasTablas_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("nothing changed") << QString();
    QTest::newRow("a table added") << "CREATE TABLE Nueva (a INTEGER)";
    QTest::newRow("a table dropped") << "DROP TABLE Tunel1";
    QTest::newRow("a table renamed") << "ALTER TABLE Tunel2 RENAME TO \"Túnel 2\"";
    QTest::newRow("roots moved by a vacuum") << "DROP TABLE Tunel1; VACUUM";
  }

  void sigueLasTablas() {
    QFETCH(QString, sql);
    const QString r = ruta(QStringLiteral("Sigue-%1.dat").arg(QTest::currentDataTag()).replace(' ', '_'));
    auto db = crear(r, kClave, {"Tunel1", "Tunel2", "Tarjas"});
    QVERIFY(db);
    QVERIFY(guardarResguardo(*db));
    // An old time: a record written again would show a new one.
    QFile viejo(rutaResguardo(r));
    QVERIFY(viejo.open(QIODevice::ReadWrite));
    QVERIFY(viejo.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
    viejo.close();
    const QMap<QString, quint32> antes = raicesDelMotor(*db);
    const Huella h = huella(rutaResguardo(r));
    for (const QString& s : sql.split(QStringLiteral("; "), Qt::SkipEmptyParts)) QVERIFY2(db->ejecutar(s), qPrintable(s));
    db.reset();
    db = Database::abrir(r, kClave, nullptr);  // as every start checks it
    QVERIFY(db);
    QVERIFY(guardarResguardo(*db));
    const QMap<QString, quint32> ahora = raicesDelMotor(*db);
    QCOMPARE(ahora == antes, sql.isEmpty());
    const std::optional<Resguardo> g = leerResguardo(r);
    QVERIFY(g);
    QVERIFY(raicesDe(*g) == ahora);
    QCOMPARE(g->sal, prueba::leerArchivo(r).left(16));
    QCOMPARE(huella(rutaResguardo(r)) == h, sql.isEmpty());
  }

  // A folder that takes no writes: false, said on standard error; the file and its old record
  // stay as they were. Run as an ordinary user, since the superuser ignores permissions.
  void carpetaSinEscrituras() {
    if (::geteuid() == 0) {
      QProcess p;
      p.setProcessChannelMode(QProcess::MergedChannels);
      p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          QCoreApplication::applicationFilePath(), "carpetaSinEscrituras"});
      QVERIFY(p.waitForFinished(60000));
      const QString salida = QString::fromUtf8(p.readAll());
      QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(salida));
      QVERIFY2(salida.contains(QStringLiteral("no se pudo escribir")) && salida.contains(QStringLiteral(".pagina1")),
               qPrintable(salida));
      return;
    }
    QTemporaryDir propia;
    QVERIFY(propia.isValid());
    const QString carpeta = propia.filePath(QStringLiteral("Sistema"));
    QVERIFY(QDir().mkdir(carpeta));
    const QString r = carpeta + QStringLiteral("/Procesos.dat");
    {
      auto db = crear(r, kClave, {"Tunel1", "Tarjas"});
      QVERIFY(db);
      QVERIFY(guardarResguardo(*db));
      QVERIFY(db->ejecutar(QStringLiteral("CREATE TABLE Nueva (a INTEGER)")));  // the record is now behind
    }
    const QByteArray registro = prueba::leerArchivo(rutaResguardo(r));
    const QByteArray archivo = prueba::leerArchivo(r);
    const Huella h = huella(r);
    const QStringList entradas = QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY(QFile::setPermissions(carpeta, QFile::ReadOwner | QFile::ExeOwner));
    {
      auto db = Database::abrir(r, kClave, nullptr);
      QVERIFY(db);
      QVERIFY(!guardarResguardo(*db));
    }
    QVERIFY(QFile::setPermissions(carpeta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(prueba::leerArchivo(r), archivo);
    QVERIFY(huella(r) == h);
    QCOMPARE(prueba::leerArchivo(rutaResguardo(r)), registro);
    QCOMPARE(QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entradas);
  }
};

QTEST_MAIN(TestResguardo)
#include "test_resguardo.moc"
