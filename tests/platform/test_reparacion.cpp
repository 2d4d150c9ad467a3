// Repair of damaged files: every kind of damage ends, keeps what can be read with its row id,
// and keeps every original it replaces.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/database.h"

using namespace plat::db;

namespace {

const QString kClave = QStringLiteral("Kxt7519");
constexpr int kFilas = 20000;

QByteArray leer(const QString& r) {
  QFile f(r);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribir(const QString& r, qint64 desde, const QByteArray& bytes) {
  QFile f(r);
  return f.open(QIODevice::ReadWrite) && f.seek(desde) && f.write(bytes) == bytes.size();
}

QByteArray basura(int n) {
  QByteArray b(n, '\0');
  QRandomGenerator g(7);
  for (char& c : b) c = char(g.bounded(256));
  return b;
}

// Rows of the damaged file the engine itself can still reach by row id, counted range by range
// (an unreadable page fails the whole range, which is then split). Valid while the table's root
// page is sound.
qint64 alcanzables(const QString& r) {
  std::optional<Database> db;
  std::function<qint64(qint64, qint64)> contar = [&](qint64 a, qint64 b) -> qint64 {
    if (!db) {
      db = Database::abrir(r, kClave, nullptr);
      // Normal locking: a failed read then ends with its statement instead of spoiling the
      // connection for the next one.
      if (db) db->ejecutar(QStringLiteral("PRAGMA locking_mode = NORMAL"));
    }
    if (!db) return 0;
    // One row is looked up alone: a range would also step onto the next leaf.
    auto rs = a == b ? db->consultar(QStringLiteral("SELECT count(*) FROM Historia WHERE rowid = ?"), {a})
                     : db->consultar(QStringLiteral("SELECT count(*) FROM Historia WHERE rowid BETWEEN ? AND ?"), {a, b});
    if (rs) return rs->filas()[0][0].toLongLong();
    if (a == b) return 0;
    const qint64 m = a + (b - a) / 2;
    return contar(a, m) + contar(m + 1, b);
  };
  return contar(1, kFilas);
}

bool consultaFalla(const QString& r, const QString& sql) {
  auto db = Database::abrir(r, kClave, nullptr);
  return !db || !db->consultar(sql);
}

}  // namespace

class TestReparacion : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString modelo_;
  int paginas_ = 0;

  QString ruta(const QString& n) const { return dir_.filePath(n); }

  // A copy of the 20,000-row history file.
  QString copia(const QString& nombre) {
    const QString r = ruta(nombre);
    QFile::remove(r);
    if (!QFile::copy(modelo_, r)) return {};
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    return r;
  }

  // The first page from the middle on whose damage `sql` fails and `sana` does not.
  int paginaDe(const QString& sql, const QString& sana) {
    for (int p = paginas_ / 2; p < paginas_; ++p) {
      const QString r = copia(QStringLiteral("sonda.dat"));
      escribir(r, qint64(p - 1) * 4096 + 200, QByteArray(64, '\x55'));
      if (consultaFalla(r, sql) && !consultaFalla(r, sana)) return p;
    }
    return -1;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    modelo_ = ruta(QStringLiteral("Modelo.dat"));
    Error e;
    auto db = Database::crear(modelo_, kClave, {mon::tablaHistoria(2)}, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    QVERIFY(db->comenzar(&e));
    const QDateTime t0(QDate(2025, 1, 1), QTime(0, 0));
    for (int i = 1; i <= kFilas; ++i)
      QVERIFY(db->agregar(QStringLiteral("Historia"), {{0, t0.addSecs(60 * i)}, {1, (i % 1000) / 10.0}, {2, -i}}, &e));
    QVERIFY(db->confirmar(&e));
    auto raiz = db->consultar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'Historia'"));
    QCOMPARE(raiz->filas()[0][0].toInt(), 2);  // the "root page" case below damages page 2
    db.reset();
    paginas_ = int(QFileInfo(modelo_).size() / 4096);
    QVERIFY(paginas_ > 300);
  }

  void danos_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("page 1") << "pagina1";
    QTest::newRow("page 1 with its salt") << "pagina1entera";
    QTest::newRow("root page") << "raiz";
    QTest::newRow("a leaf") << "hoja";
    QTest::newRow("an index page") << "indice";
    QTest::newRow("cut to half") << "mitad";
    QTest::newRow("garbage over pages") << "basura";
  }

