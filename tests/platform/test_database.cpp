/*
 * Exercises the encrypted database layer end to end on files in a temporary folder: creation,
 * opening, repair, column rules, the ES collation, recordsets, transactions and locking. Each slot
 * builds its own file under dir_ through ruta, so slots share only the folder, whose validity
 * initTestCase checks before any slot runs. The helpers in the anonymous namespace read results
 * back through the same Database API the slots test, so a fault in abrirTabla or consultar shows
 * up as a wrong value rather than a crash. escrituraInterrumpida forks a writer process and kills
 * it mid-work to check that committed data survives.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/database.h"

using namespace plat::db;

namespace {

// Password for every encrypted file here; one of the wrong-key cases differs from it only in
// letter case.
const QString kClave = QStringLiteral("Kxt7519");

// Texto field of at most tam characters; vacio false makes the empty string refused, as the rows
// of reglasDeColumnas check.
Campo texto(const QString& n, int tam, bool vacio) { return Campo{n, Tipo::Texto, tam, vacio}; }
// Field of any type with size 0 and empty values allowed, the form used for Memo and the non-text
// types.
Campo de(const QString& n, Tipo t) { return Campo{n, t, 0, true}; }

// Values of one column of a table, in the table's order.
QVariantList columna(Database& db, const QString& tabla, int c) {
  QVariantList r;
  auto rs = db.abrirTabla(tabla);
  // A table that cannot be opened yields an empty list, so a comparison against expected values
  // fails instead of dereferencing a null recordset.
  if (!rs) return r;
  for (const auto& f : rs->filas()) r << f.value(c);
  return r;
}

// Runs SQLite's quick_check and returns its first answer, "ok" for a sound file; a failed or empty
// query gives a text that never equals "ok".
QString verificar(Database& db) {
  auto rs = db.consultar(QStringLiteral("PRAGMA quick_check"));
  return rs && !rs->vacio() ? rs->filas()[0].value(0).toString() : QStringLiteral("sin respuesta");
}

}  // namespace

class TestDatabase : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Every file a slot makes lives in the temporary folder, which QTemporaryDir removes when the
  // test object is destroyed.
  QString ruta(const QString& nombre) const { return dir_.filePath(nombre); }

private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // A missing file must fail with kArchivoNoEncontrado and must not leave an empty file behind,
  // which a plain SQLite open would create.
  void archivoFaltanteNoSeCrea() {
    const QString r = ruta(QStringLiteral("Falta.dat"));
    Error e;
    QVERIFY(!Database::abrir(r, kClave, &e));
    QCOMPARE(e.codigo, kArchivoNoEncontrado);
    QVERIFY(e.archivoNoEncontrado());
    QVERIFY(!e.mensaje.isEmpty());
    QVERIFY(!QFile::exists(r));
    // The repair of a missing file says it in the same words and step as the open.
    Error e2;
    QVERIFY(!Database::reparar(r, kClave, &e2));
    QCOMPARE(e2.codigo, kArchivoNoEncontrado);
    QCOMPARE(e2.mensaje, e.mensaje);
    QCOMPARE(e2.sentencia, e.sentencia);
    QVERIFY(!QFile::exists(r));
  }

  // The file on disk must be encrypted, and only the exact password may open it.
  void claveYCifrado() {
    const QString r = ruta(QStringLiteral("Cifrado.dat"));
    {
      // db goes out of scope at the end of this block, before the raw bytes are read, so the check
      // sees what reached the disk.
      Error e;
      auto db = Database::crear(r, kClave, {{QStringLiteral("T"), {texto(QStringLiteral("A"), 40, true)}}}, &e);
      QVERIFY2(db, qPrintable(e.mensaje));
      QVERIFY(db->agregar(QStringLiteral("T"), {{0, QStringLiteral("marcador-legible-123")}}, &e));
    }
    QFile f(r);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A plain SQLite file starts with this 15-byte header; an encrypted one must not, and the
    // stored text must not appear in clear anywhere.
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("marcador-legible-123"));

    // Three wrong passwords: another word, one differing only in case, and a null QString; each
    // must fail with an error other than file-not-found.
    for (const QString& mala : {QStringLiteral("otra"), QStringLiteral("kxt7519"), QString()}) {
      Error e;
      QVERIFY(!Database::abrir(r, mala, &e));
      QVERIFY(e.codigo != 0 && !e.archivoNoEncontrado());
      QVERIFY(!e.mensaje.isEmpty());
    }
    Error e;
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    // With the right password the row written above reads back intact.
    QCOMPARE(columna(*db, QStringLiteral("T"), 0), QVariantList{QStringLiteral("marcador-legible-123")});

    // A plain file (empty password) is not opened with a password either.
    const QString plano = ruta(QStringLiteral("Plano.dat"));
    QVERIFY(Database::crear(plano, QString(), {{QStringLiteral("T"), {de(QStringLiteral("A"), Tipo::Memo)}}}, &e));
    QFile fp(plano);
    QVERIFY(fp.open(QIODevice::ReadOnly));
    QVERIFY(fp.read(15) == "SQLite format 3");
    // Opening the unencrypted file with a password must fail too.
    QVERIFY(!Database::abrir(plano, kClave, &e));
  }

  // A second crear on an existing path must fail with kArchivoExistente and leave the first schema
  // as it was: only table Uno.
  void crearNoPisaUnArchivo() {
    const QString r = ruta(QStringLiteral("Existe.dat"));
    Error e;
    QVERIFY(Database::crear(r, kClave, {{QStringLiteral("Uno"), {de(QStringLiteral("A"), Tipo::Entero)}}}, &e));
    QVERIFY(!Database::crear(r, kClave, {{QStringLiteral("Dos"), {de(QStringLiteral("B"), Tipo::Entero)}}}, &e));
    QCOMPARE(e.codigo, kArchivoExistente);
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY(db);
    QCOMPARE(db->tablas(), QStringList{QStringLiteral("Uno")});
  }

  // Each row names a column of table R by index, a value, and whether both agregar and editar must
  // accept it.
  void reglasDeColumnas_data() {
    QTest::addColumn<int>("columna");
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<bool>("acepta");
    // Columns: 0 Texto 5 no vacío, 1 Texto 5 vacío, 2 Memo no vacío, 3 Memo vacío,
    // 4 Entero, 5 Simple, 6 Booleano, 7 Fecha.
    QTest::newRow("texto vacío prohibido") << 0 << QVariant(QString("")) << false;
    QTest::newRow("texto vacío permitido") << 1 << QVariant(QString("")) << true;
    QTest::newRow("memo vacío prohibido") << 2 << QVariant(QString("")) << false;
    QTest::newRow("memo vacío permitido") << 3 << QVariant(QString("")) << true;
    // A null QVariant is accepted even in a not-empty column: only the empty string is refused
    // there.
    QTest::newRow("null en no vacío") << 0 << QVariant() << true;
    // "ñandú" is five characters but seven UTF-8 bytes, so the limit of 5 counts characters.
    QTest::newRow("texto al límite") << 0 << QVariant(QString("ñandú")) << true;
    QTest::newRow("texto largo") << 1 << QVariant(QString("abcdef")) << false;
    QTest::newRow("memo largo") << 2 << QVariant(QString(5000, QChar('x'))) << true;
    // The Entero range tested is 16-bit: -32768 accepted, 32768 refused.
    QTest::newRow("entero mínimo") << 4 << QVariant(-32768) << true;
    QTest::newRow("entero fuera") << 4 << QVariant(32768) << false;
    QTest::newRow("entero fraccionario") << 4 << QVariant(2.5) << false;
    // Numeric strings are accepted for Entero and Simple; a fraction for Entero or a non-numeric
    // string for Simple is not.
    QTest::newRow("entero de texto") << 4 << QVariant(QString("12")) << true;
    QTest::newRow("simple de texto") << 5 << QVariant(QString("25.5")) << true;
    QTest::newRow("simple no numérico") << 5 << QVariant(QString("ERR")) << false;
    QTest::newRow("booleano") << 6 << QVariant(true) << true;
    // Booleano refuses the integer 2.
    QTest::newRow("booleano 2") << 6 << QVariant(2) << false;
    // A leap-day date and time is accepted for Fecha.
    QTest::newRow("fecha") << 7 << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 5, 0))) << true;
  }

  void reglasDeColumnas() {
    QFETCH(int, columna);
    QFETCH(QVariant, valor);
    QFETCH(bool, acepta);
    // Each data row gets its own file named after its tag, so one row's refused insert cannot
    // affect another.
    const QString r = ruta(QStringLiteral("Reglas-%1.dat").arg(QTest::currentDataTag()));
    Error e;
    auto db = Database::crear(r, kClave,
                              {{QStringLiteral("R"),
                                {texto(QStringLiteral("T1"), 5, false), texto(QStringLiteral("T2"), 5, true),
                                 Campo{QStringLiteral("M1"), Tipo::Memo, 0, false}, de(QStringLiteral("M2"), Tipo::Memo),
                                 de(QStringLiteral("E"), Tipo::Entero), de(QStringLiteral("S"), Tipo::Simple),
                                 de(QStringLiteral("B"), Tipo::Booleano), de(QStringLiteral("F"), Tipo::Fecha)}}},
                              &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    const bool ok = db->agregar(QStringLiteral("R"), {{columna, valor}}, &e);
    QCOMPARE(ok, acepta);
    // A refusal must carry a message, name the failing INSERT as its statement, and leave the
    // table empty.
    if (!ok) {
      QVERIFY(!e.mensaje.isEmpty());
      QVERIFY(e.sentencia.startsWith("INSERT"));
      QVERIFY(db->abrirTabla(QStringLiteral("R"))->vacio());
    }
    // Editing is held to the same rules as adding.
    QVERIFY(db->agregar(QStringLiteral("R"), {}, &e));
    auto rs = db->abrirTabla(QStringLiteral("R"));
    // ultimo moves to the row just added; after a refused insert above it is the only row, and
    // editar sets the column by its name.
    rs->ultimo();
    QCOMPARE(db->editar(*rs, {{rs->nombres()[columna], valor}}, &e), acepta);
  }

  // ES must compare letters without regard to case, ñ and accented capitals included, but accents
  // still count: péra differs from pera and arbol from Árbol.
  void mayusculasEspanolas() {
    Error e;
    auto db = Database::crear(ruta(QStringLiteral("Letras.dat")), kClave,
                              {{QStringLiteral("L"), {texto(QStringLiteral("Nombre"), 20, true), de(QStringLiteral("N"), Tipo::Entero)}}},
                              &e);
    QVERIFY(db);
    const QStringList nombres{"ñandú", "Pera", "pera", "péra", "Árbol", "arbol", "PERA"};
    for (int i = 0; i < nombres.size(); ++i)
      QVERIFY(db->agregar(QStringLiteral("L"), {{0, nombres[i]}, {1, i}}, &e));

    // Returns in order the N of rows whose Nombre compares with v under ES by op; v is bound as a
    // parameter.
    auto donde = [&](const QString& op, const QString& v) {
      QList<qlonglong> r;
      auto rs = db->consultar(QStringLiteral("SELECT N FROM L WHERE Nombre COLLATE ES %1 ? ORDER BY N").arg(op), {v}, &e);
      for (const auto& f : rs->filas()) r << f.value(0).toLongLong();
      return r;
    };
    QCOMPARE(donde("=", "ÑANDÚ"), (QList<qlonglong>{0}));
    QCOMPARE(donde("=", "PERA"), (QList<qlonglong>{1, 2, 6}));
    QCOMPARE(donde("=", "PÉRA"), (QList<qlonglong>{3}));
    QCOMPARE(donde("=", "árbol"), (QList<qlonglong>{4}));
    // <> "pera" gives 0, 3, 4 and 5: every name but the three case variants of pera.
    QCOMPARE(donde("<>", "pera"), (QList<qlonglong>{0, 3, 4, 5}));
    auto distintos = db->consultar(QStringLiteral("SELECT DISTINCT Nombre COLLATE ES FROM L"), {}, &e);
    // Seven names collapse to five under ES, since Pera, pera and PERA count as one.
    QCOMPARE(distintos->cantidad(), 5);
  }

  // Repair of a sound file must keep rowids: the gap left by deleted rows is not closed, and a new
  // row continues after the highest.
  void ordenSeConservaAlReparar() {
    const QString r = ruta(QStringLiteral("Orden.dat"));
    Error e;
    {
      auto db = Database::crear(r, kClave, {{QStringLiteral("O"), {de(QStringLiteral("N"), Tipo::Entero)}}}, &e);
      QVERIFY(db);
      QVERIFY(db->comenzar(&e));
      // 300 inserts in one transaction, so rowid equals N for 1..300.
      for (int i = 1; i <= 300; ++i) QVERIFY(db->agregar(QStringLiteral("O"), {{0, i}}, &e));
      QVERIFY(db->confirmar(&e));
      // Removing N 100..199 leaves 200 rows with a hole in the rowids.
      QVERIFY(db->ejecutar(QStringLiteral("DELETE FROM O WHERE N BETWEEN ? AND ?"), {100, 199}, &e));
    }
    QVERIFY2(Database::reparar(r, kClave, &e), qPrintable(e.mensaje));
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY(db);
    QVERIFY(db->agregar(QStringLiteral("O"), {{0, 301}}, &e));
    auto ids = db->consultar(QStringLiteral("SELECT rowid, N FROM O"));
    // 200 survivors plus the new row 301 give 201.
    QCOMPARE(ids->cantidad(), 201);
    for (const auto& f : ids->filas()) QCOMPARE(f.value(0), f.value(1));  // never renumbered
    const QVariantList orden = columna(*db, QStringLiteral("O"), 0);
    QCOMPARE(orden.first().toInt(), 1);
    // Index 99 is the 100th row: 1..99, then 200, since 100..199 are gone.
    QCOMPARE(orden[99].toInt(), 200);
    QCOMPARE(orden.last().toInt(), 301);
    QVERIFY(QDir(dir_.path()).entryList({"Orden.dat.*.bak"}).isEmpty());  // a sound file is left as it is
  }

  // A damaged page must be cut out by reparar, keeping every other row with its rowid and the
  // other table intact, and leaving one backup of the damaged file.
  void archivoDanadoSeReconstruye() {
    const QString r = ruta(QStringLiteral("Danado.dat"));
    constexpr int kFilas = 3000;
    Error e;
    {
      auto db = Database::crear(r, kClave,
                                {{QStringLiteral("Datos"), {de(QStringLiteral("N"), Tipo::Entero), de(QStringLiteral("Relleno"), Tipo::Memo)}},
                                 {QStringLiteral("Historia"), {de(QStringLiteral("Fecha"), Tipo::Fecha), de(QStringLiteral("P1"), Tipo::Simple)}}},
                                &e);
      QVERIFY(db);
      QVERIFY(db->comenzar(&e));
      for (int i = 1; i <= kFilas; ++i)
        QVERIFY(db->agregar(QStringLiteral("Datos"), {{0, i % 30000}, {1, QString(150, QChar('a' + i % 26))}}, &e));
      for (int i = 0; i < 3; ++i)
        QVERIFY(db->agregar(QStringLiteral("Historia"), {{0, QDateTime(QDate(2025, 1, 1), QTime(i, 0))}, {1, 1.5 * i}}, &e));
      QVERIFY(db->confirmar(&e));
      // Rowids 100..199 are deleted first so the checks below can tell that repair brought none
      // back.
      QVERIFY(db->ejecutar(QStringLiteral("DELETE FROM Datos WHERE rowid BETWEEN 100 AND 199"), {}, &e));
    }
    // Spoil one page of Datos' rows in the middle of the file.
    QFile f(r);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Pages are taken as 4096 bytes; more than 100 of them puts the middle of the file among
    // Datos' rows.
    const qint64 paginas = f.size() / 4096;
    QVERIFY(paginas > 100);
    // Overwrites 300 bytes at offset 1000 of the middle page, spoiling that page alone.
    QVERIFY(f.seek((paginas / 2) * 4096 + 1000));
    f.write(QByteArray(300, '\x55'));
    f.close();

    QVERIFY2(Database::reparar(r, kClave, &e), qPrintable(e.mensaje));
    // The damaged file leaves exactly one backup named after it.
    QCOMPARE(QDir(dir_.path()).entryList({"Danado.dat.*.bak"}).size(), 1);
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    QCOMPARE(verificar(*db), QStringLiteral("ok"));
    auto rs = db->consultar(QStringLiteral("SELECT rowid, N FROM Datos ORDER BY rowid"));
    QVERIFY(rs->cantidad() < kFilas - 100);  // the spoilt page's rows are gone
    QVERIFY(rs->cantidad() > kFilas - 100 - 60);  // and only those
    for (const auto& f : rs->filas()) {
      // Each surviving row still has its own N, so none was renumbered or mixed with another.
      QCOMPARE(f.value(1).toLongLong(), f.value(0).toLongLong() % 30000);
      QVERIFY(f.value(0).toLongLong() < 100 || f.value(0).toLongLong() > 199);
    }
    // The last row, rowid 3000, survives, so rows past the damaged page were recovered as well.
    QCOMPARE(rs->filas().last().value(0).toLongLong(), qlonglong(kFilas));
    // Historia's Simple values 0.0, 1.5 and 3.0 come through unchanged.
    QCOMPARE(columna(*db, QStringLiteral("Historia"), 1), (QVariantList{0.0, 1.5, 3.0}));
    // Without the program's definitions, the tables come from the file's own, but no index is
    // made from its text; the rules came along with the tables.
    auto idx = db->consultar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Historia'"));
    QCOMPARE(idx->filas()[0].value(0).toInt(), 0);
    QVERIFY(!db->agregar(QStringLiteral("Datos"), {{0, 40000}}, &e));
  }

  // Names with quotes, a semicolon and SQL text, and a value built to close a quoted literal, must
  // all go through as plain data.
  void valoresYNombresHostiles() {
    const QString tabla = QStringLiteral("Túnel \"1\" 'A'; DROP TABLE x");
    const QString hostil = QStringLiteral("O'Brien\"; DROP TABLE \"Túnel\"; --");
    Error e;
    auto db = Database::crear(ruta(QStringLiteral("Hostil.dat")), kClave,
                              {{tabla, {texto(QStringLiteral("Co\"l"), 255, true), de(QStringLiteral("N"), Tipo::Entero)}}}, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    QCOMPARE(db->tablas(), QStringList{tabla});
    QCOMPARE(db->columnas(tabla), (QStringList{QStringLiteral("Co\"l"), QStringLiteral("N")}));
    QVERIFY(db->agregar(tabla, {{0, hostil}}, &e));
    // citar quotes the names written into the SQL text; the value goes only through a bound
    // parameter.
    auto rs = db->consultar(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Database::citar(tabla), Database::citar("Co\"l")), {hostil}, &e);
    QVERIFY2(rs, qPrintable(e.mensaje));
    QCOMPARE(rs->cantidad(), 1);
    // valor finds a column by name regardless of case: co"L finds Co"l.
    QCOMPARE(rs->valor(QStringLiteral("co\"L")).toString(), hostil);
  }

  // Recordset navigation and types, editing through a recordset, rollback and commit, and the
  // statements ejecutar and consultar refuse.
  void recordsetsYTransacciones() {
    Error e;
    auto db = Database::crear(ruta(QStringLiteral("Registros.dat")), kClave,
                              {{QStringLiteral("P"),
                                {texto(QStringLiteral("Proceso"), 20, false), de(QStringLiteral("Fecha_Ini"), Tipo::Fecha),
                                 de(QStringLiteral("Pallets"), Tipo::Entero), de(QStringLiteral("Temp"), Tipo::Simple),
                                 de(QStringLiteral("Activo"), Tipo::Booleano)}}},
                              &e);
    QVERIFY(db);
    auto vacio = db->abrirTabla(QStringLiteral("P"), &e);
    // An empty table's recordset is at both ends at once, and reading a field gives an invalid
    // QVariant.
    QVERIFY(vacio && vacio->vacio() && vacio->eof() && vacio->bof());
    QVERIFY(!vacio->valor(0).isValid());

    const QDateTime t(QDate(2025, 3, 9), QTime(7, 5, 3));
    QVERIFY(db->agregar(QStringLiteral("P"), {{0, "A-1"}, {1, t}, {3, 25.25}, {4, true}}, &e));
    QVERIFY(db->agregar(QStringLiteral("P"), {{0, "A-2"}, {2, 7}}, &e));
    // P has columns 0..4, so 5 is refused, as is the missing table Nada.
    QVERIFY(!db->agregar(QStringLiteral("P"), {{5, 1}}, &e));
    QVERIFY(!db->agregar(QStringLiteral("Nada"), {{0, 1}}, &e));

    auto rs = db->abrirTabla(QStringLiteral("P"), &e);
    QCOMPARE(rs->cantidad(), 2);
    QCOMPARE(rs->nombres(), (QStringList{"Proceso", "Fecha_Ini", "Pallets", "Temp", "Activo"}));
    QCOMPARE(rs->valor(QStringLiteral("proceso")).typeId(), QMetaType::QString);
    // Fecha is stored as text in yyyy-MM-dd hh:mm:ss, which fechaDeTexto reads back to the same
    // QDateTime.
    QCOMPARE(rs->valor(1).toString(), QStringLiteral("2025-03-09 07:05:03"));
    QCOMPARE(fechaDeTexto(rs->valor(1).toString()), t);
    // A-1 has no Pallets value, so the field reads back invalid.
    QVERIFY(!rs->valor(QStringLiteral("PALLETS")).isValid());
    QCOMPARE(rs->valor(3).typeId(), QMetaType::Double);
    // Booleano comes back as a LongLong, Simple as a Double.
    QCOMPARE(rs->valor(4).typeId(), QMetaType::LongLong);
    QVERIFY(!rs->valor(QStringLiteral("NoExiste")).isValid());
    rs->siguiente();
    QCOMPARE(rs->valor(2), QVariant(qlonglong(7)));
    // Names are matched in any case; the text "8" and the integer 1 are converted to the columns'
    // types, and the recordset then shows the converted values.
    QVERIFY(db->editar(*rs, {{QStringLiteral("pallets"), QString("8")}, {QStringLiteral("Temp"), 1}}, &e));
    QCOMPARE(rs->valor(2), QVariant(qlonglong(8)));  // as stored
    QCOMPARE(rs->valor(3), QVariant(1.0));
    rs->siguiente();
    QVERIFY(rs->eof());
    // At end-of-file there is no current row, so editar must fail.
    QVERIFY(!db->editar(*rs, {{QStringLiteral("Pallets"), 1}}, &e));

    QVERIFY(db->comenzar(&e));
    QVERIFY(db->agregar(QStringLiteral("P"), {{0, "A-3"}}, &e));
    // deshacer rolls back the open transaction, losing A-3; A-4 is committed afterwards.
    db->deshacer();
    QVERIFY(db->comenzar(&e));
    QVERIFY(db->agregar(QStringLiteral("P"), {{0, "A-4"}}, &e));
    QVERIFY(db->confirmar(&e));
    QCOMPARE(columna(*db, QStringLiteral("P"), 0), (QVariantList{"A-1", "A-2", "A-4"}));
    // Pallets is NULL for A-1, 8 for the edited A-2 and NULL for A-4.
    QCOMPARE(columna(*db, QStringLiteral("P"), 2), (QVariantList{QVariant(), qlonglong(8), QVariant()}));

    // ejecutar refuses a placeholder with no value and a text holding two statements, but accepts
    // one statement with a trailing semicolon and space.
    QVERIFY(!db->ejecutar(QStringLiteral("SELECT ?"), {}, &e));
    QVERIFY(!db->ejecutar(QStringLiteral("DELETE FROM P; DELETE FROM P"), {}, &e));
    QVERIFY(db->ejecutar(QStringLiteral("DELETE FROM P WHERE 0; "), {}, &e));
    QVERIFY(!db->consultar(QStringLiteral("SELECT * FROM Nada"), {}, &e));
    // The failed query keeps the engine's text, which names the missing table, and the statement
    // as given.
    QVERIFY(e.motor.contains("Nada") && e.sentencia == QStringLiteral("SELECT * FROM Nada"));
    // None of the refused statements created or dropped a table.
    QCOMPARE(db->tablas().size(), 1);
  }

  // textoFecha pads the year to four digits and gives an empty text for an invalid QDateTime;
  // fechaDeTexto reads a bare date as midnight and refuses day/month/year order.
  void fechas() {
    QCOMPARE(textoFecha(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5))), QStringLiteral("0999-01-02 03:04:05"));
    QCOMPARE(fechaDeTexto(QStringLiteral("2031-12-31 23:59:58")), QDateTime(QDate(2031, 12, 31), QTime(23, 59, 58)));
    QCOMPARE(fechaDeTexto(QStringLiteral("2031-12-31")), QDateTime(QDate(2031, 12, 31), QTime(0, 0)));
    QVERIFY(!fechaDeTexto(QStringLiteral("31/12/2031")).isValid());
    QVERIFY(textoFecha(QDateTime()).isEmpty());
  }

  // While one Database holds the file, a second open must fail at once with the engine's locked
  // error and the Spanish in-use text, the first must keep writing, and the file opens again once
  // released.
  void segundaAperturaFallaSinColgarse() {
    const QString r = ruta(QStringLiteral("Uso.dat"));
    Error e;
    QVERIFY(Database::crear(r, kClave, {{QStringLiteral("T"), {de(QStringLiteral("A"), Tipo::Entero)}}}, &e));
    {
      auto primera = Database::abrir(r, kClave, &e);
      QVERIFY(primera);
      Error e2;
      QVERIFY(!Database::abrir(r, kClave, &e2));
      QVERIFY(!e2.archivoNoEncontrado());
      QVERIFY2(e2.motor.contains("locked"), qPrintable(e2.motor));
      QCOMPARE(e2.mensaje, QStringLiteral("el archivo está en uso por otro programa"));
      QVERIFY(primera->agregar(QStringLiteral("T"), {{0, 1}}, &e));
    }
    // primera was destroyed at the end of the block, so the lock is gone.
    QVERIFY(Database::abrir(r, kClave, &e));
  }

  // A writer killed at any moment loses no committed row and leaves a sound file.
  void escrituraInterrumpida() {
    const QString r = ruta(QStringLiteral("Muerte.dat"));
    Error e;
    QVERIFY(Database::crear(r, kClave, {{QStringLiteral("T"), {de(QStringLiteral("N"), Tipo::Entero), de(QStringLiteral("M"), Tipo::Memo)}}}, &e));
    // The child sends each committed batch number through the pipe, giving the parent a lower
    // bound of what must survive.
    int tubo[2];
    QVERIFY(pipe(tubo) == 0);
    const pid_t hijo = fork();
    QVERIFY(hijo >= 0);
    // Child: each batch opens the file, writes 20 rows with the same N in one transaction, commits
    // and closes; _exit leaves without running the test framework's cleanup, and its codes tell
    // the failing step apart.
    if (hijo == 0) {
      ::close(tubo[0]);
      for (int i = 1; i < 30000; ++i) {
        auto db = Database::abrir(r, kClave, nullptr);
        if (!db) _exit(2);
        db->comenzar();
        for (int k = 0; k < 20; ++k) db->agregar(QStringLiteral("T"), {{0, i}, {1, QString(300, 'x')}});
        if (!db->confirmar()) _exit(3);
        db->cerrar();
        // The number is sent only after confirmar succeeded, so every number read names a
        // committed batch.
        if (write(tubo[1], &i, sizeof i) != sizeof i) _exit(4);
      }
      _exit(0);
    }
    ::close(tubo[1]);
    // The parent waits for at least 40 committed batches, then kills the child in the middle of
    // its work.
    int ultimo = 0, n = 0;
    while (ultimo < 40 && read(tubo[0], &n, sizeof n) == sizeof n) ultimo = n;
    // SIGKILL gives the child no chance to finish a transaction or close the file.
    kill(hijo, SIGKILL);
    int estado = 0;
    // Once the child is reaped its write end is closed, so the following loop drains any leftover
    // numbers and stops at end-of-file.
    waitpid(hijo, &estado, 0);
    while (read(tubo[0], &n, sizeof n) == sizeof n) ultimo = n;
    ::close(tubo[0]);
    QVERIFY(ultimo >= 40);
    QVERIFY(Database::reparar(r, kClave, &e));
    // The killed writer must leave no damage: repair rebuilds nothing and makes no backup.
    QVERIFY(QDir(dir_.path()).entryList({QFileInfo(r).fileName() + ".*.bak"}).isEmpty());
    auto db = Database::abrir(r, kClave, &e);
    QVERIFY2(db, qPrintable(e.mensaje));
    QCOMPARE(verificar(*db), QStringLiteral("ok"));
    auto rs = db->consultar(QStringLiteral("SELECT count(*), count(DISTINCT N), max(N) FROM T"));
    const auto& f = rs->filas()[0];
    // Every reported batch is present; one committed but not yet reported may be there too.
    QVERIFY(f.value(2).toInt() >= ultimo);
    // count DISTINCT equal to max means every N from 1 to max is present, with no batch missing.
    QCOMPARE(f.value(1).toInt(), f.value(2).toInt());
    QCOMPARE(f.value(0).toInt(), 20 * f.value(2).toInt());  // whole transactions only
  }
};

// Generates main(), which runs the private slots in declaration order.
QTEST_MAIN(TestDatabase)
#include "test_database.moc"
