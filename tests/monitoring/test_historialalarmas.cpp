/*
 * Exercises the alarm log: listing the equipment names it holds, querying alarms by equipment and
 * period, and the window that shows the results. Each test builds a fresh installation whose
 * Alarmas.dat holds the tables Alarmas and Eventos. The Alarmas table gets seven rows placed
 * around the one-day default period that ends at the fixed clock. The query cases cover
 * minute-precision ends, equipment matched without regard to case, an apostrophe and a quoted
 * condition passed as a name. The window cases cover its defaults, date formats, column widths,
 * repeated clicks and closing, and an empty or deleted log.
 */
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/historialalarmas.h"
#include "monitoring/ventanahistorialalarmas.h"
#include "platform/pantalla.h"
#include "support/instalacion.h"

using namespace prueba;
using plat::px;

namespace {

// An alarm log; the clock reads 2026-03-14 10:20:30, so the form's default period runs from
// 2026-03-13 10:20 to 2026-03-14 10:20.
struct Registro {
  Instalacion inst;

  // With conFilas false both tables stay empty; any database error aborts the whole run with the
  // engine's message.
  explicit Registro(bool conFilas = true) {
    plat::db::Error e;
    auto base = plat::db::Database::crear(inst.sistema("Alarmas.dat"), inst.servicios.claveBD,
                                          {mon::tablaAlarmas("Alarmas"), mon::tablaAlarmas("Eventos")}, &e);
    if (!base) qFatal("%s", qPrintable(e.mensaje));
    if (!conFilas) return;
    // Rows sit on both sides of the minute edges: a at 10:19:59 falls before the start minute
    // 10:20, b at 10:20:00 is on it, c at 10:20:59 is still inside end minute 10:20, and d at
    // 10:21:00 is past it. Rows e, f and g give other equipment: one name with an apostrophe, and
    // one with none.
    const QVector<QStringList> filas = {
        {"2026-03-13 10:19:59", "a", "Tunel1"}, {"2026-03-13 10:20:00", "b", "Tunel1"},
        {"2026-03-14 08:00:00", "e", "Tunel3"}, {"2026-03-14 09:00:00", "f", "O'Higgins"},
        {"2026-03-14 09:30:00", "g", ""},       {"2026-03-14 10:20:59", "c", "Tunel1"},
        {"2026-03-14 10:21:00", "d", "Tunel1"},
    };
    // An empty equipment text is stored through textoONulo, so row g does not appear as a fourth
    // name in EquiposAlarmas.
    for (const auto& f : filas)
      if (!base->agregar("Alarmas", {{0, f[0]}, {1, f[1]}, {2, mon::textoONulo(f[2])}, {3, "Ana"}}, &e))
        qFatal("%s", qPrintable(e.mensaje));
  }
};

// Collects column 1, the description, in the order the query returned the rows, so the comparisons
// also check the order.
QStringList descripciones(const plat::db::Recordset& rs) {
  QStringList d;
  for (const auto& fila : rs.filas()) d << fila[1].toString();
  return d;
}

// Parses the same layout the log stores; text in any other layout gives an invalid QDateTime.
QDateTime fecha(const QString& texto) { return QDateTime::fromString(texto, "yyyy-MM-dd HH:mm:ss"); }

}  // namespace

class TestHistorialAlarmas : public QObject {
  Q_OBJECT
private slots:
  void equipos() {
    Registro r;
    QStringList equipos = mon::EquiposAlarmas(r.inst.servicios);
    // The order of names is not part of what is checked, so the list is sorted before comparing.
    equipos.sort();
    QCOMPARE(equipos, QStringList({"O'Higgins", "Tunel1", "Tunel3"}));
    Registro vacio(false);
    QVERIFY(mon::EquiposAlarmas(vacio.inst.servicios).isEmpty());
  }

  void consulta_data() {
    QTest::addColumn<QString>("equipo");
    QTest::addColumn<QString>("desde");
    QTest::addColumn<QString>("hasta");
    QTest::addColumn<QStringList>("esperado");
    // The pickers show minutes: both ends count to the minute, seconds of the values ignored.
    QTest::newRow("extremos incluidos al minuto")
        << "Tunel1" << "2026-03-13 10:20:30" << "2026-03-14 10:20:30" << QStringList{"b", "c"};
    QTest::newRow("mayusculas ignoradas") << "tUNEL1" << "2026-03-13 10:20:00" << "2026-03-14 10:20:00" << QStringList{"b", "c"};
    QTest::newRow("otro periodo") << "Tunel1" << "2026-03-13 00:00:00" << "2026-03-13 10:19:00" << QStringList{"a"};
    QTest::newRow("solo el tunel elegido") << "Tunel3" << "2026-03-01 00:00:00" << "2026-03-31 00:00:00" << QStringList{"e"};
    QTest::newRow("apostrofe") << "O'Higgins" << "2026-03-01 00:00:00" << "2026-03-31 00:00:00" << QStringList{"f"};
    // The quotes are matched as part of the name, so nothing is found rather than every row.
    QTest::newRow("sin coincidencia") << "Nada' OR '1'='1" << "2026-03-01 00:00:00" << "2026-03-31 00:00:00" << QStringList{};
    // A start after the end gives an empty result, not a failure.
    QTest::newRow("periodo invertido") << "Tunel1" << "2026-03-31 00:00:00" << "2026-03-01 00:00:00" << QStringList{};
  }
  void consulta() {
    QFETCH(QString, equipo);
    QFETCH(QString, desde);
    QFETCH(QString, hasta);
    QFETCH(QStringList, esperado);
    Registro r;
    auto rs = mon::ConsultarAlarmas(r.inst.servicios, equipo, fecha(desde), fecha(hasta));
    QVERIFY(rs);
    QCOMPARE(descripciones(*rs), esperado);
    // The four column names come back even when no row matches.
    QCOMPARE(rs->nombres(), QStringList({"Activacion", "Descripcion", "Equipo", "Operador"}));
  }

