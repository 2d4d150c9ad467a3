// Where the reader of a damaged file puts each row it reads: in its own table with its own row id
// when that is certain, else set aside with where it was found; never in another table of the
// same shape. Checked on what the destination receives.
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "platform/clave.h"
#include "platform/database.h"
#include "platform/recuperacion.h"
#include "support/paginacifrada.h"

using namespace plat::db;

namespace {

const QString kClave = QStringLiteral("Kxt7519");
// A and B share their shape; C has one column more.
const QStringList kTablas{"A", "B", "C"};
const QVector<int> kFilas{400, 400, 300};

Tabla definicion(int t) {
  Tabla d{kTablas[t], {Campo{QStringLiteral("Nombre"), Tipo::Texto, 80}, Campo{QStringLiteral("Valor"), Tipo::Entero}}};
  if (t == 2) d.campos << Campo{QStringLiteral("Peso"), Tipo::Simple};
  return d;
}

// A row's values follow from its table and row id: a row received anywhere tells whose it is.
QVector<QVariant> valoresDe(int t, qint64 id) {
  QVector<QVariant> v{QStringLiteral("%1-%2-relleno-para-ocupar-varias-hojas").arg(kTablas[t]).arg(id), qlonglong(id)};
  if (t == 2) v << id / 4.0;
  return v;
}

int tablaDe(const QVector<QVariant>& v) { return int(kTablas.indexOf(v.value(0).toString().section('-', 0, 0))); }

QByteArray pagina(const QByteArray& archivo, quint32 n) { return archivo.mid(qint64(n - 1) * 4096, 4096); }

// The destination, recording what it is handed. It says a row id is taken for the ones in
// `tomadas`, and keeps only `admitidas` rows set aside (-1: all).
struct Recibido : DestinoFilas {
  struct Fila {
    int tabla;
    qint64 rowid;
    QVector<QVariant> valores;
  };
  struct Apartada {
    QString donde;
    quint32 pagina;
    qint64 rowid;
    QVector<QVariant> valores;
  };
  QVector<Fila> filas;
  QVector<Apartada> apartadas;
  QSet<std::pair<int, qint64>> tomadas;
  int admitidas = -1;
  bool seNego = false;
  int llamadasDespues = 0;  // after it refused to keep a row

  bool fila(int tabla, qint64 rowid, const QVector<QVariant>& valores) override {
    llamadasDespues += seNego;
    if (tomadas.contains({tabla, rowid})) return false;
    filas.push_back({tabla, rowid, valores});
    return true;
  }
  bool apartada(const QString& donde, quint32 pagina, qint64 rowid, const QVector<QVariant>& valores) override {
    llamadasDespues += seNego;
    if (admitidas == int(apartadas.size())) return !(seNego = true);
    apartadas.push_back({donde, pagina, rowid, valores});
    return true;
  }
};

}  // namespace

