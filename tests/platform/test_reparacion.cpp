// Repair of damaged files: every kind of damage ends, keeps what can be read with its row id,
// and keeps every original it replaces.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/database.h"
#include "platform/resguardo.h"
#include "support/paginacifrada.h"

using namespace plat::db;

namespace {

const QString kClave = QStringLiteral("Kxt7519");
constexpr int kFilas = 20000;

QByteArray leer(const QString& r) { return prueba::leerArchivo(r); }
bool escribir(const QString& r, qint64 desde, const QByteArray& bytes) { return prueba::escribirEn(r, desde, bytes); }

// A new unencrypted one-probe history file whose rows have Fecha = rowid as text and P1 = rowid.
bool historiaPlana(const QString& r, int filas) {
  QFile::remove(r);
  auto db = Database::crear(r, QString(), {mon::tablaHistoria(1)}, nullptr);
  if (!db || !db->comenzar()) return false;
  for (int i = 1; i <= filas; ++i)
    if (!db->agregar("Historia", {{0, QString::number(i)}, {1, i}})) return false;
  return db->confirmar();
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

// Each row's values follow from its table and row id, so that a row found anywhere after a
// repair tells where it came from and whether it came back whole.
QVariant valorDe(const Tabla& t, qint64 id, int c) {
  if (c == 0) return QStringLiteral("%1-%2").arg(t.nombre).arg(id);
  switch (t.campos[c].tipo) {
    case Tipo::Fecha: return textoFecha(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(id * 60 + c));
    case Tipo::Entero: return qlonglong((id + c) % 30000);
    case Tipo::Booleano: return qlonglong(id % 2);
    case Tipo::Simple: return id / 4.0 + c;
    case Tipo::Memo:  // some long enough to need overflow pages
      return QStringLiteral("v%1-%2 ").arg(id).arg(c).repeated(id % 50 == 1 ? 600 : 1);
    default: return QStringLiteral("v%1-%2").arg(id % 1000).arg(c);
  }
}

// A new file with these tables and rows; a run of rows is then deleted from the third table (or
// the last), by the program or with secure delete off as the standard shell does. Returns the
// deleted rows' keys.
QSet<QString> llenar(const QString& r, const QVector<Tabla>& tablas, const QVector<int>& cuantas, bool borradoSeguro) {
  auto db = Database::crear(r, kClave, tablas, nullptr);
  if (!db) {
    QTest::qFail("no se creó el archivo", __FILE__, __LINE__);
    return {};
  }
  db->comenzar();
  for (int t = 0; t < tablas.size(); ++t)
    for (int id = 1; id <= cuantas[t]; ++id) {
      QVector<std::pair<int, QVariant>> v;
      for (int c = 0; c < tablas[t].campos.size(); ++c) v.push_back({c, valorDe(tablas[t], id, c)});
      db->agregar(tablas[t].nombre, v);
    }
  db->confirmar();
  const Tabla& t = tablas[std::min<qsizetype>(2, tablas.size() - 1)];
  if (!borradoSeguro) db->ejecutar("PRAGMA secure_delete = OFF");
  db->ejecutar(QStringLiteral("DELETE FROM %1 WHERE rowid BETWEEN 301 AND 700").arg(Database::citar(t.nombre)));
  QSet<QString> borradas;
  for (int id = 301; id <= 700; ++id) borradas << valorDe(t, id, 0).toString();
  return borradas;
}

// A varint of a page in clear at `en`: its length in bytes.
int varintEn(const QByteArray& p, int en, qint64* v) {
  *v = 0;
  for (int i = 0; i < 8; ++i) {
    const uchar b = uchar(p[en + i]);
    *v = (*v << 7) | (b & 0x7f);
    if (!(b & 0x80)) return i + 1;
  }
  *v = (*v << 8) | uchar(p[en + 8]);
  return 9;
}

QVariant filaDe(const QString& r, const QString& sql, const QVariantList& valores) {
  auto db = Database::abrir(r, kClave, nullptr);
  auto rs = db ? db->consultar(sql, valores) : std::nullopt;
  return rs && !rs->vacio() ? rs->filas()[0].value(0) : QVariant();
}

// A page of an encrypted file in clear, and back with a valid check: damage a disk never makes,
// but a page that still checks out can hold.
struct Cifra : prueba::PaginaCifrada {
  explicit Cifra(const QString& r) : PaginaCifrada(r, kClave) {}
};

// The k-th child of an interior table page (the right-most past its cells).
quint32 hijo(Cifra& c, quint32 pagina, int k) {
  const QByteArray p = c.abrir(pagina);
  if (p[0] != 5) return pagina;  // a leaf root: itself
  const int celdas = qFromBigEndian<quint16>(p.constData() + 3);
  if (k >= celdas) return qFromBigEndian<quint32>(p.constData() + 8);
  return qFromBigEndian<quint32>(p.constData() + qFromBigEndian<quint16>(p.constData() + 12 + 2 * k));
}

// Every row of a repaired file: in a table, it must be that table's row with its own row id;
// in the table of rows set aside, some table's row; whole, once, and never a deleted one.
// `mezclada` is a row known to hold another page's bytes: set aside, its values are not its own.
void comprobarFilas(const QString& r, const QVector<Tabla>& tablas, const QSet<QString>& borradas, QSet<QString>* vistas,
                    qint64* apartadas, const QString& mezclada = {}) {
  auto db = Database::abrir(r, kClave, nullptr);
  QVERIFY(db);
  QCOMPARE(db->consultar("PRAGMA integrity_check")->filas()[0][0].toString(), QString("ok"));
  auto fila = [&](const QString& clave, const QVector<QVariant>& valores, bool apartada) {
    const Tabla* t = nullptr;
    for (const Tabla& x : tablas)
      if (clave.startsWith(x.nombre + '-')) t = &x;
    QVERIFY2(t, qPrintable(clave));
    const qint64 id = clave.mid(t->nombre.size() + 1).toLongLong();
    for (int c = 0; c < t->campos.size() && !(apartada && clave == mezclada); ++c)
      QCOMPARE(valores.value(c).toString(), valorDe(*t, id, c).toString());
    QVERIFY2(!borradas.contains(clave), qPrintable("deleted row came back: " + clave));
    QVERIFY2(!vistas->contains(clave), qPrintable("row kept twice: " + clave));
    vistas->insert(clave);
  };
  const QStringList presentes = db->tablas();
  for (const Tabla& t : tablas) {
    if (!presentes.contains(t.nombre)) continue;
    auto rs = db->consultar(QStringLiteral("SELECT rowid, * FROM %1").arg(Database::citar(t.nombre)));
    QVERIFY(rs);
    for (const auto& f : rs->filas()) {
      QCOMPARE(f.value(1).toString(), valorDe(t, f[0].toLongLong(), 0).toString());  // its own table, its own id
      QVERIFY(f.value(1).toString() != mezclada);
      fila(f.value(1).toString(), f.mid(1), false);
      if (QTest::currentTestFailed()) return;
    }
  }
  if (!presentes.contains("Recuperadas")) return;
  auto rs = db->consultar("SELECT * FROM Recuperadas");
  QVERIFY(rs);
  for (const auto& f : rs->filas()) {
    fila(f.value(3).toString(), f.mid(3), true);
    if (QTest::currentTestFailed()) return;
    ++*apartadas;
  }
}

}  // namespace

class TestReparacion : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString modelo_;
  int paginas_ = 0;

