// Damaged data files met by the real program at start-up: what the repair keeps, where the rows
// it cannot place go, that storing works again, and that nothing held in a file is ever run.
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "support/archivosanteriores.h"
#include "support/procesos.h"
#include "support/programa.h"

using namespace prueba;

namespace {

bool escribir(const QString& r, qint64 desde, const QByteArray& bytes) {
  QFile f(r);
  return f.open(QIODevice::ReadWrite) && f.seek(desde) && f.write(bytes) == bytes.size();
}

// Three bits of a page's ciphertext.
bool voltearBits(const QString& r, int pagina) {
  QFile f(r);
  if (pagina < 1 || !f.open(QIODevice::ReadWrite)) return false;
  for (qint64 o : {300, 1700, 3100}) {
    const qint64 en = qint64(pagina - 1) * 4096 + o;
    f.seek(en);
    const QByteArray c = f.read(1);
    if (c.size() != 1) return false;
    if (!f.seek(en) || f.write(QByteArray(1, char(c[0] ^ 0x04))) != 1) return false;
  }
  return true;
}

// A leaf of the history table from the middle of its file on: the first page whose damage the
// table's own reading meets (the index's pages are not).
int hojaDeHistoria(const QString& r) {
  const QString sonda = r + ".sonda";
  const int paginas = int(QFileInfo(r).size() / 4096);
  for (int p = paginas / 2; p <= paginas; ++p) {
    QFile::remove(sonda);
    if (!QFile::copy(r, sonda) || !voltearBits(sonda, p)) break;
    plat::db::Error e;
    filasBD(sonda, "SELECT count(*), sum(P1) FROM Historia NOT INDEXED", {}, &e);
    if (!e.mensaje.isEmpty()) {
      QFile::remove(sonda);
      return p;
    }
  }
  QFile::remove(sonda);
  return 0;
}

ConfigPrueba unTunel(int sensores) {
  ConfigPrueba c;
  c.tuneles = {{"Tunel1", sensores, true, 0}};
  c.claves["Comunicacion/Velocidad"] = "200";
  return c;
}

// The installation after its first run, the simulator answering.
void instalar(SimuladorPlc& sim, Instalacion& inst, const ConfigPrueba& c, const QStringList& planta) {
  QVERIFY2(sim.iniciar(planta), qPrintable(sim.error()));
  inst.escribirConfiguracion(c);
  inst.crearUsuarios();
  escribirAdaptadores(inst.sistema(), sim.puerto());
  mon::EstadoPrograma e;
  QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
  QVERIFY(inst.prompter.mostrados.isEmpty());
}

// Starts the program, lets it check its files, and closes it.
QStringList iniciarYSalir(Instalacion& inst, ProgramaReal& programa) {
  if (!programa.iniciar(inst.carpeta(), {}, "offscreen", "esperar 500\nsalir\n")) return {"<no inició>"};
  if (!programa.proceso().waitForFinished(120000)) return {"<no terminó>"};
  return programa.mensajes();
}

const QStringList kPlantaQuieta = {"estacion 1-4 temperatura 1 3.5", "estacion 101 registro 1 valores 0"};

}  // namespace

