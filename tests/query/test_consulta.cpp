#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "processes/pantallatarjas.h"
#include "query/buscartarja.h"
#include "query/consulta.h"
#include "platform/database.h"
#include "query/modelohistoria.h"
#include "support/procesos.h"

using namespace prueba;
using cons::FormConsulta;

namespace {

// Report buttons: all disabled when no process is shown and while a report runs, and all enabled
// once a report finishes.
const QStringList kBotonesReporte{"cmdImprimir", "cmdCambia", "cmdExportar", "cmdGrafico", "cmdBuscar", "cmdPuchos"};
// Value labels that must stay blank when there is no process to show.
const QStringList kValores{"LblFini", "LblHini", "LblFfin", "LblHfin", "LblProducto", "LblPallets", "LblOrigen",
                           "LblDestino", "LblOpeIni", "LblOpeFin", "LblEnvase", "LblPuchos", "lblCondicion",
                           "lblObservacion"};

// Builds a local date-time in one fixed month, so each test gives only day and time, for example
// en(14, 10, 20, 30) for the 14th at 10:20:30.
QDateTime en(int dia, int h, int m, int s) { return QDateTime(QDate(2026, 3, dia), QTime(h, m, s)); }

ConfigPrueba configuracion() {
  ConfigPrueba c;
  // Tunel1's second field is 3, which matches the three values each of its samples carries in
  // these tests and the three probe columns of its grid.
  c.tuneles = {{"Tunel1", 3, true, 0}, {"Tunel2", 1, true, 0}, {"Camara", 1, false, 0}};
  // Because this label has no short form, the grid heads that probe column with an empty string.
  c.claves["Sector1/EtiquetaSensor3"] = "sensor 2";  // not in the short-heading list
  return c;
}

// Owns one test program and the window registry, and opens the query form the way the program
// does.
struct Consulta {
  // Declared before f, so the program is built first and is still alive when the destructor closes
  // the forms.
  Programa p{configuracion()};
  plat::Formularios f;
  // Counts how many graph windows the registry created, so a test can tell a new window from a
  // reused one.
  int graficos = 0;
  Consulta() {
    // The factory captures this, so every opening gets the fixture's state, services and registry.
    f.registrar("frmConsulta", [this] { return new FormConsulta(p.e, p.inst.servicios, f); });
    registrarPantallasTarjas(f, p);
    f.registrar("frmGrafico", [this] {
      ++graficos;
      return new QWidget;
    });
  }
  // Closes every open form while p still exists, since the forms hold references into its state
  // and services.
  ~Consulta() { cerrarFormularios(f); }
  // TunelActual must be set before the form is shown, because the form picks its tunnel while it
  // opens.
  FormConsulta* abrir(int tunel = 1) {
    p.e.TunelActual = tunel;
    return qobject_cast<FormConsulta*>(f.mostrar("frmConsulta"));
  }
  PrompterGuion& cajas() { return p.inst.prompter; }
};

// Display text of every column in row r, in column order.
QStringList fila(const FormConsulta* w, int r) {
  QStringList t;
  auto* m = w->modelo();
  for (int c = 0; c < m->columnCount(); ++c) t << m->index(r, c).data().toString();
  return t;
}

// Horizontal header texts, one for each model column.
QStringList encabezados(const FormConsulta* w) {
  QStringList t;
  for (int c = 0; c < w->modelo()->columnCount(); ++c) t << w->modelo()->headerData(c, Qt::Horizontal).toString();
  return t;
}

// Turns a sample into its timestamp followed by its values, with "-" for a missing reading, so
// {1.5, nullopt, 3.0} gives "1.5", "-", "3".
QStringList valores(const mon::Muestra& m) {
  QStringList t{m.fecha.toString("yyyy-MM-dd HH:mm:ss")};
  for (const auto& v : m.valores) t << (v ? QString::number(*v) : "-");
  return t;
}

}  // namespace

