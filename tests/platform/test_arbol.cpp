// The tree walker on small plain files whose pointers are rewritten in place: which pages the
// trees, overflow chains and the free list claim, and which rows the walks vouch for.
#include <QHash>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "platform/arbol.h"
#include "platform/database.h"
#include "support/paginacifrada.h"

using namespace plat::db;

namespace {

constexpr int kFilas = 700;
constexpr int kPagina = 4096;
constexpr qint64 kLarga = 333;  // the row whose note needs two overflow pages
const QString kTablas[2] = {QStringLiteral("A"), QStringLiteral("B")};

Tabla tabla(const QString& nombre) {
  return {nombre,
          {{QStringLiteral("Nombre"), Tipo::Texto, 20}, {QStringLiteral("N"), Tipo::Entero}, {QStringLiteral("Nota"), Tipo::Memo}}};
}

// A row's values follow from its table and row id. Its note is a short text, or in A and B long
// enough for one overflow page (every 97th row) or two; it differs at every position, so a chain
// that reads a page twice or another page's bytes makes a value that is not the row's own.
QVector<QVariant> valores(const QString& t, qint64 id) {
  const int largo = t == "C" ? 8 : id == kLarga ? 9000 : id % 97 == 5 ? 4500 : 8;
  QString nota;
  for (int k = 0; nota.size() < largo; ++k) nota += QStringLiteral("%1%2:%3,").arg(t).arg(id).arg(k);
  nota.truncate(largo);
  return {QStringLiteral("%1-%2").arg(t).arg(id), qlonglong(id), nota};
}

QByteArray leerPagina(const QString& r, quint32 n) { return prueba::leerArchivo(r).mid(qint64(n - 1) * kPagina, kPagina); }
bool guardar(const QString& r, quint32 n, const QByteArray& p) { return prueba::escribirEn(r, qint64(n - 1) * kPagina, p); }
quint32 be32En(const QByteArray& p, int en) { return qFromBigEndian<quint32>(p.constData() + en); }
// Where an interior page keeps the child pointer of its cell i.
int hijoEn(const QByteArray& p, int i) { return qFromBigEndian<quint16>(p.constData() + 12 + 2 * i); }

// What the walks of both tables handed on, claims learnt first as the damaged-file reader does.
struct Lectura {
  bool completa[2] = {false, false};
  QVector<quint8> reclamos;
  int ausentes = 0;
  qint64 rotas = 0;
  QHash<quint32, int> entregas;     // times each leaf was handed on
  QHash<quint32, bool> inciertas;   // handed on as lying under a page claimed twice
  QHash<quint32, int> celdasDe;     // cells each leaf yielded
  QMap<qint64, QVector<QVariant>> ciertas[2];  // rows vouched for, per table
  int repetidas = 0;                // rows vouched for twice
};

Lectura recorrerAmbas(const QString& r, const quint32 raiz[2]) {
  Lectura l;
  Arbol a(r, {}, {});
  QByteArray b;
  if (const unsigned char* p1 = a.f.pagina(1, b)) a.marcarListaLibre(p1);
  for (const auto& [n, quien] : QVector<std::pair<quint32, qint32>>{{1, kEsquema}, {raiz[0], 0}, {raiz[1], 1}}) {
    a.reclamar(n);
    a.dueno[n] = quien;
  }
  a.mapear({1, raiz[0], raiz[1]});
  for (int t = 0; t < 2; ++t)
    l.completa[t] = a.recorrer(raiz[t], t, [&](quint32 n, const unsigned char* hoja, bool incierta) {
      ++l.entregas[n];
      l.inciertas[n] = incierta;
      a.celdas(n, hoja, [&](qint64 rowid, const QVector<QVariant>& v, bool dudosa) {
        ++l.celdasDe[n];
        if (!incierta && !dudosa) {
          if (l.ciertas[t].contains(rowid)) ++l.repetidas;
          l.ciertas[t][rowid] = v;
        }
        return true;
      });
    });
  l.reclamos = a.reclamos;
  l.ausentes = a.ausentes;
  l.rotas = a.rotas;
  return l;
}

}  // namespace

