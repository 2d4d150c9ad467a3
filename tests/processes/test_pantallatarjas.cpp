/*
 * Checks the tag-entry screens for pallets and for puchos, the latter split over two windows once
 * there are more than 68: the layout numbers from DisponerPantalla and the row positions, the
 * search for repeated tags, and whole load, edit and save cycles against the test installation's
 * Procesos.dat. Pantallas builds a loaded program with the three screens registered, opens a
 * screen by first putting tunnel and process into the shared state, and reads stored rows back in
 * rowid order. Message boxes go through a scripted prompter whose recorded messages and alMostrar
 * hook let tests check text, style and that MensajeActivo holds only while a message shows.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "processes/pantallatarjas.h"
#include "processes/proceso.h"
#include "support/procesos.h"

using namespace prueba;
using proc::Pantalla;
using proc::PantallaTarjas;

namespace {

// Two tunnels, the names the tests open screens for.
ConfigPrueba dosTuneles() {
  ConfigPrueba c;
  c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
  return c;
}

// Runs pending deleteLater deletions, so a screen that closed itself is really gone before the
// registry is asked about it.
void borrarPendientes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A loaded installation with the three screens registered by name.
struct Pantallas {
  Programa p;
  plat::Formularios f;
  // The destructor body runs before the members go, so open forms are closed while the program
  // still exists.
  explicit Pantallas(const ConfigPrueba& c = dosTuneles()) : p(c) {
    registrarPantallasTarjas(f, p);
  }
  ~Pantallas() { cerrarFormularios(f); }
  PantallaTarjas* abrir(Pantalla pant, const QString& tunel, const QString& proceso) {
    // The screen takes its tunnel and process from these shared fields when it opens, so they are
    // set before mostrar; changing them later does not move an open screen.
    p.e.SectorTarjas = tunel;
    p.e.ProcesoTarjas = proceso;
    // qobject_cast yields null when the form shown is not a PantallaTarjas.
    return qobject_cast<PantallaTarjas*>(f.mostrar(PantallaTarjas::nombre(pant)));
  }
  PantallaTarjas* abierta(Pantalla pant) {
    // Deferred deletions run first, so a screen that closed itself reads as not open.
    borrarPendientes();
    return f.abierto<PantallaTarjas>(PantallaTarjas::nombre(pant));
  }
  PrompterGuion& cajas() { return p.inst.prompter; }
  QVector<QVector<QVariant>> tarjas(const QString& tabla, const QString& tunel, const QString& proceso) {
    // Rows come back in insertion order, one per tag box: tag, product, Embalaje and Envase.
    return filasDe(p.inst, "Procesos.dat",
                   "SELECT NroTarja, Producto, Embalaje, Envase FROM " + tabla +
                       " WHERE SectorFrio = ? AND Proceso = ? ORDER BY rowid",
                   {tunel, proceso});
  }
};

QStringList columna(const QVector<QVector<QVariant>>& filas, int c) {
  QStringList r;
  // A SQL NULL arrives as an invalid QVariant and shows as "<null>", so rows never written can be
  // told from empty strings.
  for (const auto& f : filas) r << (f[c].isValid() ? f[c].toString() : "<null>");
  return r;
}

}  // namespace

class TestPantallaTarjas : public QObject {
  Q_OBJECT
private slots:
  // Rows, columns, buttons and window size for each count the screens must handle.
  void disposicion_data() {
    QTest::addColumn<int>("pantalla");
    QTest::addColumn<int>("cantidad");
    QTest::addColumn<int>("filas");
    QTest::addColumn<bool>("dosColumnas");
    QTest::addColumn<bool>("botones");
    QTest::addColumn<bool>("dividida");
    QTest::addColumn<int>("botonesTop");
    QTest::addColumn<int>("guardarLeft");
    QTest::addColumn<QSize>("ventana");
    QTest::addColumn<QString>("ultima");
    // Screen values are stored as ints so they fit an int data column.
    const int T = int(Pantalla::Tarjas), P1 = int(Pantalla::Puchos1), P2 = int(Pantalla::Puchos2);
    QTest::newRow("0 pallets") << T << 0 << 0 << false << true << false << 1320 << 2400 << QSize(7482, 2255) << "Pallet Nº1";
    QTest::newRow("1 pallet") << T << 1 << 1 << false << true << false << 1215 << 2400 << QSize(7482, 2150) << "Pallet Nº1";
    QTest::newRow("33 pallets") << T << 33 << 33 << false << true << false << 9375 << 2400 << QSize(7482, 10310) << "Pallet Nº33";
    // 33 rows fit one column; from 34 on the screen uses two columns and the window stops growing
    // at 14565 x 10565.
    QTest::newRow("34 pallets") << T << 34 << 34 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pallet Nº34";
    QTest::newRow("35 pallets") << T << 35 << 35 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pallet Nº35";
    QTest::newRow("68 pallets") << T << 68 << 68 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pallet Nº68";
    // Pallet screens stop at 68 rows: asking for 90 still lays out 68.
    QTest::newRow("90 pallets cut") << T << 90 << 68 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pallet Nº68";
    QTest::newRow("68 puchos") << P1 << 68 << 68 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pucho Nº68";
    // At 69 the puchos are split: the first screen keeps 68 rows and no buttons, and its window is
    // 500 shorter than a full one (10065 against 10565).
    QTest::newRow("69 puchos, first") << P1 << 69 << 68 << true << false << true << 1320 << 2400 << QSize(14565, 10065) << "Pucho Nº68";
    // The second screen takes the rest, 69 - 68 = 1 row, numbered from 69.
    QTest::newRow("69 puchos, second") << P2 << 69 << 1 << false << true << false << 1215 << 2400 << QSize(7482, 2150) << "Pucho Nº69";
    QTest::newRow("101 puchos, second") << P2 << 101 << 33 << false << true << false << 9375 << 2400 << QSize(7482, 10310) << "Pucho Nº101";
    QTest::newRow("102 puchos, second") << P2 << 102 << 34 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pucho Nº102";
    QTest::newRow("136 puchos, second") << P2 << 136 << 68 << true << true << false << 9630 << 5880 << QSize(14565, 10565) << "Pucho Nº136";
  }
  void disposicion() {
    QFETCH(int, pantalla);
    QFETCH(int, cantidad);
    const auto pant = Pantalla(pantalla);
    const auto d = proc::DisponerPantalla(pant, cantidad);
    QTEST(d.filas, "filas");
    QTEST(d.dosColumnas, "dosColumnas");
    QTEST(d.botones, "botones");
    QTEST(d.dividida, "dividida");
    if (d.botones) {
      QTEST(d.botonesTop, "botonesTop");
      QTEST(d.guardarLeft, "guardarLeft");
      // Cancel always sits 1800 to the right of Save when the buttons are shown.
      QCOMPARE(d.cancelarLeft, d.guardarLeft + 1800);
    }
    QTEST(QSize(d.ancho, d.alto), "ventana");
    // max keeps the index at 0 when there are no rows, so an empty screen still names row 1.
    QTEST(proc::textoFila(pant, d, std::max(d.filas - 1, 0)), "ultima");
  }

  void lugares() {
    using proc::cajasFila;
    using proc::etiquetaFila;
    // Row 34 stands beside row 0, row 67 beside row 33.
    QCOMPARE(etiquetaFila(Pantalla::Tarjas, 0).topLeft(), QPoint(120, 840));
    // Rows step down by 255 from y 840.
    QCOMPARE(etiquetaFila(Pantalla::Tarjas, 33).topLeft(), QPoint(120, 840 + 255 * 33));
    // Row 34 opens the second column at x 7200, back at the top.
    QCOMPARE(etiquetaFila(Pantalla::Tarjas, 34).topLeft(), QPoint(7200, 840));
    QCOMPARE(etiquetaFila(Pantalla::Puchos1, 67).topLeft(), QPoint(7200, 840 + 255 * 33));
    QCOMPARE(cajasFila(Pantalla::Tarjas, 34)[0].topLeft(), QPoint(8280, 840));
    // The fourth box of a row starts 4560 to the right of the first (8280 to 12840).
    QCOMPARE(cajasFila(Pantalla::Tarjas, 34)[3].left(), 12840);
    QCOMPARE(etiquetaFila(Pantalla::Puchos2, 0).left(), 0);
    // On the second pucho screen row 35 is the second row of its right column, 840 + 255 = 1095
    // down.
    QCOMPARE(cajasFila(Pantalla::Puchos2, 35)[0].topLeft(), QPoint(8400, 1095));
    const QSize escritorio(20000, 12000);
    // One pallet gives a 7482 x 2150 window, centred: (20000 - 7482) / 2 = 6259 and (12000 - 2150)
    // / 2 = 4925.
    QCOMPARE(proc::posicionVentana(proc::DisponerPantalla(Pantalla::Tarjas, 1), escritorio), QPoint(6259, 4925));
    QCOMPARE(proc::posicionVentana(proc::DisponerPantalla(Pantalla::Puchos1, 69), escritorio), QPoint(2317, 267));
    // Given the first screen's position, the second is placed 300 to the right and 300 down from
    // it.
    QCOMPARE(proc::posicionVentana(proc::DisponerPantalla(Pantalla::Puchos2, 69), escritorio, QPoint(2317, 267)),
             QPoint(2617, 567));
  }

  // Rows compared from the last down: of equal tags the highest-numbered row is emptied.
  void repetidas_data() {
    QTest::addColumn<QStringList>("tarjas");
    QTest::addColumn<int>("fila");
    QTest::newRow("none") << QStringList{"A1", "A2", "", ""} << -1;
    // " A7 " equals "A7" once stripped, and the later of the two rows, 5, is reported.
    QTest::newRow("later row of a pair") << QStringList{"", "", "A7", "", "", " A7 "} << 5;
    QTest::newRow("three alike, highest first") << QStringList{"B", "B", "B"} << 2;
    QTest::newRow("letter case counts") << QStringList{"ab", "AB"} << -1;
    // Row 2 holds only spaces, so it is not empty as typed, and stripped it equals the empty row
    // 0.
    QTest::newRow("blanks pair with an empty box") << QStringList{"", "X", "  "} << 2;
    // Rows empty as typed are not compared with each other.
    QTest::newRow("empty boxes alone never repeat") << QStringList{"", "", ""} << -1;
  }
  void repetidas() {
    QFETCH(QStringList, tarjas);
    QTEST(proc::FilaRepetida(tarjas), "fila");
  }

  void cargaYGuardado() {
    Pantallas s;
    // P-1 has three pallets and container "varios", which leaves the container boxes free; P-2 has
    // one pallet.
    agregarProceso(s.p.inst, [] { ProcesoPrueba p("P-1", 3); p.envase = "varios"; return p; }());
    agregarProceso(s.p.inst, ProcesoPrueba("P-2", 1));
    // Stored row 2 gets values that must show in the second row of boxes.
    ejecutarEn(s.p.inst, "Procesos.dat",
               "UPDATE Tarjas SET NroTarja = 'T2', Envase = 'Bin', Embalaje = 'E2' WHERE rowid = 2");

    PantallaTarjas* w = s.abrir(Pantalla::Tarjas, "Tunel1", " p-1 ");  // number as typed elsewhere
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Ingreso de Tarjas"));
    QCOMPARE(w->filas(), 3);
    QCOMPARE(w->etiqueta(2)->text(), QString("Pallet Nº3"));
    QCOMPARE(w->tunel()->text(), QString("Tunel1"));
    // The title shows the process as given, spaces and case kept, while the stored rows are still
    // found as P-1.
    QCOMPARE(w->titulo()->text(), QString("Proceso:  p-1 "));
    // Fixed product: shown and locked; free container: typed, loaded from the stored row.
    QVERIFY(!w->producto(0)->isEnabled());
    QCOMPARE(w->producto(0)->text(), QString("Manzana"));
    QVERIFY(w->envase(0)->isEnabled());
    QCOMPARE(w->envase(0)->text(), QString());
    QCOMPARE(w->tarja(1)->text(), QString("T2"));
    QCOMPARE(w->envase(1)->text(), QString("Bin"));
    QCOMPARE(w->embalaje(1)->text(), QString("E2"));
    // Typed characters that do not show are refused: "T\u202e3" would look like another tag.
    for (QLineEdit* caja : {w->tarja(2), w->envase(2)}) {
      // The whole insert is refused, visible "T" and "3" included, so the box stays empty.
      caja->insert(QString::fromUtf8("T\u202e3\a"));
      QCOMPARE(caja->text(), QString());
    }

    w->tarja(0)->setText("ABCDEFGHIJKLMNO");  // 15 characters: the first 12 are kept, as typed
    // The leading space stays in the tag and is saved as " t3".
    w->tarja(2)->setText(" t3");
    // Packing is stripped and saved as "Emb".
    w->embalaje(0)->setText("  Emb  ");
    // The first 20 characters are three spaces and "Contenedor grande", which stripping leaves as
    // "Contenedor grande".
    w->envase(2)->setText("   Contenedor grande de madera");  // cut to 20, then stripped

    // The screen stays with its process whatever is chosen in the query meanwhile.
    s.p.e.SectorTarjas = "Tunel2";
    s.p.e.ProcesoTarjas = "P-2";
    bool activo = false;
    // The hook records MensajeActivo at the moment the message shows: true then, false afterwards.
    s.cajas().alMostrar = [&] { activo = s.p.e.MensajeActivo; };
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(s.cajas().mostrados[0].texto, QString("Tarjas Ingresadas"));
    QCOMPARE(s.cajas().mostrados[0].titulo, QString("Ingreso de Tarjas"));
    QCOMPARE(s.cajas().mostrados[0].estilo, int(plat::Informacion));
    QVERIFY(activo);
    QVERIFY(!s.p.e.MensajeActivo);
    // After the success message the screen has closed itself.
    QVERIFY(!s.abierta(Pantalla::Tarjas));

    const auto filas = s.tarjas("Tarjas", "Tunel1", "P-1");
    // Tags keep their first 12 characters and leading space, while Embalaje and Envase are
    // stripped.
    QCOMPARE(columna(filas, 0), (QStringList{"ABCDEFGHIJKL", "T2", " t3"}));
    QCOMPARE(columna(filas, 1), (QStringList{"Manzana", "Manzana", "Manzana"}));
    QCOMPARE(columna(filas, 2), (QStringList{"Emb", "E2", ""}));
    QCOMPARE(columna(filas, 3), (QStringList{"", "Bin", "Contenedor grande"}));
    // P-2's one row stays NULL: the save went to Tunel1 and P-1 although the shared fields now
    // name Tunel2 and P-2.
    QCOMPARE(columna(s.tarjas("Tarjas", "Tunel1", "P-2"), 0), QStringList{"<null>"});

    // Opened again, it shows what was saved.
    w = s.abrir(Pantalla::Tarjas, "Tunel1", "P-1");
    QCOMPARE(w->tarja(0)->text(), QString("ABCDEFGHIJKL"));
    QCOMPARE(w->envase(2)->text(), QString("Contenedor grande"));
  }

  // A tunnel name longer than a stored text: the process start keeps it cut in the tag rows, and
  // the screen still finds those rows to save into and to load from.
  void tunelDeNombreLargo() {
    const QString largo = "Tunel de frio principal norte";
    ConfigPrueba c;
    c.tuneles = {{largo, 2, true, 0}};
    Pantallas s(c);
    mon::TipoProceso p;
    p.Proceso = "L-1";
    p.Fecha_Ini = QDate(2026, 3, 14);
    p.Hora_Ini = QTime(8, 0);
    p.Producto = "Manzana";
    p.Envase = "Caja";
    p.Pallets = 2;
    p.Operador = "Ana";
    // Starts the process through the normal start path, which writes its two tag rows under the
    // cut tunnel name.
    QCOMPARE(proc::GuardarProceso(s.p.e, s.p.inst.servicios, 0, p), proc::ResultadoInicio::Iniciado);

    PantallaTarjas* w = s.abrir(Pantalla::Tarjas, largo, "L-1");
    QCOMPARE(w->filas(), 2);
    w->tarja(0)->setText("T1");
    w->tarja(1)->setText("T2");
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(s.cajas().mostrados[0].texto, QString("Tarjas Ingresadas"));
    // The rows live under the first 20 characters of the name, "Tunel de frio princi".
    QCOMPARE(columna(s.tarjas("Tarjas", largo.left(20), "L-1"), 0), (QStringList{"T1", "T2"}));

    w = s.abrir(Pantalla::Tarjas, largo, "L-1");
    QCOMPARE(w->tarja(0)->text(), QString("T1"));
    QCOMPARE(w->tarja(1)->text(), QString("T2"));
  }

  void repetidaEnPantalla() {
    Pantallas s;
    agregarProceso(s.p.inst, ProcesoPrueba("P-1", 6));
    PantallaTarjas* w = s.abrir(Pantalla::Tarjas, "Tunel1", "P-1");
    w->tarja(1)->setText("A7");
    // Rows 1 and 4 repeat once stripped; row 4, the higher, is the one emptied and focused.
    w->tarja(4)->setText(" A7 ");
    // A packing value in row 0 would show in column 2 if anything were written.
    w->embalaje(0)->setText("E");
    bool activo = false;
    s.cajas().alMostrar = [&] { activo = s.p.e.MensajeActivo; };
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(s.cajas().mostrados[0].texto, QString("No se puede repetir el número de tarja en el mismo proceso"));
    QCOMPARE(s.cajas().mostrados[0].titulo, QString("Error ingreso de datos"));
    QCOMPARE(s.cajas().mostrados[0].estilo, int(plat::Critico));
    QVERIFY(activo);
    QVERIFY(!s.p.e.MensajeActivo);
    QCOMPARE(w->tarja(4)->text(), QString());
    QCOMPARE(w->tarja(1)->text(), QString("A7"));
    QCOMPARE(w->focusWidget(), w->tarja(4));
    // After the error Save stays enabled and the screen stays open.
    QVERIFY(w->guardar()->isEnabled());
    QVERIFY(s.abierta(Pantalla::Tarjas));
    QCOMPARE(columna(s.tarjas("Tarjas", "Tunel1", "P-1"), 2), QStringList(6, "<null>"));  // nothing written
  }

  void puchoDeOtroProceso() {
    Pantallas s;
    // Second argument pallets, third puchos, fourth tunnel: P-1 with three pucho rows, P-2 with
    // one, and another P-1 in Tunel2 with one.
    agregarProceso(s.p.inst, ProcesoPrueba("P-1", 0, 3));
    agregarProceso(s.p.inst, ProcesoPrueba("P-2", 0, 1));
    agregarProceso(s.p.inst, ProcesoPrueba("P-1", 0, 1, "Tunel2"));
    ejecutarEn(s.p.inst, "Procesos.dat", "UPDATE Puchos SET NroTarja = 'x-9' WHERE Proceso = 'P-2'");
    ejecutarEn(s.p.inst, "Procesos.dat", "UPDATE Puchos SET NroTarja = 'Z1' WHERE SectorFrio = 'Tunel2'");

    PantallaTarjas* w = s.abrir(Pantalla::Puchos1, "Tunel1", "P-1");
    QVERIFY(!s.abierta(Pantalla::Puchos2));
    w->tarja(0)->setText("Z1");   // same number, other tunnel: not another process
    w->tarja(1)->setText("X-9");  // stored for P-2 in another letter case
    w->tarja(2)->setText("W");
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    // Only P-2 is reported: letter case is ignored against other processes, and Z1 under Tunel2 is
    // not taken as another process.
    QCOMPARE(s.cajas().mostrados[0].texto,
             QString("No se puede repetir el número de tarja. Tarja ingresada en el proceso P-2, del sector Tunel1"));
    QCOMPARE(s.cajas().mostrados[0].estilo, int(plat::Critico));
    // The conflicting box is emptied and focused, and no row is written.
    QCOMPARE(w->tarja(1)->text(), QString());
    QCOMPARE(w->focusWidget(), w->tarja(1));
    QVERIFY(!s.p.e.MensajeActivo);
    QCOMPARE(columna(s.tarjas("Puchos", "Tunel1", "P-1"), 0), QStringList(3, "<null>"));

    w->tarja(1)->setText("Q");
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.last().texto, QString("Tarjas Ingresadas"));
    QCOMPARE(columna(s.tarjas("Puchos", "Tunel1", "P-1"), 0), (QStringList{"Z1", "Q", "W"}));

    // Saving again: the process's own stored tags are no conflict.
    w = s.abrir(Pantalla::Puchos1, "Tunel1", "P-1");
    // Saved unchanged, the Z1, Q and W already stored for this process raise no conflict.
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.last().texto, QString("Tarjas Ingresadas"));

    // Pallet tags are only compared within their screen.
    agregarProceso(s.p.inst, ProcesoPrueba("P-3", 1));
    w = s.abrir(Pantalla::Tarjas, "Tunel1", "P-3");
    // "x-9" is stored as a pucho of P-2, yet a pallet tag with the same text saves.
    w->tarja(0)->setText("x-9");
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.last().texto, QString("Tarjas Ingresadas"));
  }

  // Boxes without a stored row are never reported as saved, and nothing is written.
  void filasSinRegistro_data() {
    QTest::addColumn<int>("guardadas");
    QTest::addColumn<QString>("faltan");
    // Four boxes and two stored rows leave rows 3 and 4 without a record: plural with a range.
    QTest::newRow("two missing") << 2 << "los pallets 3 a 4";
    QTest::newRow("one missing") << 3 << "el pallet 4";
    QTest::newRow("no stored rows") << 0 << "los pallets 1 a 4";
  }
  void filasSinRegistro() {
    QFETCH(int, guardadas);
    QFETCH(QString, faltan);
    Pantallas s;
    agregarProceso(s.p.inst, [&] { ProcesoPrueba p("P-1", 4); p.tarjasGuardadas = guardadas; return p; }());
    PantallaTarjas* w = s.abrir(Pantalla::Tarjas, "Tunel1", "P-1");
    QCOMPARE(w->filas(), 4);
    for (int k = 0; k < 4; ++k) w->tarja(k)->setText(QString("T%1").arg(k));
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(s.cajas().mostrados[0].texto, "No se guardaron las tarjas: el proceso no tiene registro para " + faltan +
                                               ". Consulte con su proveedor del Software.");
    QCOMPARE(s.cajas().mostrados[0].estilo, int(plat::Critico));
    QVERIFY(!s.p.e.MensajeActivo);
    QVERIFY(w->guardar()->isEnabled());
    QVERIFY(s.abierta(Pantalla::Tarjas));
    // None of the stored rows has been written.
    QCOMPARE(columna(s.tarjas("Tarjas", "Tunel1", "P-1"), 0), QStringList(guardadas, "<null>"));
  }

  void puchosEnDosPantallas() {
    Pantallas s;
    // 100 pucho rows with product "VARIOS", which leaves the product boxes editable, as checked
    // below.
    agregarProceso(s.p.inst, [] { ProcesoPrueba p("P-1", 0, 100); p.producto = "VARIOS"; return p; }());
    // Stored row k gets tag "K" followed by its rowid, so K1 to K100 follow the storage order.
    ejecutarEn(s.p.inst, "Procesos.dat", "UPDATE Puchos SET NroTarja = 'K' || rowid, Producto = 'Pera'");

    PantallaTarjas* uno = s.abrir(Pantalla::Puchos1, "Tunel1", "P-1");
    // Opening the first screen has opened the second as well.
    PantallaTarjas* dos = s.abierta(Pantalla::Puchos2);
    QVERIFY(uno && dos);
    QVERIFY(uno->disposicion().dividida);
    QVERIFY(!uno->guardar()->isVisible());
    QCOMPARE(uno->filas(), 68);
    // 100 = 68 on the first screen + 32 on the second.
    QCOMPARE(dos->filas(), 32);
    QCOMPARE(dos->windowTitle(), QString("Ingreso de Puchos Segunda Pantalla"));
    QCOMPARE(dos->etiqueta(0)->text(), QString("Pucho Nº69"));
    QCOMPARE(dos->pos(), uno->pos() + QPoint(20, 20));
    // Stored row k goes to screen 1 row k, and from the 69th on to screen 2.
    QCOMPARE(uno->tarja(0)->text(), QString("K1"));
    QCOMPARE(uno->tarja(67)->text(), QString("K68"));
    QCOMPARE(dos->tarja(0)->text(), QString("K69"));
    QCOMPARE(dos->tarja(31)->text(), QString("K100"));
    QVERIFY(uno->producto(5)->isEnabled());
    QCOMPARE(uno->producto(5)->text(), QString("Pera"));

    // Repeats are looked for within each screen, screen 1 first; across screens they are fine.
    dos->tarja(3)->setText("K1");
    uno->tarja(10)->setText("K3");
    // Saving from the second screen checks screen 1 first and reports its repeat there, emptying
    // row 10.
    dos->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(uno->tarja(10)->text(), QString());
    QCOMPARE(uno->focusWidget(), uno->tarja(10));
    uno->tarja(10)->setText("nuevo");
    dos->tarja(31)->setText("ultimo");
    dos->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.last().texto, QString("Tarjas Ingresadas"));
    QVERIFY(!s.abierta(Pantalla::Puchos2));
    // A successful save closes both screens.
    QVERIFY(!s.abierta(Pantalla::Puchos1));
    const QStringList tarjas = columna(s.tarjas("Puchos", "Tunel1", "P-1"), 0);
    QCOMPARE(tarjas.size(), 100);
    QCOMPARE(tarjas[10], QString("nuevo"));
    // Stored row 72 (index 71 = 68 + 3) took screen 2's row 3, so K1 now sits there as well as in
    // row 1.
    QCOMPARE(tarjas[71], QString("K1"));
    QCOMPARE(tarjas[99], QString("ultimo"));

    // Closing either screen closes both.
    s.abrir(Pantalla::Puchos1, "Tunel1", "P-1");
    s.abierta(Pantalla::Puchos2)->cancelar()->click();
    QVERIFY(!s.abierta(Pantalla::Puchos2));
    QVERIFY(!s.abierta(Pantalla::Puchos1));
    s.abrir(Pantalla::Puchos1, "Tunel1", "P-1")->close();
    QVERIFY(!s.abierta(Pantalla::Puchos2));
    QVERIFY(!s.abierta(Pantalla::Puchos1));
    s.abrir(Pantalla::Puchos1, "Tunel1", "P-1");
    // Closing the first screen through the registry, by its form name, also closes the second.
    s.f.cerrar("frmPuchos1");
    QVERIFY(!s.abierta(Pantalla::Puchos2));
  }

  void procesosDatEliminado() {
    Pantallas s;
    agregarProceso(s.p.inst, ProcesoPrueba("P-1", 2));
    PantallaTarjas* w = s.abrir(Pantalla::Tarjas, "Tunel1", "P-1");
    // The database file is removed while the screen is open.
    QVERIFY(QFile::remove(s.p.inst.sistema("Procesos.dat")));
    w->GuardarTarjas();
    QCOMPARE(s.cajas().mostrados.size(), 1);
    QCOMPARE(s.cajas().mostrados[0].texto,
             QString("La base de datos Procesos fue eliminada, consulte con su proveedor de software"));
    // Besides showing the message, the save sets servicios.terminando.
    QVERIFY(s.p.inst.servicios.terminando);
  }
};

QTEST_MAIN(TestPantallaTarjas)
#include "test_pantallatarjas.moc"