class TestConsulta : public QObject {
  Q_OBJECT
private slots:
  // Both rows open a tunnel whose process list comes out empty, so the form must fall back to its
  // placeholder entry.
  void estadoVacio_data() {
    QTest::addColumn<int>("tunel");
    QTest::newRow("empty process table") << 2;
    QTest::newRow("tunnel without processes") << 3;
  }
  void estadoVacio() {
    QFETCH(int, tunel);
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 2, 2));  // another tunnel's process plays no part
    // Preset so the test can prove that an empty list leaves the published process untouched.
    c.p.e.ProcesoConsulta = "antes";
    FormConsulta* w = c.abrir(tunel);
    QCOMPARE(w->windowTitle(), QString("Consulta de Proceso"));
    QCOMPARE(w->procesos()->currentText(), QString("No existen Procesos"));
    QCOMPARE(w->procesos()->count(), 1);
    QVERIFY(!w->procesos()->isEnabled());
    for (const QString& b : kBotonesReporte) QVERIFY2(!w->boton(b)->isEnabled(), qPrintable(b));
    QVERIFY(w->boton("cmdSalir")->isEnabled());
    for (const QString& v : kValores) QCOMPARE(w->valor(v)->text(), QString());
    QCOMPARE(w->modelo()->rowCount(), 0);
    QCOMPARE(w->modelo()->columnCount(), 0);
    QCOMPARE(c.p.e.ProcesoConsulta, QString("antes"));
    // An empty list is shown in the combo box, not in a message box.
    QVERIFY(c.cajas().mostrados.isEmpty());
  }

  // A list that could not be read is not taken for a tunnel without processes.
  void listaIlegible() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 1, 2));
    // Keeps Procesos.dat open through a separate handle while the form opens. The test expects the
    // list read to fail in this state and the form to say so.
    auto ocupado = abrirBD(c.p.inst.sistema("Procesos.dat"));
    QVERIFY(ocupado);
    FormConsulta* w = c.abrir(1);
    QCOMPARE(w->procesos()->currentText(), QString("No se pudo leer la lista de procesos"));
    QVERIFY(!w->procesos()->isEnabled());
    for (const QString& b : kBotonesReporte) QVERIFY2(!w->boton(b)->isEnabled(), qPrintable(b));
  }

  void procesoTerminadoYEnCurso() {
    Consulta c;
    // Arguments give 0 pallets and 4 puchos, which reappear below as LblPallets and LblPuchos.
    ProcesoPrueba terminado("P-1", 0, 4);
    terminado.inicio = en(10, 8, 0, 0);
    terminado.fin = en(11, 9, 30, 0);
    terminado.operadorFin = "Luis";
    terminado.observacion = " sin novedad";
    agregarProceso(c.p.inst, terminado);
    ProcesoPrueba enCurso("P-2", 3, 0);
    enCurso.inicio = en(14, 8, 0, 0);
    agregarProceso(c.p.inst, enCurso);
    // The fixed clock is "now", which closes the range of the process still running.
    c.p.inst.reloj.t = en(14, 10, 20, 30);
    // Each bound is hit exactly once; one second outside either bound is left out.
    agregarMuestra(c.p.inst, "Tunel1", en(10, 7, 59, 59), {1.0, 1.0, 1.0});
    agregarMuestra(c.p.inst, "Tunel1", en(10, 8, 0, 0), {1.5, 2.0, 3.0});
    agregarMuestra(c.p.inst, "Tunel1", en(11, 9, 30, 0), {-0.5, std::nullopt, 2.25});
    agregarMuestra(c.p.inst, "Tunel1", en(11, 9, 30, 1), {9.0, 9.0, 9.0});
    agregarMuestra(c.p.inst, "Tunel1", en(14, 7, 59, 59), {9.0, 9.0, 9.0});
    agregarMuestra(c.p.inst, "Tunel1", en(14, 8, 0, 0), {4.0, 4.0, 4.0});
    agregarMuestra(c.p.inst, "Tunel1", en(14, 9, 0, 0), {5.0, std::nullopt, 5.0});
    agregarMuestra(c.p.inst, "Tunel1", en(14, 10, 20, 30), {6.0, 6.0, 6.0});
    agregarMuestra(c.p.inst, "Tunel1", en(14, 10, 20, 31), {7.0, 7.0, 7.0});  // later than now

    // Loading shows the first process in table order: the finished one.
    FormConsulta* w = c.abrir();
    QCOMPARE(w->findChild<QLabel*>("lblTitulo")->text(), QString("Tunel1"));
    QCOMPARE(w->procesos()->count(), 2);
    QCOMPARE(w->procesos()->currentText(), QString("P-1"));
    QCOMPARE(w->valor("LblFini")->text(), QString("10/03/2026"));
    QCOMPARE(w->valor("LblHini")->text(), QString("08:00:00"));
    QCOMPARE(w->valor("LblFfin")->text(), QString("11/03/2026"));
    QCOMPARE(w->valor("LblHfin")->text(), QString("09:30:00"));
    QCOMPARE(w->valor("LblOpeIni")->text(), QString("Ana"));
    QCOMPARE(w->valor("LblOpeFin")->text(), QString("Luis"));
    QCOMPARE(w->valor("lblObservacion")->text(), QString(" sin novedad"));
    QCOMPARE(w->valor("LblPallets")->text(), QString("0"));
    QCOMPARE(w->valor("LblPuchos")->text(), QString("4"));
    QCOMPARE(w->valor("LblProducto")->text(), QString("Manzana"));
    QVERIFY(!w->boton("cmdCambia")->isEnabled());
    QVERIFY(w->boton("cmdPuchos")->isEnabled());
    // Only the samples at 08:00:00 on the 10th and 09:30:00 on the 11th fall inside the finished
    // range. Both ends count, so the total is 2.
    QCOMPARE(c.p.e.CantidadMuestras, 2.0);
    QCOMPARE(c.p.e.HistoriaProceso.size(), size_t(2));
    // The published history stays oldest first, while the grid below shows newest first.
    QCOMPARE(valores(c.p.e.HistoriaProceso[0]), (QStringList{"2026-03-10 08:00:00", "1.5", "2", "3"}));
    QCOMPARE(valores(c.p.e.HistoriaProceso[1]), (QStringList{"2026-03-11 09:30:00", "-0.5", "-", "2.25"}));
    // The grid: newest first, short headings, an unknown probe name heads nothing.
    QCOMPARE(encabezados(w), (QStringList{"Fecha", "T", "S1", ""}));
    QCOMPARE(w->modelo()->rowCount(), 2);
    // The grid uses a decimal comma and one decimal, so 2.25 shows as "2,3" and a missing reading
    // shows as an empty cell.
    QCOMPARE(fila(w, 0), (QStringList{"11/03/2026 09:30:00", "-0,5", "", "2,3"}));
    QCOMPARE(fila(w, 1), (QStringList{"10/03/2026 08:00:00", "1,5", "2,0", "3,0"}));
    // Column widths are twips over 15: 1700 / 15 = 113 pixels for the date and 800 / 15 = 53 for
    // each probe.
    QCOMPARE(w->grilla()->columnWidth(0), 1700 / 15);
    QCOMPARE(w->grilla()->columnWidth(3), 800 / 15);
    QCOMPARE(w->modelo()->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // The running process: its range ends now.
    w->procesos()->setCurrentIndex(1);
    w->elegirProceso(1);
    QCOMPARE(c.p.e.ProcesoConsulta, QString("P-2"));
    // Choosing a process also publishes it as the target of the tag screens.
    QCOMPARE(c.p.e.SectorTarjas, QString("Tunel1"));
    QCOMPARE(c.p.e.ProcesoTarjas, QString("P-2"));
    for (const char* v : {"LblFfin", "LblHfin", "LblOpeFin", "lblObservacion"}) QCOMPARE(w->valor(v)->text(), QString());
    QVERIFY(w->boton("cmdCambia")->isEnabled());
    QVERIFY(!w->boton("cmdPuchos")->isEnabled());
    // Range 08:00:00 to now (10:20:30): the samples at 08:00, 09:00 and 10:20:30 count, while
    // 07:59:59 and 10:20:31 are left out.
    QCOMPARE(c.p.e.CantidadMuestras, 3.0);
    QCOMPARE(valores(c.p.e.HistoriaProceso.front()), (QStringList{"2026-03-14 08:00:00", "4", "4", "4"}));
    QCOMPARE(valores(c.p.e.HistoriaProceso.back()), (QStringList{"2026-03-14 10:20:30", "6", "6", "6"}));
    QCOMPARE(fila(w, 0)[0], QString("14/03/2026 10:20:30"));

    // Choosing it again later shows the samples written meanwhile.
    c.p.inst.reloj.t = en(14, 10, 25, 0);
    w->elegirProceso(1);
    QCOMPARE(c.p.e.CantidadMuestras, 4.0);
    QCOMPARE(w->modelo()->rowCount(), 4);
    QCOMPARE(fila(w, 0)[0], QString("14/03/2026 10:20:31"));
  }

  // Sample times are local wall-clock times, also across a change of the clocks.
  void fechasLocales() {
    Consulta c;
    const QByteArray antes = qgetenv("TZ");
    // Sets TZ so local times near the clock jump are read in that zone.
    qputenv("TZ", "America/Santiago");  // clocks go from 00:00 to 01:00 on 6 September 2026
    const QVector<QDateTime> horas{QDateTime(QDate(2026, 9, 5), QTime(23, 59, 0)), QDateTime(QDate(2026, 9, 6), QTime(1, 0, 0)),
                                   QDateTime(QDate(2026, 9, 6), QTime(1, 30, 15)), QDateTime(QDate(2026, 9, 7), QTime(12, 0, 0))};
    for (const QDateTime& h : horas) agregarMuestra(c.p.inst, "Tunel1", h, {1.0});
    // Written straight into the table, so the row never goes through the sample helper.
    ejecutarEn(c.p.inst, "Tunel1.dat", "INSERT INTO Historia (Fecha) VALUES ('2026-09-06 00:30:00')");  // a time the clock skips
    // Reads every Historia row between the first and last test times, the skipped 00:30 row
    // included, which makes five.
    const auto tabla = cons::LeerHistoria(c.p.inst.servicios, "Tunel1", {horas.first(), horas.last()});
    QVERIFY(tabla);
    QCOMPARE(tabla->filas(), 5);
    const auto muestras = cons::muestrasDe(*tabla, 3);
    QStringList textos;
    for (const auto& m : muestras) textos << m.fecha.toString("yyyy-MM-dd HH:mm:ss");
    // Each sample must match what fechaDeTexto makes of the stored text, both as an instant and as
    // the shown wall-clock text.
    for (int i = 0; i < 5; ++i) {
      const QDateTime local = plat::db::fechaDeTexto(filasDe(c.p.inst, "Tunel1.dat", "SELECT Fecha FROM Historia ORDER BY Fecha")[i][0].toString());
      QCOMPARE(muestras[i].fecha.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
      QCOMPARE(muestras[i].fecha.toString("yyyy-MM-dd HH:mm:ss"), local.toString("yyyy-MM-dd HH:mm:ss"));
    }
    // Sorted order is 23:59, the skipped 00:30, 01:00, 01:30:15, 12:00, so the third entry is the
    // first time after the jump.
    QCOMPARE(textos[2], QString("2026-09-06 01:00:00"));
    // From 23:59 to 01:00 across the jump only 60 real seconds pass, because local 00:00 becomes
    // 01:00.
    QCOMPARE(muestras[2].fecha.toSecsSinceEpoch() - muestras[0].fecha.toSecsSinceEpoch(), 60);
    // Puts the caller's TZ back, removing it if it was never set.
    if (antes.isNull()) qunsetenv("TZ");
    else qputenv("TZ", antes);
  }

  void sinMuestras() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 1, 1));
    // Stale history from an earlier query, which loading must clear.
    c.p.e.HistoriaProceso.resize(5);
    FormConsulta* w = c.abrir();
    QCOMPARE(c.p.e.CantidadMuestras, 0.0);
    QVERIFY(c.p.e.HistoriaProceso.empty());
    QCOMPARE(w->modelo()->rowCount(), 0);
    // Headers still come from the probe labels when there are no rows.
    QCOMPARE(encabezados(w), (QStringList{"Fecha", "T", "S1", ""}));
  }

  void botonesAbrenVentanas() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 2, 0));
    // A second process with 70 puchos, whose lower-case name must reach the puchos screen
    // unchanged.
    agregarProceso(c.p.inst, ProcesoPrueba("p-2", 1, 70));
    FormConsulta* w = c.abrir();
    w->boton("cmdCambia")->click();
    // "Tarjas" opens the tag screen for the current process, here P-1 with its two rows.
    auto* tarjas = c.f.abierto<proc::PantallaTarjas>("frmTarjas");
    QVERIFY(tarjas);
    QCOMPARE(tarjas->proceso(), QString("P-1"));
    QCOMPARE(tarjas->filas(), 2);
    w->boton("cmdGrafico")->click();
    QCOMPARE(c.graficos, 1);

    // Another choice closes the tag screens (without saving) but not the graph.
    w->procesos()->setCurrentIndex(1);
    // Choosing another process closes the open tag screen.
    w->elegirProceso(1);
    QVERIFY(!c.f.abierto("frmTarjas"));
    QVERIFY(c.f.abierto("frmGrafico"));
    // With the graph already open, clicking again creates no second window, so the count stays 1.
    w->boton("cmdGrafico")->click();
    QCOMPARE(c.graficos, 1);
    // Only p-2 has puchos, and its button opens two screens, the second one bound to p-2.
    w->boton("cmdPuchos")->click();
    QVERIFY(c.f.abierto("frmPuchos1"));
    QVERIFY(c.f.abierto("frmPuchos2"));
    QCOMPARE(c.f.abierto<proc::PantallaTarjas>("frmPuchos2")->proceso(), QString("p-2"));
    // Choosing the current entry again also closes the puchos screens.
    w->elegirProceso(1);  // the same entry again
    QVERIFY(!c.f.abierto("frmPuchos1"));
    QVERIFY(!c.f.abierto("frmPuchos2"));

    w->boton("cmdSalir")->click();
    // Salir deletes the form later, so pending deferred deletes are flushed before the registry is
    // asked. The graph stays open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!c.f.abierto("frmConsulta"));
    QVERIFY(c.f.abierto("frmGrafico"));
  }

  void reporte() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 0, 0));
    FormConsulta* w = c.abrir();
    QVERIFY(!w->boton("cmdCambia")->isEnabled());
    // With no generarReporte set, the click does nothing and the button stays enabled.
    w->boton("cmdExportar")->click();  // no report yet: nothing happens
    QVERIFY(w->boton("cmdExportar")->isEnabled());

    QVector<bool> pedidos;
    std::function<void()> terminar;
    QStringList habilitados;
    w->generarReporte = [&](bool exportar, std::function<void()> terminado) {
      pedidos << exportar;
      terminar = terminado;
      for (const QString& b : kBotonesReporte)
        if (w->boton(b)->isEnabled()) habilitados << b;
    };
    w->boton("cmdExportar")->click();
    QCOMPARE(pedidos, QVector<bool>{true});
    // All six report buttons are disabled while a report runs.
    QVERIFY(habilitados.isEmpty());
    auto* aviso = w->findChild<QLabel*>("lblmensaje");
    QVERIFY(aviso->isVisible());
    QCOMPARE(aviso->text(), QString("Exportando....."));
    // Salir stays available during a report.
    QVERIFY(w->boton("cmdSalir")->isEnabled());
    // Running the completion callback hides the notice and re-enables the buttons.
    terminar();
    QVERIFY(!aviso->isVisible());
    // Afterwards all six are enabled, "Tarjas" and "Puchos" too, until the next choice.
    for (const QString& b : kBotonesReporte) QVERIFY2(w->boton(b)->isEnabled(), qPrintable(b));
    w->boton("cmdImprimir")->click();
    QCOMPARE(pedidos, (QVector<bool>{true, false}));
    QCOMPARE(aviso->text(), QString("Imprimiendo....."));
    terminar();
    // Choosing again restores the per-process state, so "Tarjas" goes back to disabled for this
    // process.
    w->elegirProceso(0);
    QVERIFY(!w->boton("cmdCambia")->isEnabled());
  }

  void buscarTarja_data() {
    QTest::addColumn<QString>("escrito");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<int>("estilo");
    // %1 is the sector and %2 the process number.
    const QString halla = "El número de tarja ingresada, pertenece al sector= %1, proceso número= %2";
    const QString noHalla = "No se encontro el número de tarja ingresada";
    // Input is trimmed and matched without regard to case against the stored "AB-12".
    QTest::newRow("blanks around, case ignored") << " ab-12 " << halla.arg("Tunel1", "P-1") << 0;
    // A quote in the input matches the stored zz'9, which was written with an SQL-escaped quote.
    QTest::newRow("other tunnel") << "ZZ'9" << halla.arg("Tunel2", "P-7") << 0;
    // Style 16 marks a miss and 0 a hit.
    QTest::newRow("pucho tags are not searched") << "PU1" << noHalla << 16;
    // Rows 2 and 3 both hold DUP, one in each process, and the answer names the process of the
    // lower row.
    QTest::newRow("several: the first stored") << "DUP" << halla.arg("Tunel1", "P-1") << 0;
    // Blanks trim to an empty text, which matches the tag that was set to ''.
    QTest::newRow("blanks alone: the empty tag") << "   " << halla.arg("Tunel2", "P-7") << 0;
    QTest::newRow("not found") << "nada" << noHalla << 16;
  }
  void buscarTarja() {
    QFETCH(QString, escrito);
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 2, 1));
    agregarProceso(c.p.inst, ProcesoPrueba("P-7", 3, 0, "Tunel2"));
    // Rows 1 and 2 are P-1's tags and rows 3 to 5 are P-7's, as the expected answers bear out.
    ejecutarEn(c.p.inst, "Procesos.dat", "UPDATE Tarjas SET NroTarja = 'AB-12' WHERE rowid = 1");
    ejecutarEn(c.p.inst, "Procesos.dat", "UPDATE Tarjas SET NroTarja = 'DUP' WHERE rowid IN (2, 3)");
    ejecutarEn(c.p.inst, "Procesos.dat", "UPDATE Tarjas SET NroTarja = 'zz''9' WHERE rowid = 4");
    ejecutarEn(c.p.inst, "Procesos.dat", "UPDATE Tarjas SET NroTarja = '' WHERE rowid = 5");
    ejecutarEn(c.p.inst, "Procesos.dat", "UPDATE Puchos SET NroTarja = 'PU1'");
    c.cajas().textos = {escrito};
    QVector<bool> activo;
    // Records MensajeActivo each time a box appears.
    c.cajas().alMostrar = [&] { activo << c.p.e.MensajeActivo; };
    cons::BuscarTarja(c.p.e, c.p.inst.servicios);
    // Exactly one input box and one answer box.
    QCOMPARE(c.cajas().mostrados.size(), 2);
    QVERIFY(c.cajas().mostrados[0].entrada);
    QCOMPARE(c.cajas().mostrados[0].texto, QString("Ingre número de tarja a buscar"));
    QCOMPARE(c.cajas().mostrados[0].titulo, QString("Busqueda de tarja"));
    QTEST(c.cajas().mostrados[1].texto, "respuesta");
    QTEST(c.cajas().mostrados[1].estilo, "estilo");
    QCOMPARE(c.cajas().mostrados[1].titulo, QString("Atención"));
    // MensajeActivo is set during both boxes and cleared afterwards.
    QCOMPARE(activo, (QVector<bool>{true, true}));
    QVERIFY(!c.p.e.MensajeActivo);
  }

  void buscarTarjaCancelada() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 1, 0));
    FormConsulta* w = c.abrir();
    QVERIFY(QFile::remove(c.p.inst.sistema("Procesos.dat")));  // opening it would end the program
    w->boton("cmdBuscar")->click();
    // No queued text cancels the input box, so nothing more is shown and Procesos.dat is never
    // opened.
    QCOMPARE(c.cajas().mostrados.size(), 1);
    QVERIFY(c.cajas().mostrados[0].entrada);
    QVERIFY(!c.p.e.MensajeActivo);
    QVERIFY(!c.p.inst.servicios.terminando);
  }

  void historiaEliminada() {
    Consulta c;
    agregarProceso(c.p.inst, ProcesoPrueba("P-1", 1, 0));
    // Removing the tunnel's history database before opening must show a system error and start
    // program shutdown.
    QVERIFY(QFile::remove(c.p.inst.sistema("Tunel1.dat")));
    c.abrir();
    QCOMPARE(c.cajas().mostrados.size(), 1);
    QCOMPARE(c.cajas().mostrados[0].texto, QString("La base de datos Tunel1 fue eliminada, consulte con su proveedor de software"));
    QCOMPARE(c.cajas().mostrados[0].titulo, QString("Error de sistema"));
    QVERIFY(c.p.inst.servicios.terminando);
    QVERIFY(!c.p.e.MensajeActivo);
  }
};

// Generates main for this test class.
QTEST_MAIN(TestConsulta)
#include "test_consulta.moc"