  void formulario() {
    Registro r;
    QPointer<mon::VentanaHistorialAlarmas> w = new mon::VentanaHistorialAlarmas(r.inst.servicios);
    w->show();
    QCOMPARE(w->windowTitle(), QString("Historial de Alarmas"));
    QCOMPARE(w->dtpInicio()->dateTime(), r.inst.reloj.t.addDays(-1));
    QCOMPARE(w->dtpFin()->dateTime(), r.inst.reloj.t);
    // The picker shows the date with backslashes and no seconds, unlike the grid's dd/MM/yyyy
    // HH:mm:ss.
    QCOMPARE(w->dtpInicio()->text(), QString("13\\03\\2026 10:20"));
    QCOMPARE(w->cmbEquipo()->count(), 3);
    QCOMPARE(w->cmbEquipo()->currentIndex(), 0);
    QAbstractItemModel* m = w->grilla()->model();
    QCOMPARE(m->rowCount(), 0);  // choosing a tunnel lists nothing by itself

    // Typed text in the combo's edit field is what the query uses, so a name in other letters
    // still finds b and c.
    w->cmbEquipo()->setEditText("tunel1");  // typed, in other letters
    w->cmdMostrar()->click();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Activacion"));
    QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QString("Operador"));
    QCOMPARE(m->index(0, 0).data().toString(), QString("13/03/2026 10:20:00"));
    QCOMPARE(m->index(1, 0).data().toString(), QString("14/03/2026 10:20:59"));
    QCOMPARE(m->index(1, 2).data().toString(), QString("Tunel1"));
    // The Descripcion and Operador columns are widened to at least these sizes once rows are
    // shown.
    QVERIFY(w->grilla()->columnWidth(1) >= px(4800));
    QVERIFY(w->grilla()->columnWidth(3) >= px(1700));
    // A second click replaces the model's rows instead of appending to them.
    w->cmdMostrar()->click();  // again: the same rows, not twice
    QCOMPARE(m->rowCount(), 2);

    w->cmbEquipo()->setEditText("Nada");
    w->cmdMostrar()->click();
    QCOMPARE(m->rowCount(), 0);
    // A query with no match still keeps the four headers and shows no message box.
    QCOMPARE(m->columnCount(), 4);
    QVERIFY(r.inst.prompter.mostrados.isEmpty());

    w->cmdSalir()->click();
    // Salir deletes the window, which the QPointer sees as null.
    QTRY_VERIFY(w.isNull());
  }

  void registroVacioMuestraSoloEncabezado() {
    Registro r(false);
    mon::VentanaHistorialAlarmas w(r.inst.servicios);
    // An empty log leaves the combo with no items, yet mostrar still builds the four headers.
    QCOMPARE(w.cmbEquipo()->count(), 0);
    w.mostrar();
    QCOMPARE(w.grilla()->model()->rowCount(), 0);
    QCOMPARE(w.grilla()->model()->columnCount(), 4);
    QCOMPARE(w.grilla()->model()->headerData(1, Qt::Horizontal).toString(), QString("Descripcion"));
  }

  void baseEliminadaTerminaElPrograma() {
    Registro r;
    mon::VentanaHistorialAlarmas w(r.inst.servicios);
    // The file is removed after the window was built, so only the query in mostrar meets the
    // missing file.
    QVERIFY(QFile::remove(r.inst.sistema("Alarmas.dat")));
    w.mostrar();
    QCOMPARE(r.inst.prompter.mostrados.size(), 1);
    QCOMPARE(r.inst.prompter.mostrados[0].texto,
             QString("La base de datos Alarmas fue eliminada, consulte con su proveedor de software"));
    QCOMPARE(r.inst.prompter.mostrados[0].titulo, QString("Error de sistema"));
    // Besides the single error box, the services are marked as terminating and the grid stays
    // empty.
    QVERIFY(r.inst.servicios.terminando);
    QCOMPARE(w.grilla()->model()->rowCount(), 0);
  }
};

QTEST_MAIN(TestHistorialAlarmas)
#include "test_historialalarmas.moc"