class TestRecuperacion : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QMap<QString, QString> modelos_;           // by password: "" plain, kClave encrypted
  QMap<QString, QVector<quint32>> raices_;  // each table's root in that model

  QString ruta(const QString& n) const { return dir_.filePath(n); }

  bool crearModelo(const QString& clave) {
    const QString r = ruta(clave.isEmpty() ? QStringLiteral("plano.dat") : QStringLiteral("cifrado.dat"));
    QVector<Tabla> tablas;
    for (int t = 0; t < kTablas.size(); ++t) tablas << definicion(t);
    auto db = Database::crear(r, clave, tablas, nullptr);
    if (!db || !db->comenzar()) return false;
    for (int t = 0; t < kTablas.size(); ++t)
      for (qint64 id = 1; id <= kFilas[t]; ++id) {
        QVector<std::pair<int, QVariant>> v;
        const QVector<QVariant> valores = valoresDe(t, id);
        for (int c = 0; c < valores.size(); ++c) v.push_back({c, valores[c]});
        if (!db->agregar(kTablas[t], v)) return false;
      }
    if (!db->confirmar()) return false;
    for (const QString& t : kTablas) {
      auto rs = db->consultar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {t});
      if (!rs || rs->vacio()) return false;
      raices_[clave] << rs->filas()[0][0].toUInt();
    }
    modelos_[clave] = r;
    return true;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(crearModelo(QString()));
    QVERIFY(crearModelo(kClave));
    // Every root an interior page: a lost root leaves its leaves for no tree to reach.
    const QByteArray plano = prueba::leerArchivo(modelos_[QString()]);
    for (quint32 raiz : raices_[QString()]) QCOMPARE(int(pagina(plano, raiz)[0]), 5);
  }

  // `donde`: per table, where its rows must go: "propia" (its own table, with its row id) or the
  // `donde` they are set aside under. A row whose id the destination holds is set aside under
  // its table's name.
  void filas_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("cifrado");
    QTest::addColumn<bool>("ciertas");
    QTest::addColumn<QStringList>("donde");
    QTest::addColumn<QString>("completas");
    const QStringList propias{"propia", "propia", "propia"};
    QTest::newRow("sound file") << "sano" << false << true << propias << "111";
    QTest::newRow("sound file, encrypted") << "sano" << true << true << propias << "111";
    QTest::newRow("rows deleted by the standard shell") << "borradas" << false << true << propias << "111";
    QTest::newRow("page 1 zeroed, roots known") << "pagina1" << false << false << propias << "111";
    QTest::newRow("page 1 zeroed, roots known, encrypted, salt kept") << "pagina1" << true << false << propias << "111";
    QTest::newRow("page 1 zeroed, roots unknown")
        << "pagina1sinraices" << false << false << QStringList{"A, B", "A, B", "C"} << "000";
    QTest::newRow("page 1 zeroed, roots unknown, encrypted")
        << "pagina1sinraices" << true << false << QStringList{"A, B", "A, B", "C"} << "000";
    // A table the file's whole list does not hold has no rows there.
    QTest::newRow("roots unknown, the list said whole") << "pagina1sinraices" << false << true << QStringList{"", "", ""} << "111";
    QTest::newRow("A's root lost, the list whole") << "raizA" << false << true << propias << "011";
    // Set aside under the tables it may belong to: the unfinished ones of its shape.
    QTest::newRow("A's root lost, the list not whole") << "raizA" << false << false << QStringList{"A", "propia", "propia"} << "011";
    QTest::newRow("A's and B's roots lost, the list whole")
        << "raizAB" << true << true << QStringList{"A, B", "A, B", "propia"} << "001";
    // A root two tables claim is neither's: its tree's rows are set aside, and the other's tree,
    // unreached, is the only unfinished one of its shape.
    QTest::newRow("two tables given one root, the list not whole")
        << "unaraiz" << false << false << QStringList{"A", "B", "propia"} << "101";
    QTest::newRow("two tables given one root, the list whole") << "unaraiz" << false << true << QStringList{"A", "propia", "propia"} << "101";
    QTest::newRow("C wider, its rows may be shorter") << "menos" << false << true << propias << "111";
    QTest::newRow("C wider, its rows may not be shorter") << "mas" << false << true << QStringList{"propia", "propia", "C"} << "111";
    QTest::newRow("C wider, its root lost: its rows fit no table") << "masraizC" << false << true << QStringList{"propia", "propia", ""} << "110";
    QTest::newRow("C narrower than its rows") << "angosta" << true << true << QStringList{"propia", "propia", "C"} << "111";
    QTest::newRow("row ids taken in the destination") << "tomadas" << false << true << propias << "111";
    QTest::newRow("row ids taken, A's root lost") << "tomadasraizA" << true << true << propias << "011";
  }

  void filas() {
    QFETCH(QString, caso);
    QFETCH(bool, cifrado);
    QFETCH(bool, ciertas);
    QFETCH(QStringList, donde);
    QFETCH(QString, completas);
    const QString clave = cifrado ? kClave : QString();
    const QString r = ruta(QStringLiteral("%1-%2.dat").arg(caso).arg(cifrado));
    QFile::remove(r);
    QVERIFY(QFile::copy(modelos_[clave], r));
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    const QVector<quint32> raices = raices_[clave];
    const QByteArray sal = cifrado ? prueba::leerArchivo(r).left(16) : QByteArray();
    QVector<TablaDestino> tablas;
    for (int t = 0; t < kTablas.size(); ++t) tablas << TablaDestino{kTablas[t], int(definicion(t).campos.size()), false, raices[t]};
    Recibido destino;
    QSet<std::pair<int, qint64>> borradas;

    auto cero = [&](quint32 n) { QVERIFY(prueba::escribirEn(r, qint64(n - 1) * 4096, QByteArray(4096, '\0'))); };
    if (caso == "borradas") {
      auto db = Database::abrir(r, clave, nullptr);
      QVERIFY(db);
      QVERIFY(db->ejecutar(QStringLiteral("PRAGMA secure_delete = OFF")));
      QVERIFY(db->ejecutar(QStringLiteral("DELETE FROM C WHERE rowid BETWEEN 51 AND 250")));
      for (qint64 id = 51; id <= 250; ++id) borradas.insert({2, id});
    } else if (caso.startsWith("pagina1")) {
      cero(1);
      if (caso == "pagina1sinraices")
        for (TablaDestino& t : tablas) t.raiz = 0;
    } else if (caso == "raizA" || caso == "tomadasraizA") {
      cero(raices[0]);
    } else if (caso == "raizAB") {
      cero(raices[0]);
      cero(raices[1]);
    } else if (caso == "unaraiz") {
      tablas[1].raiz = raices[0];  // as a record older than the file's tables could say
    } else if (caso == "menos") {
      tablas[2] = TablaDestino{"C", 5, true, raices[2]};
    } else if (caso == "mas" || caso == "masraizC") {
      tablas[2].columnas = 5;
      if (caso == "masraizC") cero(raices[2]);
    } else if (caso == "angosta") {
      tablas[2] = TablaDestino{"C", 2, true, raices[2]};
    }
    if (caso.startsWith("tomadas"))
      for (qint64 id : {1, 2, 150, 400}) destino.tomadas.insert({0, id});
    if (QTest::currentTestFailed()) return;
    const QByteArray danado = prueba::leerArchivo(r);

    LectorDanado lector(r, claveMotor(clave), sal);
    QVERIFY(lector.comprobable());
    const EsquemaGuardado esquema = lector.esquema();
    QCOMPARE(esquema.leido, !caso.startsWith("pagina1"));
    if (esquema.leido) {
      QCOMPARE(esquema.tablas.size(), kTablas.size());
      for (int t = 0; t < kTablas.size(); ++t) {
        QCOMPARE(esquema.tablas[t].nombre, kTablas[t]);
        QCOMPARE(esquema.tablas[t].raiz, raices[t]);
      }
    }
    const ResumenLectura l = lector.leer(tablas, destino, ciertas);
    QVERIFY(!l.detenida);
    QCOMPARE(destino.llamadasDespues, 0);
    QString hechas;
    for (bool c : l.completas) hechas += c ? '1' : '0';
    QCOMPARE(hechas, completas);
    QCOMPARE(l.celdasRotas, qint64(0));
    QCOMPARE(l.paginas, int(danado.size() / 4096));

    // Every row once, whole, where this case says; a deleted row nowhere.
    QSet<std::pair<int, qint64>> vistas;
    auto vista = [&](int t, qint64 id) {
      QVERIFY2(t >= 0, "a row of no table");
      QVERIFY2(!borradas.contains({t, id}), qPrintable(QStringLiteral("deleted row %1-%2 came back").arg(kTablas[t]).arg(id)));
      QVERIFY2(!vistas.contains({t, id}), qPrintable(QStringLiteral("row %1-%2 handed on twice").arg(kTablas[t]).arg(id)));
      vistas.insert({t, id});
    };
    for (const Recibido::Fila& f : destino.filas) {
      const int t = tablaDe(f.valores);
      vista(t, f.rowid);
      if (QTest::currentTestFailed()) return;
      QVERIFY2(f.tabla == t, qPrintable(QStringLiteral("row %1-%2 put in %3").arg(kTablas[t]).arg(f.rowid).arg(kTablas.value(f.tabla))));
      QCOMPARE(donde[t], QStringLiteral("propia"));
      QVERIFY(!destino.tomadas.contains({t, f.rowid}));
      QCOMPARE(f.valores, valoresDe(t, f.rowid));
    }
    for (const Recibido::Apartada& a : destino.apartadas) {
      const int t = tablaDe(a.valores);
      vista(t, a.rowid);
      if (QTest::currentTestFailed()) return;
      const QString esperado = destino.tomadas.contains({t, a.rowid}) ? kTablas[t] : donde[t];
      QVERIFY2(a.donde == esperado,
               qPrintable(QStringLiteral("row %1-%2 set aside under \"%3\"").arg(kTablas[t]).arg(a.rowid).arg(a.donde)));
      QCOMPARE(a.valores, valoresDe(t, a.rowid));
      // The page it says it was found on holds it (pages of a plain file read as they are).
      if (!cifrado) QVERIFY(pagina(danado, a.pagina).contains(a.valores[0].toString().toUtf8()));
    }
    QCOMPARE(qsizetype(vistas.size()), qsizetype(1100 - borradas.size()));
  }

  // A destination that cannot keep a set-aside row stops the read: nothing is handed on after it.
  void destinoQueNoGuardaDetiene() {
    const QString r = ruta(QStringLiteral("detenida.dat"));
    QFile::remove(r);
    QVERIFY(QFile::copy(modelos_[QString()], r));
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(prueba::escribirEn(r, qint64(raices_[QString()][0] - 1) * 4096, QByteArray(4096, '\0')));
    for (int admitidas : {0, 5}) {
      QVector<TablaDestino> tablas;
      for (int t = 0; t < kTablas.size(); ++t)
        tablas << TablaDestino{kTablas[t], int(definicion(t).campos.size()), false, raices_[QString()][t]};
      Recibido destino;
      destino.admitidas = admitidas;
      LectorDanado lector(r, QByteArray());
      lector.esquema();
      const ResumenLectura l = lector.leer(tablas, destino, false);
      QVERIFY(l.detenida);
      QVERIFY(destino.seNego);
      QCOMPARE(destino.llamadasDespues, 0);
      QCOMPARE(int(destino.apartadas.size()), admitidas);
    }
  }

  // With page 1 lost, a root kept beside the file is taken only where it still heads a tree.
  void raizLibre() {
    const QString r = ruta(QStringLiteral("raices.dat"));
    QFile::remove(r);
    QVERIFY(QFile::copy(modelos_[QString()], r));
    QFile::setPermissions(r, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray modelo = prueba::leerArchivo(r);
    QVERIFY(prueba::escribirEn(r, 0, QByteArray(4096, '\0')));
    LectorDanado lector(r, QByteArray());
    QVERIFY(!lector.esquema().leido);
    const QVector<quint32> raices = raices_[QString()];
    for (quint32 raiz : raices) QVERIFY(lector.esRaizLibre(raiz));
    const QByteArray a = pagina(modelo, raices[0]);
    const quint32 hojaDeA = qFromBigEndian<quint32>(a.constData() + qFromBigEndian<quint16>(a.constData() + 12));
    QCOMPARE(int(pagina(modelo, hojaDeA)[0]), 13);
    QVERIFY(!lector.esRaizLibre(hojaDeA));  // a leaf A's root points at
    QVERIFY(!lector.esRaizLibre(1));
    QVERIFY(!lector.esRaizLibre(0));
    QVERIFY(!lector.esRaizLibre(quint32(lector.paginas() + 1)));
  }
};

QTEST_MAIN(TestRecuperacion)
#include "test_recuperacion.moc"
