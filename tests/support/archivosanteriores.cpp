/*
 * Builds encrypted data files with the column declarations of earlier builds, reads them back for
 * comparison, and runs the external sqlcipher shell on an installation's files.
 * crearArchivosAnteriores gives crearAnterior the tables and rows of each file. crearAnterior
 * turns each db::Campo into an older declaration through definicionAnterior, inserts the rows by
 * position and deletes some by row id, all in one transaction. volcar and esquema reopen a file
 * through abrirBD and read every table's rows or its stored statements. usarArchivosEnShell runs a
 * fixed script per file through shellSqlcipher and collects each answer that differs from the
 * expected one.
 */
#include "support/archivosanteriores.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/contrasena.h"
#include "support/instalacion.h"

namespace prueba {

namespace db = plat::db;

namespace {

// The column declarations earlier builds wrote.
QString definicionAnterior(const db::Campo& c) {
  const QString n = db::Database::citar(c.nombre);
  // The check that rejects '' is appended only in the Texto and Memo branches; the other types
  // ignore permiteVacio.
  const QString noVacio = c.permiteVacio ? QString() : QStringLiteral(" CHECK(%1 <> '')").arg(n);
  switch (c.tipo) {
    case db::Tipo::Texto: {
      QString d = n + " TEXT COLLATE ES";
      // A tamano of 0 or less adds no length limit; tamano 20 adds CHECK(length(n) <= 20).
      if (c.tamano > 0) d += QStringLiteral(" CHECK(length(%1) <= %2)").arg(n).arg(c.tamano);
      return d + noVacio;
    }
    case db::Tipo::Memo:
      return n + " TEXT COLLATE ES" + noVacio;
    case db::Tipo::Fecha:
      // Fecha columns get plain TEXT, with no collation and no check.
      return n + " TEXT";
    case db::Tipo::Entero:
      // Accepts NULL or a whole number in the signed 16-bit range, so 40000 and 2.5 both fail the
      // check.
      return n + QStringLiteral(" INTEGER CHECK(%1 IS NULL OR (CAST(%1 AS INTEGER) = %1 AND %1 BETWEEN -32768 AND 32767))").arg(n);
    case db::Tipo::Simple:
      // Accepts NULL or any value that is unchanged by a cast to REAL.
      return n + QStringLiteral(" REAL CHECK(%1 IS NULL OR CAST(%1 AS REAL) = %1)").arg(n);
    case db::Tipo::Booleano:
      return n + QStringLiteral(" INTEGER CHECK(%1 IS NULL OR %1 IN (0, 1))").arg(n);
  }
  // Reached only when tipo holds a value outside the listed cases; the column then gets no type.
  return n;
}

// A file with the earlier tables and, per table, the rows of `filas` (values by position);
// then the rows with the positions in `borrar` (1-based, per table) are deleted.
void crearAnterior(const QString& ruta, const QVector<db::Tabla>& tablas, const QVector<QVector<QVariantList>>& filas,
                   const QVector<int>& borrar) {
  db::Error e;
  // The file is created with an empty table list, so the tables are made below by raw CREATE
  // statements carrying the older declarations.
  auto base = db::Database::crear(ruta, QString::fromLatin1(mon::kClaveBDPredeterminada), {}, &e);
  QVERIFY2(base, qPrintable(e.mensaje));
  // Tables, rows and deletes share one transaction, committed at the end. A failed QVERIFY returns
  // from this function before the commit.
  QVERIFY(base->comenzar(&e));
  for (int t = 0; t < tablas.size(); ++t) {
    const db::Tabla& tabla = tablas[t];
    QStringList defs;
    for (const db::Campo& c : tabla.campos) defs << definicionAnterior(c);
    QVERIFY2(base->ejecutar(QStringLiteral("CREATE TABLE %1 (%2)").arg(db::Database::citar(tabla.nombre), defs.join(", ")), {}, &e),
             qPrintable(e.motor));
    if (tabla.nombre == "Historia")
      QVERIFY(base->ejecutar(R"(CREATE INDEX "Historia_Fecha" ON "Historia" ("Fecha"))", {}, &e));
    // filas.value(t) yields an empty list when filas has fewer entries than tablas, so such a
    // table gets no rows.
    for (const QVariantList& f : filas.value(t)) {
      QVector<std::pair<int, QVariant>> valores;
      // Values are bound to columns 0..n-1, so each row must list its values in the table's column
      // order.
      for (int i = 0; i < f.size(); ++i) valores.push_back({i, f[i]});
      QVERIFY2(base->agregar(tabla.nombre, valores, &e), qPrintable(e.motor));
    }
    // The same row ids are deleted from every table of the file; an id with no row deletes
    // nothing.
    for (int r : borrar)
      QVERIFY(base->ejecutar(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(db::Database::citar(tabla.nombre)), {r}, &e));
  }
  QVERIFY(base->confirmar(&e));
}

}  // namespace

void crearArchivosAnteriores(const QString& sistema, const QString& tunel, int sensores) {
  const QString fecha = "2025-11-03 08:15:00";
  QVector<QVariantList> procesos;
  // Four processes, P-1 to P-4. Times sit on the 1899-12-30 date with only the hour meaningful.
  for (int i = 1; i <= 4; ++i)
    procesos << QVariantList{QString("P-%1").arg(i), fecha, "1899-12-30 08:15:00", fecha, "1899-12-30 20:00:00",
                             "Normal", QString::fromUtf8("Ñuble Cerezas"), 2, 1, "Administrador", "Fundo Sur",
                             "Puerto", "Caja", "", "", 0, "Administrador", QString::fromUtf8("Sin novedad, señor")};
  QVector<QVariantList> tarjas;
  // (i + 1) / 2 spreads the five tags as P-1, P-1, P-2, P-2, P-3; Puchos gets only the first
  // three.
  for (int i = 1; i <= 5; ++i)
    tarjas << QVariantList{QString("T%1").arg(i), tunel, QString("P-%1").arg((i + 1) / 2), "Cerezas", "Granel", "Caja"};
  crearAnterior(sistema + "/Procesos.dat",
                {mon::tablaProcesos(tunel), mon::tablaTarjas("Tarjas"), mon::tablaTarjas("Puchos")},
                {procesos, tarjas, tarjas.mid(0, 3)}, {2});
  // QVERIFY inside crearAnterior only returns from that call, so the failure is checked here to
  // stop before the next file.
  if (QTest::currentTestFailed()) return;

  QVector<QVariantList> historia;
  // Six samples a minute apart from 08:15. Probe p of sample i is 1.5 + p + i/10, so probe 1 of
  // sample 3 is 2.8. Deleting ids 3 and 4 leaves ids 1, 2, 5 and 6.
  for (int i = 0; i < 6; ++i) {
    QVariantList f{QString("2025-11-03 08:%1:00").arg(15 + i)};
    for (int p = 0; p < sensores; ++p) f << 1.5 + p + i / 10.0;
    historia << f;
  }
  crearAnterior(sistema + "/" + tunel + ".dat", {mon::tablaHistoria(sensores)}, {historia}, {3, 4});
  if (QTest::currentTestFailed()) return;

  QVector<QVariantList> alarmas;
  for (int i = 1; i <= 4; ++i)
    alarmas << QVariantList{fecha, QString::fromUtf8("ALARMA POR ALTA TEMPERATURA Sensor %1").arg(i), tunel, "Administrador"};
  // Alarmas loses row id 1 and Eventos gets no rows.
  crearAnterior(sistema + "/Alarmas.dat", {mon::tablaAlarmas("Alarmas"), mon::tablaAlarmas("Eventos")}, {alarmas, {}}, {1});
  if (QTest::currentTestFailed()) return;

  // Two users with ids 0 and 1, hashed passwords and no deletions; the second uses non-ASCII
  // letters.
  crearAnterior(sistema + "/Usuarios.dat", {mon::tablaUsuarios()},
                {{{0, "admin", plat::hashContrasena("clave"), "Administrador"},
                  {1, QString::fromUtf8("ñandú"), plat::hashContrasena("otra"), QString::fromUtf8("Ñandú Pérez")}}},
                {});
}

// Row ids are selected first so the gaps left by deletes show in the dump.
Volcado volcar(const QString& archivo) {
  Volcado v;
  db::Error e;
  auto base = abrirBD(archivo, &e);
  // When the file cannot be opened, the result holds one "<error>" table with the message.
  if (!base) {
    v["<error>"] = {{e.mensaje}};
    return v;
  }
  for (const QString& t : base->tablas()) {
    auto rs = base->consultar(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(db::Database::citar(t)), {}, &e);
    // A failed query puts a single row holding the error message in place of the table's rows.
    v[t] = rs ? rs->filas() : QVector<QVector<QVariant>>{{e.mensaje}};
  }
  return v;
}

QStringList esquema(const QString& archivo) {
  QStringList r;
  db::Error e;
  auto base = abrirBD(archivo, &e);
  // An open failure gives one entry with the message in angle brackets; a failed query gives an
  // empty list.
  if (!base) return {"<" + e.mensaje + ">"};
  // Entries with a NULL sql, such as SQLite's automatic indexes, are skipped.
  auto rs = base->consultar("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", {}, &e);
  if (rs)
    for (const auto& f : rs->filas()) r << f.value(0).toString();
  return r;
}

QString shellSqlcipher(const QString& carpeta, const QString& archivo, const QString& sql) {
  QProcess clave;
  clave.start(QStringLiteral(ZEV_BINARY_DIR "/zevurivov-clave"), {carpeta});
  // A timeout after 60 s or a non-zero exit returns the key tool's error text in angle brackets,
  // and the shell is never started.
  if (!clave.waitForFinished(60000) || clave.exitCode() != 0)
    return "<zevurivov-clave: " + QString::fromUtf8(clave.readAllStandardError()) + ">";
  QProcess shell;
  // Errors are merged into the returned text, so they show up in the comparison against the
  // expected output.
  shell.setProcessChannelMode(QProcess::MergedChannels);
  shell.start(QStringLiteral("sqlcipher"), {archivo});
  if (!shell.waitForStarted(30000)) return "<no se pudo iniciar sqlcipher>";
  // The key statements go in before the SQL so the shell can read the encrypted file. Closing the
  // write channel ends the input so the shell exits.
  shell.write(clave.readAllStandardOutput());
  shell.write(sql.toUtf8() + "\n");
  shell.closeWriteChannel();
  if (!shell.waitForFinished(60000)) return "<sqlcipher no terminó>";
  // Trimming drops the trailing newline, so the answer matches expected strings like "ok\n1".
  return QString::fromUtf8(shell.readAll()).trimmed();
}

QString usarArchivosEnShell(const QString& carpeta, const QString& tunel) {
  const QString sistema = carpeta + "/Sistema/";
  // In each case the expected output starts with "ok", the line integrity_check prints for a sound
  // file. Each SELECT searches in a letter case different from the inserted text, so a count of 1
  // shows the column compares without regard to case.
  const QString t = db::Database::citar(tunel);
  // Per file: the statements after the integrity check, and the lines they must print.
  const QVector<std::tuple<QString, QString, QString>> casos{
      {"Procesos.dat",
       "INSERT INTO " + t + " (Proceso, Fecha_Ini, Producto, Pallets, Activo, Observacion) "
       "VALUES ('Shell-1', '2026-01-05 00:00:00', 'Uva', 3, 0, 'desde el shell');\n"
       "SELECT count(*) FROM " + t + " WHERE Proceso = 'SHELL-1';\n"
       "INSERT INTO Tarjas VALUES ('T-900', '" + tunel + "', 'Shell-1', 'Uva', 'Granel', 'Caja');\n"
       "SELECT count(*) FROM Tarjas WHERE NroTarja = 't-900' AND Proceso = 'shell-1';\n"
       "INSERT INTO Puchos (NroTarja, Proceso) VALUES ('U-901', 'Shell-1');\n"
       "SELECT count(*) FROM Puchos WHERE NroTarja = 'u-901';",
       "ok\n1\n1\n1"},
      {tunel + ".dat",
       "INSERT INTO Historia (Fecha, P1) VALUES ('2026-01-05 10:00:00', 2.5);\n"
       "SELECT P1 FROM Historia WHERE Fecha = '2026-01-05 10:00:00';",
       "ok\n2.5"},
      {"Alarmas.dat",
       "INSERT INTO Alarmas VALUES ('2026-01-05 10:00:00', 'Prueba del shell', '" + tunel + "', 'Administrador');\n"
       "SELECT count(*) FROM Alarmas WHERE Equipo = '" + tunel.toUpper() + "' AND Descripcion = 'prueba del shell';\n"
       "INSERT INTO Eventos VALUES ('2026-01-05 10:00:00', 'Evento', '" + tunel + "', 'Administrador');\n"
       "SELECT count(*) FROM Eventos WHERE Operador = 'administrador';",
       "ok\n1\n1"},
      {"Usuarios.dat",
       "INSERT INTO Tabla1 VALUES ((SELECT count(*) FROM Tabla1), 'shell', 'x', 'Usuario del shell');\n"
       "SELECT count(*) FROM Tabla1 WHERE Login = 'SHELL';",
       "ok\n1"},
  };
  QStringList fallas;
  for (const auto& [archivo, sql, esperado] : casos) {
    const QString salida = shellSqlcipher(carpeta, sistema + archivo, "PRAGMA integrity_check;\n" + sql);
    // Each mismatch adds the file name and the whole answer; an empty result means every file
    // answered as expected.
    if (salida != esperado) fallas << archivo + ": " + salida;
  }
  return fallas.join("\n");
}

}  // namespace prueba