  QString ruta(const QString& n) const { return dir_.filePath(n); }

  // A copy of the 20,000-row history file, with the record of its page 1.
  QString copia(const QString& nombre) {
    const QString r = ruta(nombre);
    for (const QString& f : {r, rutaResguardo(r)}) QFile::remove(f);
    if (!QFile::copy(modelo_, r) || !QFile::copy(rutaResguardo(modelo_), rutaResguardo(r))) return {};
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
    // Checked once, as every start does, which keeps the record of its page 1.
    QCOMPARE(int(Database::reparar(modelo_, kClave, {mon::tablaHistoria(2)}, false).estado), int(Reparacion::Estado::Sano));
    QVERIFY(QFile::exists(rutaResguardo(modelo_)));
    paginas_ = int(QFileInfo(modelo_).size() / 4096);
    QVERIFY(paginas_ > 300);
  }

  void danos_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("page 1") << "pagina1";
    QTest::newRow("page 1 with its salt") << "pagina1entera";
    QTest::newRow("page 1 with its salt, bits of a leaf flipped") << "pagina1hoja";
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
      QVERIFY(escribir(r, 0, basura(4096)));  // the salt kept beside the file checks the other pages
    } else if (caso == "pagina1hoja") {
      // Without its check the garbled leaf would decode into made-up values.
      const int p = paginaDe(QStringLiteral("SELECT count(*), sum(P2) FROM Historia NOT INDEXED"),
                             QStringLiteral("SELECT count(*) FROM Historia INDEXED BY Historia_Fecha WHERE Fecha > ''"));
      QVERIFY(p > 0);
      QByteArray hoja = leer(r).mid(qint64(p - 1) * 4096, 4096);
      for (int o : {300, 1700, 3100}) hoja[o] = char(hoja[o] ^ 0x04);
      QVERIFY(escribir(r, qint64(p - 1) * 4096, hoja));
      esperadas = alcanzables(r);
      QVERIFY(esperadas < kFilas);
      QVERIFY(escribir(r, 0, basura(4096)));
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

  // What no page of can be checked is never rebuilt: a wrong key, another installation's file
  // with a page that happens to decode under this key, page 1 lost with its salt and nothing
  // kept of it (a garbled leaf would otherwise come back as rows), a plain file. Each is left
  // byte for byte, with no copy beside it.
  void loQueNoSeCompruebaNoSeToca_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("estado");
    QTest::newRow("wrong key") << "clave" << int(Reparacion::Estado::Ilegible);
    QTest::newRow("another installation") << "ajeno" << int(Reparacion::Estado::Ilegible);
    QTest::newRow("salt lost, garbled leaf") << "sinsal" << int(Reparacion::Estado::SinComprobar);
    QTest::newRow("plain file") << "plano" << int(Reparacion::Estado::NoCifrado);
  }

  void loQueNoSeCompruebaNoSeToca() {
    QFETCH(QString, caso);
    QFETCH(int, estado);
    const QString r = ruta(QStringLiteral("NoTocar-%1.dat").arg(caso));
    QFile::remove(r);
    QString clave = kClave;
    if (caso == "clave") {
      QVERIFY(QFile::copy(modelo_, r));
      clave = QStringLiteral("otra");
    } else if (caso == "ajeno") {
      auto db = Database::crear(r, QStringLiteral("otra"), {mon::tablaHistoria(2)}, nullptr);
      QVERIFY(db && db->comenzar());
      for (int i = 1; i <= 2000; ++i) QVERIFY(db->agregar("Historia", {{0, QString::number(i)}, {1, i}}));
      QVERIFY(db->confirmar());
      db.reset();
      // An empty leaf under this key whose check fails, as one random page in millions would be.
      Cifra c(r);
      c.abrir(5);
      QByteArray hoja(4096, '\0');
      hoja[0] = 13;
      QVERIFY(c.cerrar(5, hoja));
      QVERIFY(escribir(r, 4 * 4096 + 4096 - 20, QByteArray(4, '\x01')));
    } else if (caso == "sinsal") {
      QVERIFY(QFile::copy(modelo_, r));
      QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
      for (qint64 o : {qint64(paginas_ / 2) * 4096 + 300, qint64(paginas_ / 2) * 4096 + 1700, qint64(paginas_ / 2) * 4096 + 3100})
        QVERIFY(escribir(r, o, QByteArray(1, char(leer(r).at(o) ^ 0x04))));
      QVERIFY(escribir(r, 0, QByteArray(4096, '\0')));
    } else {
      QVERIFY(Database::crear(r, QString(), {mon::tablaHistoria(1)}, nullptr));
    }
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray antes = leer(r);
    const Reparacion rep = Database::reparar(r, clave, {mon::tablaHistoria(2)}, true);
    QCOMPARE(int(rep.estado), estado);
    QCOMPARE(leer(r), antes);
    QCOMPARE(QDir(dir_.path()).entryList({QFileInfo(r).fileName() + ".*"}), QStringList());
  }

  // Damage of every kind that leaves rows readable, on files with two tables of one shape:
  // after the repair every row in a table is that table's own row with its own row id, whole;
  // every other readable row is in the table of rows set aside and the repair says so; rows
  // deleted before the damage are nowhere; and nothing the file holds was run.
  void danosSinFilasInventadas_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("todasEnSuTabla");
    QTest::newRow("page 1 zeroed") << "pagina1ceros" << true;
    QTest::newRow("page 1 garbled") << "pagina1basura" << true;
    QTest::newRow("bit flips on page 1") << "pagina1bits" << true;
    QTest::newRow("empty table list") << "listavacia" << false;
    QTest::newRow("roots pointing at each other") << "cruzados" << true;
    QTest::newRow("free-list pages") << "libres" << true;
    QTest::newRow("overflow chain into another table's leaf") << "desbordeajeno" << false;
    QTest::newRow("interior pointer into another table's leaf") << "hijoajeno" << false;
    QTest::newRow("free list naming a live leaf") << "libreviva" << false;
    QTest::newRow("earlier build's schema") << "anterior" << true;
    QTest::newRow("injected schema text") << "inyectado" << true;
    QTest::newRow("injected schema text, no layout") << "inyectadosinforma" << false;
    QTest::newRow("alarms file, page 1 zeroed") << "alarmas" << true;
    QTest::newRow("column added later with a default") << "columnaagregada" << true;
  }

  void danosSinFilasInventadas() {
    QFETCH(QString, caso);
    QFETCH(bool, todasEnSuTabla);
    const QString r = ruta(caso + QStringLiteral(".dat"));
    QFile::remove(r);
    QVector<Tabla> tablas{mon::tablaProcesos("Tunel1"), mon::tablaProcesos("Tunel2"), mon::tablaTarjas("Tarjas"),
                          mon::tablaTarjas("Puchos")};
    QVector<int> cuantas{250, 250, 1000, 1000};
    if (caso == "alarmas") {
      tablas = {mon::tablaAlarmas("Alarmas"), mon::tablaAlarmas("Eventos")};
      tablas[0].raiz = 2;
      tablas[1].raiz = 3;
      cuantas = {1500, 1500};
    }
    // Deleted as the program deletes, or as the standard shell does (the free list keeps them).
    const QSet<QString> borradas = llenar(r, tablas, cuantas, caso != "libres" && caso != "libreviva");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(int(Database::reparar(r, kClave, tablas, false).estado), int(Reparacion::Estado::Sano));
    const QString ajeno = ruta(caso + QStringLiteral("-ajeno.dat"));
    QString mezclada;
    auto raiz = [&](const QString& t) { return filaDe(r, "SELECT rootpage FROM sqlite_master WHERE name = ?", {t}).toUInt(); };
    auto danarPagina = [&](quint32 p) { QVERIFY(escribir(r, qint64(p - 1) * 4096 + 200, basura(3000))); };
    auto cambiarEsquema = [&](const QString& sql) {
      auto db = Database::abrir(r, kClave, nullptr);
      QVERIFY(db);
      QVERIFY(db->ejecutar("PRAGMA writable_schema = ON"));
      QVERIFY(db->ejecutar(sql));
    };
    if (caso == "pagina1ceros" || caso == "alarmas") {
      QVERIFY(escribir(r, 0, QByteArray(4096, '\0')));
    } else if (caso == "pagina1basura") {
      QVERIFY(escribir(r, 100, basura(3900)));
    } else if (caso == "pagina1bits") {
      QByteArray p = leer(r).left(4096);
      for (int o : {150, 977, 1803, 2650, 3999}) p[o] = char(p[o] ^ (1 << (o % 8)));
      QVERIFY(escribir(r, 0, p));
    } else if (caso == "listavacia") {
      cambiarEsquema("DELETE FROM sqlite_master");
    } else if (caso == "cruzados") {
      // Each root's right-most child pointer names the other root; both pages still check out.
      const quint32 a = raiz("Tunel1"), b = raiz("Tarjas");
      Cifra c(r);
      QByteArray pa = c.abrir(a), pb = c.abrir(b);
      QCOMPARE(int(pa[0]), 5);
      QCOMPARE(int(pb[0]), 5);
      qToBigEndian(b, pa.data() + 8);
      qToBigEndian(a, pb.data() + 8);
      QVERIFY(c.cerrar(a, pa) && c.cerrar(b, pb));
    } else if (caso == "desbordeajeno" || caso == "hijoajeno") {
      // A pointer of Tunel1's tree (its root's first child, or a cell's overflow chain) names a
      // leaf of Tunel2, of the same shape, or of Tarjas, in pages that still check out.
      Cifra c(r);
      const quint32 hojaTarjas = hijo(c, raiz(caso == "hijoajeno" ? "Tunel2" : "Tarjas"), 0);
      const quint32 a = raiz("Tunel1");
      if (caso == "hijoajeno") {
        QByteArray pa = c.abrir(a);
        QCOMPARE(int(pa[0]), 5);
        qToBigEndian(hojaTarjas, pa.data() + qFromBigEndian<quint16>(pa.constData() + 12));
        QVERIFY(c.cerrar(a, pa));
      } else {
        bool hecho = false;
        for (int k = 0; k < 40 && !hecho; ++k) {
          const quint32 h = hijo(c, a, k);
          QByteArray ph = c.abrir(h);
          if (ph[0] != 13) continue;
          for (int i = 0; i < qFromBigEndian<quint16>(ph.constData() + 3) && !hecho; ++i) {
            const int en = qFromBigEndian<quint16>(ph.constData() + 8 + 2 * i);
            qint64 largo = 0, rowid = 0;
            const int k1 = varintEn(ph, en, &largo), k2 = varintEn(ph, en + k1, &rowid);
            const qint64 u = 4096 - 48, m = (u - 12) * 32 / 255 - 23, kk = m + (largo - m) % (u - 4);
            if (largo <= u - 35) continue;
            qToBigEndian(hojaTarjas, ph.data() + en + k1 + k2 + (kk <= u - 35 ? kk : m));
            hecho = c.cerrar(h, ph);
            mezclada = QStringLiteral("Tunel1-%1").arg(rowid);
          }
        }
        QVERIFY(hecho);
      }
    } else if (caso == "libreviva") {
      // An old free-list trunk page that also names a live leaf of Tarjas.
      Cifra c(r);
      const quint32 hojaTarjas = hijo(c, raiz("Tarjas"), 1);
      const int paginas = int(QFileInfo(r).size() / 4096);
      bool hecho = false;
      for (int p = 2; p <= paginas && !hecho; ++p) {
        QByteArray t = c.abrir(quint32(p));
        const quint32 siguiente = qFromBigEndian<quint32>(t.constData()), n = qFromBigEndian<quint32>(t.constData() + 4);
        if (siguiente != 0 || n < 1 || n > 1000) continue;
        bool hojas = true;
        for (quint32 i = 0; i < n; ++i) {
          const quint32 x = qFromBigEndian<quint32>(t.constData() + 8 + 4 * i);
          hojas = hojas && x >= 2 && x <= quint32(paginas);
        }
        if (!hojas) continue;
        qToBigEndian(n + 1, t.data() + 4);
        qToBigEndian(hojaTarjas, t.data() + 8 + 4 * n);
        hecho = c.cerrar(quint32(p), t);
      }
      QVERIFY(hecho);
    } else if (caso == "columnaagregada") {
      // Rows written before the column was added hold no value for it: the engine reads its default.
      {
        auto db = Database::abrir(r, kClave, nullptr);
        QVERIFY(db);
        for (const char* sql : {"CREATE TABLE Extra (a INTEGER)", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < 300) INSERT INTO Extra SELECT i FROM n",
                                "ALTER TABLE Extra ADD COLUMN b TEXT DEFAULT 'previa'", "INSERT INTO Extra VALUES (301, 'nueva')"})
          QVERIFY2(db->ejecutar(sql), sql);
      }
      danarPagina(raiz("Tarjas"));
    } else if (caso == "libres") {
      danarPagina(raiz("Tarjas"));  // the table with the deleted rows, cut short
    } else if (caso == "anterior") {
      cambiarEsquema("UPDATE sqlite_master SET sql = replace(sql, 'COLLATE NOCASE', 'COLLATE ES')");
      danarPagina(raiz("Tunel1"));
      danarPagina(raiz("Tarjas"));
    } else if (caso.startsWith("inyectado")) {
      cambiarEsquema(QStringLiteral("UPDATE sqlite_master SET sql = sql || '; ATTACH ''%1'' AS z; CREATE TABLE z.t(x); "
                                    "INSERT INTO z.t VALUES (1)' WHERE name = 'Tunel1'").arg(ajeno));
      danarPagina(raiz("Tarjas"));
    }
    if (QTest::currentTestFailed()) return;

    Reparacion rep;
    if (caso == "inyectadosinforma") {
      Error e;
      QVERIFY2(Database::reparar(r, kClave, &e), qPrintable(e.mensaje));
      rep.estado = Reparacion::Estado::Reparado;
    } else {
      rep = Database::reparar(r, kClave, tablas, true);
    }
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Reparado));
    QVERIFY(!QFile::exists(ajeno));

    QSet<QString> vistas;
    qint64 apartadas = 0;
    comprobarFilas(r, tablas, borradas, &vistas, &apartadas, mezclada);
    if (QTest::currentTestFailed()) return;
    qint64 total = 0;
    for (int n : cuantas) total += n;
    QCOMPARE(qint64(vistas.size()), total - borradas.size());  // every readable row, once
    if (todasEnSuTabla) QCOMPARE(apartadas, qint64(0));
    else QVERIFY(apartadas > 0);
    if (caso != "inyectadosinforma") {
      QCOMPARE(rep.filasSinTabla, apartadas);
      const qint64 ajenas = caso == "columnaagregada" ? 301 : 0;  // Extra's, not checked row by row
      QCOMPARE(rep.filasConservadas + rep.filasSinTabla, qint64(vistas.size()) + ajenas);
      QCOMPARE(rep.tablaSinTabla, apartadas ? QStringLiteral("Recuperadas") : QString());
      QVERIFY2(rep.faltantes.isEmpty(), qPrintable(rep.faltantes.join(", ")));  // every table is back
    }
    if (caso == "columnaagregada")
      QCOMPARE(filaDe(r, "SELECT group_concat(x) FROM (SELECT ifnull(b, 'NULL') || count(*) AS x FROM Extra GROUP BY b ORDER BY b)", {}),
               QVariant("nueva1,previa300"));
  }

  // Tables of the file the program does not define, one without row ids and one with indexes
  // (on a column, on an expression, partial): the repair still rebuilds the program's table and
  // the plain one, and builds no index from the file's text.
  void tablasAjenasNoDetienenLaReparacion() {
    const QString r = ruta(QStringLiteral("Ajenas.dat"));
    QFile::remove(r);
    {
      auto db = Database::crear(r, kClave, {mon::tablaTarjas("Tarjas")}, nullptr);
      QVERIFY(db);
      for (const char* sql : {"CREATE TABLE Ajena (k INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID",
                              "CREATE TABLE Libre (a INTEGER)", "CREATE INDEX ix ON Libre (abs(a))",
                              "CREATE INDEX iy ON Libre (a)", "CREATE INDEX iz ON Libre (a) WHERE a < 0",
                              "INSERT INTO Ajena VALUES (1, 'x')", "INSERT INTO Libre VALUES (-4)"})
        QVERIFY2(db->ejecutar(sql), sql);
      QVERIFY(db->comenzar());
      for (int i = 1; i <= 1000; ++i) QVERIFY(db->agregar("Tarjas", {{0, QString("T-%1").arg(i)}}));
      QVERIFY(db->confirmar());
    }
    const quint32 raiz = filaDe(r, "SELECT rootpage FROM sqlite_master WHERE name = 'Tarjas'", {}).toUInt();
    QVERIFY(escribir(r, qint64(raiz - 1) * 4096 + 200, basura(64)));
    const Reparacion rep = Database::reparar(r, kClave, {mon::tablaTarjas("Tarjas")}, true);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Reparado));
    QVERIFY(filaDe(r, "SELECT count(*) FROM Tarjas", {}).toInt() > 0);
    QCOMPARE(filaDe(r, "SELECT count(*) FROM Libre WHERE a = -4", {}).toInt(), 1);
    QCOMPARE(filaDe(r, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('Ajena', 'ix', 'iy', 'iz')", {}),
             QVariant());
  }

  // Another tunnel's file with fewer probes lacks columns: said when it is sound; when it is
  // damaged it is rebuilt with the layout the program needs and its rows are set aside whole.
  void formaDistintaSeInforma_data() {
    QTest::addColumn<qint64>("desde");
    QTest::newRow("root page damaged") << qint64(4096 + 100);
    QTest::newRow("page 1 lost") << qint64(100);
  }

  void formaDistintaSeInforma() {
    QFETCH(qint64, desde);
    const QString r = copia(QStringLiteral("Otro.dat"));
    const Reparacion sano = Database::reparar(r, kClave, {mon::tablaHistoria(4)}, false);
    QCOMPARE(int(sano.estado), int(Reparacion::Estado::Sano));
    QCOMPARE(sano.faltantes, (QStringList{"Historia.P3", "Historia.P4"}));

    QVERIFY(escribir(r, desde, QByteArray(3900, '\x55')));
    const Reparacion rota = Database::reparar(r, kClave, {mon::tablaHistoria(4)}, true);
    QCOMPARE(int(rota.estado), int(Reparacion::Estado::Reparado));
    QVERIFY(rota.faltantes.isEmpty());
    QCOMPARE(rota.filasConservadas, qint64(0));
    QCOMPARE(rota.filasSinTabla, qint64(kFilas));
    QCOMPARE(rota.tablaSinTabla, QStringLiteral("Recuperadas"));
    auto db = Database::abrir(r, kClave, nullptr);
    QVERIFY(db);
    QCOMPARE(db->columnas("Historia"), (QStringList{"Fecha", "P1", "P2", "P3", "P4"}));
    auto rs = db->consultar("SELECT count(*), min(Fila), max(Fila), sum(C3) FROM Recuperadas");
    QCOMPARE(rs->filas()[0][0].toLongLong(), qint64(kFilas));
    QCOMPARE(rs->filas()[0][1].toLongLong(), qint64(1));
    QCOMPARE(rs->filas()[0][2].toLongLong(), qint64(kFilas));
    QCOMPARE(rs->filas()[0][3].toLongLong(), -qint64(kFilas) * (kFilas + 1) / 2);
  }

  // A leaf copied over another page of the file, its table cut short elsewhere: the copy's
  // rows find their row ids taken and are set aside; the rows that have them stay as they are.
  void numeroDeFilaTomadoNoSePisa() {
    const QString r = ruta(QStringLiteral("Copia.dat"));
    QVERIFY(historiaPlana(r, 3000));
    const QByteArray todo = leer(r);
    const QByteArray raiz = todo.mid(4096, 4096);
    QCOMPARE(int(raiz[0]), 5);
    auto hijo = [&](int celda) { return qFromBigEndian<quint32>(raiz.constData() + qFromBigEndian<quint16>(raiz.constData() + 12 + 2 * celda)); };
    const quint32 perdida = hijo(0), copiada = hijo(1);
    const QByteArray hoja = todo.mid(qint64(copiada - 1) * 4096, 4096);
    const int filasCopiadas = qFromBigEndian<quint16>(hoja.constData() + 3);
    const int filasPerdidas = qFromBigEndian<quint16>(todo.constData() + qint64(perdida - 1) * 4096 + 3);
    QVERIFY(escribir(r, qint64(perdida - 1) * 4096, QByteArray(4096, '\0')));
    QVERIFY(escribir(r, 2 * 4096, hoja));  // over the index's page
    const Reparacion rep = Database::reparar(r, QString(), {mon::tablaHistoria(1)}, true);
    QCOMPARE(int(rep.estado), int(Reparacion::Estado::Reparado));
    QCOMPARE(rep.filasConservadas, qint64(3000 - filasPerdidas));
    QCOMPARE(rep.filasSinTabla, qint64(filasCopiadas));
    auto db = Database::abrir(r, QString(), nullptr);
    QVERIFY(db);
    auto rs = db->consultar("SELECT count(*) FROM Historia WHERE Fecha = CAST(rowid AS TEXT) AND P1 = rowid");
    QCOMPARE(rs->filas()[0][0].toLongLong(), qint64(3000 - filasPerdidas));
    rs = db->consultar("SELECT count(*) FROM Recuperadas JOIN Historia ON Historia.rowid = Fila AND C1 = Fecha AND C2 = P1");
    QCOMPARE(rs->filas()[0][0].toLongLong(), qint64(filasCopiadas));
  }

  // A plain file whose interior page names a cell at its very end: the child pointer there would
  // be read past the page. The page is refused, and the rows under it are still found.
  void celdaAlFinalDeLaPagina() {
    const QString r = ruta(QStringLiteral("Plano.dat"));
    QVERIFY(historiaPlana(r, 3000));
    QByteArray raiz = leer(r).mid(4096, 4096);
    QCOMPARE(int(raiz[0]), 5);
    qToBigEndian(quint16(4094), raiz.data() + 12);  // the first cell pointer
    QVERIFY(escribir(r, 4096, raiz));
    Error e;
    QVERIFY2(Database::reparar(r, QString(), &e), qPrintable(e.mensaje));
    auto db = Database::abrir(r, QString(), nullptr);
    QVERIFY(db);
    auto rs = db->consultar("SELECT count(*), sum(P1) FROM Historia", {}, &e);
    QVERIFY2(rs, qPrintable(e.mensaje + e.motor));
    QCOMPARE(rs->filas()[0][1].toLongLong(), qint64(3000) * 3001 / 2);
  }
};

QTEST_MAIN(TestReparacion)
#include "test_reparacion.moc"