class TestArbol : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString modelo_;
  int paginas_ = 0;
  quint32 raiz_[2] = {0, 0};
  QVector<quint32> hojas_[2];           // each table's leaves, in key order
  QHash<quint32, QVector<qint64>> filasDe_;  // row ids on each leaf
  quint32 tronco_ = 0;                  // the free list's trunk page
  quint32 libre_ = 0;                   // a leaf of the dropped table on the free list
  // A's first row with one overflow page and the row with two: leaf, where the cell's overflow
  // pointer is, first overflow page.
  quint32 hojaGrande_ = 0, desbordeGrande_ = 0, desbordeLarga_ = 0;
  int punteroGrande_ = 0;
  qint64 idGrande_ = 0;

  quint32 pagina(const QString& simbolo) const {
    if (simbolo == "T") return tronco_;
    if (simbolo == "P1") return 1;
    if (simbolo == "F") return libre_;
    if (simbolo == "rA" || simbolo == "rB") return raiz_[simbolo == "rB"];
    if (simbolo == "OG") return desbordeGrande_;
    if (simbolo == "OL") return desbordeLarga_;
    return hojas_[simbolo[0] == 'B'][simbolo.mid(1).toInt()];  // "A0", "B1"...
  }

  // The rows (table, id) a name stands for: a leaf's, a table's, or one of A's long rows.
  QVector<std::pair<int, qint64>> filas(const QString& simbolo) const {
    QVector<std::pair<int, qint64>> r;
    if (simbolo == "A.grande") return {{0, idGrande_}};
    if (simbolo == "A.larga") return {{0, kLarga}};
    if (simbolo == "B.todas") {
      for (qint64 id = 1; id <= kFilas; ++id) r.push_back({1, id});
      return r;
    }
    for (qint64 id : filasDe_.value(pagina(simbolo))) r.push_back({simbolo[0] == 'B', id});
    return r;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    modelo_ = dir_.filePath(QStringLiteral("Modelo.dat"));
    Error e;
    {
      auto db = Database::crear(modelo_, QString(), {tabla("A"), tabla("B"), tabla("C")}, &e);
      QVERIFY2(db, qPrintable(e.mensaje));
      QVERIFY(db->comenzar(&e));
      for (const QString& t : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        for (qint64 id = 1; id <= (t == "C" ? 300 : kFilas); ++id) {
          const QVector<QVariant> v = valores(t, id);
          QVERIFY2(db->agregar(t, {{0, v[0]}, {1, v[1]}, {2, v[2]}}, &e), qPrintable(e.mensaje));
        }
      QVERIFY(db->confirmar(&e));
      for (int t = 0; t < 2; ++t)
        raiz_[t] = db->consultar("SELECT rootpage FROM sqlite_master WHERE name = ?", {kTablas[t]})->filas()[0][0].toUInt();
      // Its pages make the free list, its leaves still holding its rows as the standard shell leaves them.
      QVERIFY(db->ejecutar("PRAGMA secure_delete = OFF", {}, &e));
      QVERIFY(db->ejecutar("DROP TABLE C", {}, &e));
    }
    const QByteArray todo = prueba::leerArchivo(modelo_);
    QCOMPARE(todo.size() % kPagina, 0);
    paginas_ = int(todo.size() / kPagina);
    tronco_ = be32En(todo, 32);
    QVERIFY(tronco_ > 1);
    const QByteArray t = leerPagina(modelo_, tronco_);
    for (quint32 i = 0; i < be32En(t, 4) && !libre_; ++i) {
      const QByteArray borrada = leerPagina(modelo_, be32En(t, 8 + 4 * int(i)));
      if (borrada[0] != 13) continue;
      libre_ = be32En(t, 8 + 4 * int(i));
      filasDe_[libre_].resize(qFromBigEndian<quint16>(borrada.constData() + 3));  // C's rows, not A's or B's
    }
    QVERIFY(libre_ && !filasDe_[libre_].isEmpty());

    for (int t = 0; t < 2; ++t) {
      const QByteArray r = leerPagina(modelo_, raiz_[t]);
      QCOMPARE(int(r[0]), 5);
      const int celdas = qFromBigEndian<quint16>(r.constData() + 3);
      for (int i = 0; i < celdas; ++i) hojas_[t] << be32En(r, hijoEn(r, i));
      hojas_[t] << be32En(r, 8);
      QVERIFY(hojas_[t].size() >= 4);
      for (quint32 h : std::as_const(hojas_[t])) {
        const QByteArray p = leerPagina(modelo_, h);
        QCOMPARE(int(p[0]), 13);
        const auto* s = reinterpret_cast<const unsigned char*>(p.constData());
        for (int i = 0; i < qFromBigEndian<quint16>(p.constData() + 3); ++i) {
          Celda c;
          QVERIFY(celdaEn(s, 0, kPagina, quint32(i), quint32(paginas_), c));
          filasDe_[h] << c.rowid;
          if (t == 1 || !c.desborde) continue;
          if (c.rowid == kLarga) {
            desbordeLarga_ = c.desborde;
          } else if (!idGrande_) {
            hojaGrande_ = h, desbordeGrande_ = c.desborde, idGrande_ = c.rowid;
            punteroGrande_ = int(c.carga - s + c.local);
          }
        }
      }
    }
    QVERIFY(idGrande_ && desbordeLarga_);
    QVERIFY(be32En(leerPagina(modelo_, desbordeLarga_), 0) > 1);  // a chain of two pages
  }

  // Each row damages a copy of the model and says: which table walks end complete, the claims
  // on one page (`objetivo`) and how that page is handed on ("no": not at all; "dudosa": once,
  // as lying under a page claimed twice, its cells still read; "cierta"), pointers naming no page
  // of the file (`ausentes`), cells that could not be read whole (`rotas`), and the rows no
  // longer vouched for (`perdidas`). Every other row of both tables must come out once,
  // vouched for, with its own values; no page is claimed twice but `objetivo` when it says so.
  // Pages: rA, rB the roots; A0, B1... the leaves in key order; P1 page 1; T the free list's
  // trunk and F a leaf of the dropped table on it; OG, OL the first overflow page of A's row with
  // one (A.grande) and of its row with two (A.larga).
  void reclamosYRecorrido_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("completas");
    QTest::addColumn<QString>("objetivo");
    QTest::addColumn<int>("reclamos");
    QTest::addColumn<QString>("entrega");
    QTest::addColumn<int>("ausentes");
    QTest::addColumn<int>("rotas");
    QTest::addColumn<QStringList>("perdidas");
    QTest::newRow("sound file") << "sana" << "AB" << "T" << 1 << "no" << 0 << 0 << QStringList{};
    QTest::newRow("sound file, a leaf of A") << "sana" << "AB" << "A0" << 1 << "cierta" << 0 << 0 << QStringList{};
    QTest::newRow("interior pointer of A names a leaf of B")
        << "hijoajeno" << "" << "B0" << 2 << "dudosa" << 0 << 0 << QStringList{"A0", "B0"};
    QTest::newRow("interior pointer of A names a free leaf")
        << "hijolibre" << "B" << "F" << 2 << "dudosa" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("interior pointer of A names B's root") << "hijoraiz" << "B" << "rB" << 1 << "no" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("A names one of its leaves twice") << "hojadoble" << "B" << "A1" << 2 << "dudosa" << 0 << 0 << QStringList{"A0", "A1"};
    QTest::newRow("overflow pointer of A names a leaf of B")
        << "desbordeajeno" << "A" << "B0" << 2 << "dudosa" << 0 << 0 << QStringList{"A.grande", "B0"};
    // Not a pointer into another tree's root, which a tree may name: B's leaves are under it.
    QTest::newRow("overflow pointer of A names B's root")
        << "desborderaiz" << "AB" << "rB" << 2 << "no" << 0 << 0 << QStringList{"A.grande", "B.todas"};
    QTest::newRow("overflow chain names itself") << "desbordeciclo" << "AB" << "OL" << 2 << "no" << 0 << 0 << QStringList{"A.larga"};
    QTest::newRow("overflow pointer past the end") << "desbordefuera" << "AB" << "OG" << 0 << "no" << 0 << 1 << QStringList{"A.grande"};
    QTest::newRow("free list names a live leaf") << "librevivo" << "A" << "B1" << 2 << "dudosa" << 0 << 0 << QStringList{"B1"};
    QTest::newRow("root names itself") << "raizpropia" << "B" << "rA" << 1 << "no" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("interior page names itself") << "interiorpropio" << "B" << "A0" << 2 << "no" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("interior page names its parent") << "interiorpadre" << "B" << "rA" << 1 << "no" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("pointer past the end") << "fuera" << "B" << "A0" << 0 << "no" << 1 << 0 << QStringList{"A0"};
    QTest::newRow("pointer to page 0") << "cero" << "B" << "A0" << 0 << "no" << 1 << 0 << QStringList{"A0"};
    QTest::newRow("pointer to page 1") << "uno" << "B" << "P1" << 1 << "no" << 0 << 0 << QStringList{"A0"};
    QTest::newRow("leaf with a garbage page type") << "tipobasura" << "B" << "A1" << 1 << "no" << 0 << 0 << QStringList{"A1"};
    QTest::newRow("leaf zeroed") << "hojaceros" << "B" << "A1" << 1 << "no" << 0 << 0 << QStringList{"A1"};
  }

  void reclamosYRecorrido() {
    QFETCH(QString, caso);
    QFETCH(QString, completas);
    QFETCH(QString, objetivo);
    QFETCH(int, reclamos);
    QFETCH(QString, entrega);
    QFETCH(int, ausentes);
    QFETCH(int, rotas);
    QFETCH(QStringList, perdidas);

    const QString r = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".dat");
    QFile::remove(r);
    QVERIFY(QFile::copy(modelo_, r));
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    const quint32 rA = raiz_[0];
    // Rewrites a 4-byte page number at `en` of page n.
    auto apuntar = [&](quint32 n, int en, quint32 a) {
      QByteArray p = leerPagina(r, n);
      qToBigEndian(a, p.data() + en);
      QVERIFY(guardar(r, n, p));
    };
    const int primerHijo = hijoEn(leerPagina(r, rA), 0);
    // A0 made an interior page with no cells, naming only its right-most child.
    auto interior = [&](quint32 hijo) {
      QByteArray p(kPagina, '\0');
      p[0] = 5;
      qToBigEndian(hijo, p.data() + 8);
      QVERIFY(guardar(r, pagina("A0"), p));
    };
    if (caso == "hijoajeno") apuntar(rA, primerHijo, pagina("B0"));
    else if (caso == "hijolibre") apuntar(rA, primerHijo, libre_);
    else if (caso == "hijoraiz") apuntar(rA, primerHijo, raiz_[1]);
    else if (caso == "hojadoble") apuntar(rA, primerHijo, pagina("A1"));
    else if (caso == "desbordeajeno") apuntar(hojaGrande_, punteroGrande_, pagina("B0"));
    else if (caso == "desborderaiz") apuntar(hojaGrande_, punteroGrande_, raiz_[1]);
    else if (caso == "desbordeciclo") apuntar(desbordeLarga_, 0, desbordeLarga_);
    else if (caso == "desbordefuera") apuntar(hojaGrande_, punteroGrande_, quint32(paginas_ + 3));
    else if (caso == "raizpropia") apuntar(rA, primerHijo, rA);
    else if (caso == "interiorpropio") interior(pagina("A0"));
    else if (caso == "interiorpadre") interior(rA);
    else if (caso == "fuera") apuntar(rA, primerHijo, quint32(paginas_ + 3));
    else if (caso == "cero") apuntar(rA, primerHijo, 0);
    else if (caso == "uno") apuntar(rA, primerHijo, 1);
    else if (caso == "tipobasura") QVERIFY(prueba::escribirEn(r, qint64(pagina("A1") - 1) * kPagina, QByteArray(1, '\x42')));
    else if (caso == "hojaceros") QVERIFY(guardar(r, pagina("A1"), QByteArray(kPagina, '\0')));
    else if (caso == "librevivo") {
      const quint32 n = be32En(leerPagina(r, tronco_), 4);
      apuntar(tronco_, 4, n + 1);
      apuntar(tronco_, 8 + 4 * int(n), pagina("B1"));
    }
    if (QTest::currentTestFailed()) return;

    const Lectura l = recorrerAmbas(r, raiz_);
    QCOMPARE(QString(l.completa[0] ? "A" : "") + (l.completa[1] ? "B" : ""), completas);
    QCOMPARE(l.ausentes, ausentes);
    QCOMPARE(l.rotas, qint64(rotas));

    const quint32 o = pagina(objetivo);
    QCOMPARE(int(l.reclamos[o]), reclamos);
    for (int n = 1; n <= paginas_; ++n)
      QVERIFY2(l.reclamos[n] < 2 || quint32(n) == o, qPrintable(QStringLiteral("page %1 claimed twice").arg(n)));
    const QString dada = !l.entregas.contains(o) ? "no" : l.inciertas[o] ? "dudosa" : "cierta";
    QCOMPARE(dada, entrega);
    if (entrega == "dudosa") QCOMPARE(l.celdasDe[o], int(filasDe_[o].size()));  // still read, vouched for by none
    for (auto it = l.entregas.cbegin(); it != l.entregas.cend(); ++it) {
      QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("leaf %1 handed on %2 times").arg(it.key()).arg(it.value())));
      QVERIFY(l.inciertas[it.key()] || l.reclamos[it.key()] == 1);
    }

    QCOMPARE(l.repetidas, 0);
    QSet<std::pair<int, qint64>> sinAval;
    for (const QString& p : perdidas)
      for (const auto& f : filas(p)) sinAval.insert(f);
    for (int t = 0; t < 2; ++t) {
      for (auto it = l.ciertas[t].cbegin(); it != l.ciertas[t].cend(); ++it) {
        QVERIFY2(!sinAval.contains({t, it.key()}), qPrintable(QStringLiteral("%1-%2 vouched for").arg(kTablas[t]).arg(it.key())));
        QCOMPARE(it.value(), valores(kTablas[t], it.key()));
      }
      int esperadas = kFilas;
      for (const auto& f : std::as_const(sinAval)) esperadas -= f.first == t;
      QCOMPARE(int(l.ciertas[t].size()), esperadas);
    }
  }
};

QTEST_MAIN(TestArbol)
#include "test_arbol.moc"