class TestE2EReparacion : public QObject {
  Q_OBJECT
private slots:
  // A history file of 3 probes, page 1 lost, met while its tunnel has 4: its rows are kept in
  // the table of rows set aside, the operator is told how many and where, and the file takes
  // the new layout.
  void historiaDeOtraFormaNoSePierde() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    instalar(sim, inst, unTunel(3), kPlantaQuieta);
    if (QTest::currentTestFailed()) return;
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 60, 3000, {1.0, 2.0, 3.0});
    ConfigPrueba cuatro = unTunel(4);
    cuatro.inicializado = true;
    inst.escribirConfiguracion(cuatro);
    QVERIFY(escribir(inst.sistema("Tunel1.dat"), 100, QByteArray(3900, '\x55')));

    const QStringList m = iniciarYSalir(inst, programa);
    const QString todo = m.join("\n");
    QVERIFY2(todo.contains("Tunel1.dat") && todo.contains("3000 filas legibles") && todo.contains(QString::fromUtf8("«Recuperadas»")),
             qPrintable(todo));
    QVERIFY2(!todo.contains(QString::fromUtf8("No se modificó")), qPrintable(todo));
    // The box ends with what to do: who looks at the rows set aside, and where.
    QVERIFY2(todo.contains(QString::fromUtf8("Avise al encargado del mantenimiento: él revisa las filas de la tabla "
                                             "«Recuperadas» del archivo reparado")),
             qPrintable(todo));
    const QString archivo = inst.sistema("Tunel1.dat");
    QCOMPARE(filasBD(archivo, "SELECT count(*), sum(C2) FROM Recuperadas").value(0),
             (QVector<QVariant>{qlonglong(3000), 3000.0}));
    auto db = abrirBD(archivo);
    QVERIFY(db);
    QCOMPARE(db->columnas("Historia").size(), 5);
  }

  // Page 1 of the alarms, processes and history files lost, and bits of one history leaf
  // flipped: with the record kept beside each file every other page is still checked, every
  // row goes back to its own table (two tunnels' process tables share a shape), the garbled
  // leaf's rows are lost rather than made up, and new alarms are stored again.
  void pagina1PerdidaNoDetieneElGuardado() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    ConfigPrueba c = unTunel(2);
    c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 2, true, 0}};
    instalar(sim, inst, c, {"estacion 1 temperatura 1 25.3", "estacion 2-4 temperatura 1 3.5", "estacion 101 registro 1 valores 0"});
    if (QTest::currentTestFailed()) return;
    const QString alarmas = inst.sistema("Alarmas.dat"), procesos = inst.sistema("Procesos.dat"),
                  historia = inst.sistema("Tunel1.dat");
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 60, 3000, {2.7, 10.5});
    {
      auto db = abrirBD(alarmas);
      QVERIFY(db);
      for (const char* t : {"Alarmas", "Eventos"})
        for (int i = 1; i <= 40; ++i)
          QVERIFY(db->agregar(t, {{0, QDateTime(QDate(2025, 1, 1), QTime(0, i))}, {1, QString("%1 %2").arg(t).arg(i)}, {2, "Tunel1"}, {3, "Op"}}));
      auto p = abrirBD(procesos);
      QVERIFY(p && p->comenzar());
      for (const char* t : {"Tunel1", "Tunel2"})
        for (int i = 1; i <= 300; ++i)
          QVERIFY(p->agregar(t, {{0, QString("%1-%2").arg(t).arg(i)}, {5, "Normal"}, {6, "Uva"}, {9, "Op"}, {15, 0}}));
      for (const char* t : {"Tarjas", "Puchos"})
        for (int i = 1; i <= 300; ++i) QVERIFY(p->agregar(t, {{0, QString("%1-%2").arg(t).arg(i)}, {2, "Tunel1-1"}}));
      QVERIFY(p->confirmar());
    }
    QVERIFY(voltearBits(historia, hojaDeHistoria(historia)));
    for (const QString& a : {alarmas, procesos, historia}) QVERIFY(escribir(a, 0, QByteArray(4096, '\0')));

    QVERIFY(programa.iniciar(inst.carpeta()));
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() > 40; }, 30000), qPrintable(programa.salida()));
    programa.detener();
    const QString todo = programa.salida();  // the box's paragraphs, on one line
    QVERIFY2(todo.contains("Alarmas.dat") && todo.contains("Procesos.dat") && todo.contains("Tunel1.dat"), qPrintable(todo));
    QVERIFY2(!todo.contains("No se modificó") && !todo.contains("filas legibles"), qPrintable(todo));
    for (const char* t : {"Alarmas", "Eventos"}) {
      const auto filas = filasBD(alarmas, QString("SELECT rowid, Descripcion FROM %1 WHERE rowid <= 40").arg(t));
      QCOMPARE(filas.size(), 40);
      for (const auto& f : filas) QCOMPARE(f[1].toString(), QString("%1 %2").arg(t).arg(f[0].toInt()));
    }
    for (const char* t : {"Tunel1", "Tunel2", "Tarjas", "Puchos"})
      QCOMPARE(filasBD(procesos, QString("SELECT count(*) FROM %1 WHERE rowid = CAST(substr(%2, %3) AS INTEGER)")
                                     .arg(t, QString(t).startsWith("Tunel") ? "Proceso" : "NroTarja")
                                     .arg(QString(t).size() + 2))
                   .value(0).value(0).toInt(),
               300);
    QVERIFY(filasBD(procesos, "SELECT name FROM sqlite_master WHERE name = 'Recuperadas'").isEmpty());
    // Only the garbled leaf's rows are missing, and no value is other than measured.
    const auto h = filasBD(historia, "SELECT count(*), sum(P1 = 2.7 AND P2 = 10.5) FROM Historia");
    QVERIFY2(h.value(0).value(0).toInt() < 3000 && h.value(0).value(0).toInt() > 2800, qPrintable(h.value(0).value(0).toString()));
    QCOMPARE(h.value(0).value(1).toInt(), h.value(0).value(0).toInt());
  }

  // Page 1 of a history file lost with the record of it: its pages cannot be checked, so the
  // file is left as it is and the operator is told why, not shown it "repaired" with rows read
  // from pages nobody could check.
  void sinPagina1NiResguardoNoSeReconstruye() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    instalar(sim, inst, unTunel(2), kPlantaQuieta);
    if (QTest::currentTestFailed()) return;
    const QString historia = inst.sistema("Tunel1.dat");
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 60, 3000, {2.7, 10.5});
    QFile::remove(historia + ".pagina1");
    QVERIFY(escribir(historia, 0, QByteArray(4096, '\0')));
    QFile f(historia);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    f.close();

    const QString todo = iniciarYSalir(inst, programa).join("\n");
    QVERIFY2(todo.contains("Tunel1.dat") && todo.contains(QString::fromUtf8("se perdió su primera página")) &&
                 todo.contains(QString::fromUtf8("No se modificó")),
             qPrintable(todo));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), antes);
  }

  // A table definition in the file altered to attach and write another file: the repair builds
  // the table from the program's own definition and runs nothing of what the file holds, nor
  // builds an index from the file's text.
  void esquemaDelArchivoNoSeEjecuta() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    instalar(sim, inst, unTunel(2), kPlantaQuieta);
    if (QTest::currentTestFailed()) return;
    const QString procesos = inst.sistema("Procesos.dat"), ajeno = inst.carpeta() + "/ajeno.dat";
    {
      auto db = abrirBD(procesos);
      QVERIFY(db);
      QVERIFY(db->ejecutar("PRAGMA writable_schema = ON"));
      QVERIFY(db->ejecutar(QString("UPDATE sqlite_master SET sql = sql || '; ATTACH ''%1'' AS z; CREATE TABLE z.t(x); "
                                   "INSERT INTO z.t VALUES (1)' WHERE name = 'Tunel1'").arg(ajeno)));
      // A table the program does not define, with a partial index whose expression would run
      // over every row.
      QVERIFY(db->ejecutar("CREATE TABLE Libre (a INTEGER)"));
      QVERIFY(db->ejecutar("CREATE INDEX Parcial ON Libre (a) WHERE a < 0"));
    }
    QVERIFY(escribir(procesos, 2 * 4096 + 200, QByteArray(64, '\x55')));  // the Tarjas page

    const QString todo = iniciarYSalir(inst, programa).join("\n");
    QVERIFY2(todo.contains("Procesos.dat"), qPrintable(todo));
    QVERIFY(!QFile::exists(ajeno));
    const auto sql = filasBD(procesos, "SELECT group_concat(sql, ' ') FROM sqlite_master");
    QVERIFY(!sql.isEmpty());
    QVERIFY2(!sql[0][0].toString().contains("ATTACH"), qPrintable(sql[0][0].toString()));
    QVERIFY2(!sql[0][0].toString().contains("Parcial"), qPrintable(sql[0][0].toString()));
    QCOMPARE(filasBD(procesos, "PRAGMA integrity_check").value(0).value(0).toString(), QString("ok"));
  }

  // Rows deleted with the standard shell (secure delete off) stay deleted through a repair.
  void filasBorradasNoVuelven() {
    SimuladorPlc sim;
    Instalacion inst;
    ProgramaReal programa;
    instalar(sim, inst, unTunel(2), kPlantaQuieta);
    if (QTest::currentTestFailed()) return;
    const QString historia = inst.sistema("Tunel1.dat");
    agregarMuestras(inst, "Tunel1", QDateTime(QDate(2025, 1, 1), QTime(0, 0)), 60, 3000, {1.0, 2.0});
    const QString shell = shellSqlcipher(inst.carpeta(), historia, "PRAGMA secure_delete = OFF;\nDELETE FROM Historia WHERE rowid <= 1000;\n");
    QCOMPARE(filasBD(historia, "SELECT count(*) FROM Historia").value(0).value(0).toInt(), 2000);
    QVERIFY(escribir(historia, 4096 + 200, QByteArray(64, '\x55')));  // the table's root page

    const QString todo = iniciarYSalir(inst, programa).join("\n");
    QVERIFY2(todo.contains("Tunel1.dat"), qPrintable(todo + shell));
    QCOMPARE(filasBD(historia, "SELECT count(*), min(rowid) FROM Historia").value(0),
             (QVector<QVariant>{qlonglong(2000), qlonglong(1001)}));
    QVERIFY(filasBD(historia, "SELECT * FROM Recuperadas").isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestE2EReparacion)
#include "test_e2e_reparacion.moc"