  void danos() {
    QFETCH(QString, caso);
    const QString r = copia(caso + QStringLiteral(".dat"));
    qint64 esperadas = kFilas;  // what a page-by-page read reaches: pages 1 and 2 and the index hold no row
    if (caso == "pagina1") {
      QVERIFY(escribir(r, 100, QByteArray(3900, '\x55')));
    } else if (caso == "pagina1entera") {
      QVERIFY(escribir(r, 0, basura(4096)));  // no page checks out now: each is judged by its structure
    } else if (caso == "raiz") {
      QVERIFY(escribir(r, 4096 + 100, QByteArray(3900, '\x55')));
    } else if (caso == "hoja" || caso == "indice") {
      const QString tabla = QStringLiteral("SELECT count(*), sum(P2) FROM Historia NOT INDEXED");
      const QString indice = QStringLiteral("SELECT count(*) FROM Historia INDEXED BY Historia_Fecha WHERE Fecha > ''");
      const int p = caso == "hoja" ? paginaDe(tabla, indice) : paginaDe(indice, tabla);
      QVERIFY(p > 0);
      QVERIFY(escribir(r, qint64(p - 1) * 4096 + 200, QByteArray(64, '\x55')));
      if (caso == "hoja") esperadas = alcanzables(r);
    } else if (caso == "mitad") {
      // The engine cannot open a cut file; the same pages spoilt in place show what it reaches.
      const QString igual = copia(QStringLiteral("mitad-referencia.dat"));
      QVERIFY(escribir(igual, qint64(paginas_ / 2) * 4096, basura(int(QFileInfo(igual).size()) - (paginas_ / 2) * 4096)));
      esperadas = alcanzables(igual);
      QVERIFY(QFile::resize(r, qint64(paginas_ / 2) * 4096));
    } else if (caso == "basura") {
      QVERIFY(escribir(r, qint64(paginas_ / 3) * 4096 + 1000, basura(5 * 4096)));
      esperadas = alcanzables(r);
    }
    QVERIFY(esperadas > 0);
    const QByteArray danado = leer(r);

    const Reparacion rep = Database::reparar(r, kClave, {mon::tablaHistoria(2)}, true);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Reparado));
    QCOMPARE(rep.filasConservadas, esperadas);
    QVERIFY(!rep.completo);
    QVERIFY(rep.paginasIlegibles >= 1);
    QVERIFY(rep.faltantes.isEmpty());
    QCOMPARE(leer(rep.copia), danado);  // the original, byte for byte

    Error e;
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    QCOMPARE(db->consultar(QStringLiteral("PRAGMA integrity_check"))->filas()[0][0].toString(), QString("ok"));
    auto rs = db->consultar(QStringLiteral("SELECT rowid, Fecha, P1, P2 FROM Historia ORDER BY rowid"));
    QCOMPARE(rs->cantidad(), int(esperadas));
    const QDateTime t0(QDate(2025, 1, 1), QTime(0, 0));
    for (const auto& f : rs->filas()) {
      const qint64 i = f[0].toLongLong();
      QCOMPARE(f[1].toString(), textoFecha(t0.addSecs(60 * i)));
      QCOMPARE(f[2].toDouble(), (i % 1000) / 10.0);
      QCOMPARE(f[3].toLongLong(), -i);
    }
    // The index came back and serves the history screens.
    auto idx = db->consultar(QStringLiteral("SELECT count(*) FROM Historia INDEXED BY Historia_Fecha WHERE Fecha > ''"));
    QVERIFY(idx);
    QCOMPARE(idx->filas()[0][0].toLongLong(), esperadas);
  }

  void archivoVacioVuelveConSuTabla() {
    const QString r = ruta(QStringLiteral("Vacio.dat"));
    QFile f(r);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const Reparacion rep = Database::reparar(r, kClave, {mon::tablaHistoria(3)}, false);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Recreado));
    auto db = Database::abrir(r, kClave, nullptr);
    QVERIFY(db);
    QCOMPARE(db->columnas(QStringLiteral("Historia")), (QStringList{"Fecha", "P1", "P2", "P3"}));
    QVERIFY(db->agregar(QStringLiteral("Historia"), {{0, QDateTime::currentDateTime()}, {1, 1.5}}));
  }

  // Two damages and two repairs in the same second: two copies, neither over the other.
  void cadaOriginalGuardaSuCopia() {
    const QString r = copia(QStringLiteral("Dos.dat"));
    QStringList copias;
    QVector<QByteArray> originales;
    for (int vez = 0; vez < 2; ++vez) {
      QVERIFY(escribir(r, 4096 + 100 + vez, QByteArray(3000, char('\x55' + vez))));
      originales << leer(r);
      const Reparacion rep = Database::reparar(r, kClave, {mon::tablaHistoria(2)}, true);
      QCOMPARE(int(rep.estado), int(Reparacion::Estado::Reparado));
      QCOMPARE(rep.filasConservadas, qint64(kFilas));
      QVERIFY2(QFileInfo(rep.copia).fileName().contains(QRegularExpression("^Dos\\.dat\\.\\d{8}-\\d{6}(-\\d+)?\\.bak$")),
               qPrintable(rep.copia));
      copias << rep.copia;
    }
    QVERIFY(copias[0] != copias[1]);
    QCOMPARE(leer(copias[0]), originales[0]);
    QCOMPARE(leer(copias[1]), originales[1]);
  }

  // A wrong key and a file that is not ours read nothing: they are never touched.
  void loQueNoSeLeeNoSeToca() {
    const QString r = copia(QStringLiteral("Ajeno.dat"));
    const QByteArray antes = leer(r);
    QCOMPARE(int(Database::reparar(r, QStringLiteral("otra"), {mon::tablaHistoria(2)}, true).estado),
             int(Reparacion::Estado::Ilegible));
    QCOMPARE(leer(r), antes);

    const QString plano = ruta(QStringLiteral("Plano.dat"));
    QVERIFY(Database::crear(plano, QString(), {mon::tablaHistoria(1)}, nullptr));
    const QByteArray planoAntes = leer(plano);
    QCOMPARE(int(Database::reparar(plano, kClave, {mon::tablaHistoria(2)}, true).estado),
             int(Reparacion::Estado::NoCifrado));
    QCOMPARE(leer(plano), planoAntes);
    QCOMPARE(QDir(dir_.path()).entryList({"Ajeno.dat.*", "Plano.dat.*"}), QStringList());
  }

  // With the list of tables lost, rows that could belong to either of two tables of one shape
  // cannot be placed: the file keeps them, untouched, instead of being replaced without them.
  void filasSinDuenoNoSeDescartan() {
    const QString r = ruta(QStringLiteral("Alarmas.dat"));
    const QVector<Tabla> tablas{mon::tablaAlarmas("Alarmas"), mon::tablaAlarmas("Eventos")};
    {
      auto db = Database::crear(r, kClave, tablas, nullptr);
      QVERIFY(db);
      for (int i = 0; i < 5; ++i)
        QVERIFY(db->agregar("Alarmas", {{0, QDateTime::currentDateTime()}, {1, "Alta"}, {2, "Tunel1"}, {3, "Op"}}));
    }
    QVERIFY(escribir(r, 100, QByteArray(3900, '\x55')));
    const QByteArray antes = leer(r);
    const Reparacion rep = Database::reparar(r, kClave, tablas, true);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Fallo));
    QCOMPARE(rep.filasSinTabla, qint64(5));
    QCOMPARE(leer(r), antes);
    QCOMPARE(QDir(dir_.path()).entryList({"Alarmas.dat.*"}), QStringList());
  }

  // Another tunnel's file with fewer probes lacks columns: said, whether sound or rebuilt.
  void formaDistintaSeInforma() {
    const QString r = copia(QStringLiteral("Otro.dat"));
    const Reparacion rep = Database::reparar(r, kClave, {mon::tablaHistoria(4)}, false);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Sano));
    QCOMPARE(rep.faltantes, (QStringList{"Historia.P3", "Historia.P4"}));

    const QString d = copia(QStringLiteral("OtroDanado.dat"));
    QVERIFY(escribir(d, 4096 + 100, QByteArray(3900, '\x55')));  // its root page; the schema still reads
    const Reparacion rota = Database::reparar(d, kClave, {mon::tablaHistoria(4)}, true);
    QCOMPARE(int(rota.estado), int(Reparacion::Estado::Reparado));
    QCOMPARE(rota.faltantes, (QStringList{"Historia.P3", "Historia.P4"}));
  }
};

QTEST_MAIN(TestReparacion)
#include "test_reparacion.moc"
