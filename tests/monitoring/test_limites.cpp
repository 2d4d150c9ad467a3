/*
 * Exercises how alarm limits and probe enable flags are entered, stored and shown. The Limites
 * fixture writes a configuration file with one tunnel per entry, each with the given probe count,
 * and builds the matching program state. It also records MensajeActivo each time a box is shown.
 * EntradaLimite is driven with scripted answers, and each case checks the prompts, the key left in
 * the file and the value left in the state. The window tests check layout positions, immediate
 * display to one decimal, and that a tunnel switch discards unsaved checkboxes; a reload checks
 * that the loader reads back what the form wrote.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "monitoring/configuracion.h"
#include "monitoring/limites.h"
#include "monitoring/ventanalimites.h"
#include "platform/pantalla.h"
#include "platform/profile.h"
#include "support/instalacion.h"
#include "support/pixeles.h"

using namespace prueba;
using plat::px;

namespace {

// A configuration file and a matching state (limits 8 and -2, every probe enabled), without
// databases.
struct Limites {
  Instalacion inst;
  mon::EstadoPrograma e;
  // One entry per box shown: the value of e.MensajeActivo at that moment, as appended by the
  // prompter hook.
  QVector<bool> mensajeActivoEnCajas;

  explicit Limites(const QVector<int>& sensores, const QMap<QString, QString>& claves = {}) {
    ConfigPrueba c;
    c.tuneles.clear();
    // The default tunnel list is cleared so only the tunnels given here, named Tunel1, Tunel2 and
    // so on, are written.
    for (int t = 0; t < sensores.size(); ++t) c.tuneles.push_back({QString("Tunel%1").arg(t + 1), sensores[t], true, 0});
    // Entries keyed "SectorN/Key" replace what is written; the tests pass an empty value where a
    // key must be missing.
    c.claves = claves;
    inst.escribirConfiguracion(c);
    e = estadoDePrueba(sensores);
    e.ArchivoConfiguracion = inst.sistema("Configuracion.ini");
    // The hook captures this and reads the fixture's own state, so the fixture must stay where it
    // was built.
    inst.prompter.alMostrar = [this] { mensajeActivoEnCajas << e.MensajeActivo; };
  }
  // Tunnel index t maps to section Sector(t+1), so tunnel 1 reads Sector2.
  QString clave(int t, const QString& k) const { return plat::LeerIni(e.ArchivoConfiguracion, QString("Sector%1").arg(t + 1), k); }
};

}  // namespace

class TestLimites : public QObject {
  Q_OBJECT
private slots:
  // The program's own default font, as the program sets it, so what fits does not depend on the
  // machine's default.
  void initTestCase() { plat::fijarFuentePrograma(); }

  void entradaLimite_data() {
    QTest::addColumn<bool>("alta");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<QString>("guardado");  // the key afterwards
    QTest::addColumn<double>("limite");     // the state afterwards
    QTest::addColumn<bool>("errorRango");
    QTest::newRow("-50 se guarda") << false << "-50" << "-50" << -50.0 << false;
    QTest::newRow("100 se guarda") << true << "100" << "100" << 100.0 << false;
    // -50 and 100 are stored, while -50.1 and 100.5 are not: the key and the state keep -2 or 8,
    // and a second box reports the error.
    QTest::newRow("-50.1 fuera de rango") << false << "-50.1" << "-2" << -2.0 << true;
    QTest::newRow("100.5 fuera de rango") << true << "100.5" << "8" << 8.0 << true;
    QTest::newRow("100,5 con coma fuera de rango") << true << "100,5" << "8" << 8.0 << true;
    // An answer that is not wholly a number, including "5abc", is dropped without an error box and
    // changes nothing.
    QTest::newRow("texto no numerico") << true << "abc" << "8" << 8.0 << false;
    QTest::newRow("numero seguido de texto") << true << "5abc" << "8" << 8.0 << false;
    // An empty answer stands for a cancelled box.
    QTest::newRow("cancelar") << false << "" << "-2" << -2.0 << false;
    // A decimal comma is written as a point, but "7.50", " -,5 " trimmed to "-.5" and "1e2" keep
    // the text as typed, apart from the comma.
    QTest::newRow("coma decimal") << true << "7,5" << "7.5" << 7.5 << false;
    QTest::newRow("dos decimales como se escribieron") << true << "7.50" << "7.50" << 7.5 << false;
    QTest::newRow("blancos y coma sin entero") << false << " -,5 " << "-.5" << -0.5 << false;
    QTest::newRow("exponente") << true << "1e2" << "1e2" << 100.0 << false;
    // A low limit above the high limit of 8 is accepted, with no cross check.
    QTest::newRow("baja sobre la alta se acepta") << false << "20" << "20" << 20.0 << false;
  }
  void entradaLimite() {
    QFETCH(bool, alta);
    QFETCH(QString, respuesta);
    QFETCH(QString, guardado);
    QFETCH(double, limite);
    QFETCH(bool, errorRango);
    Limites f({1, 3});
    f.inst.prompter.textos << respuesta;
    // Tunnel index 1 and probe index 2 are shown to the operator as Tunel2 and Sensor 3.
    const auto r = mon::EntradaLimite(f.e, f.inst.servicios, 1, 2, alta);

    const auto& m = f.inst.prompter.mostrados;
    QVERIFY(m.size() >= 1 && m[0].entrada);
    QCOMPARE(m[0].texto, (alta ? QString("Ingrese valor de alarma por alta temperatura")
                               : QString("Ingrese valor de alarma por baja temperatura")) +
                             "\nSensor: Sensor 3\nTúnel: Tunel2");
    QCOMPARE(m[0].titulo, QString("Cambio de condición de alarma Sensor 3"));
    if (errorRango) {
      QCOMPARE(r, mon::ResultadoLimite::FueraDeRango);
      QCOMPARE(m.size(), 2);
      QCOMPARE(m[1].texto, QString("Error de entrada de Datos"));
      QCOMPARE(m[1].estilo, int(plat::SoloAceptar));
      QCOMPARE(m[1].titulo, QString("Mensaje de Error"));
    } else {
      QCOMPARE(m.size(), 1);
    }
    // MensajeActivo is true while each box is open and false once EntradaLimite returns.
    QCOMPARE(f.mensajeActivoEnCajas, QVector<bool>(m.size(), true));
    QVERIFY(!f.e.MensajeActivo);

    QCOMPARE(f.clave(1, alta ? "ALUSensor3" : "ALLSensor3"), guardado);
    // Only the key being entered changes; the other limit of the same probe keeps its written
    // value.
    QCOMPARE(f.clave(1, alta ? "ALLSensor3" : "ALUSensor3"), alta ? QString("-2") : QString("8"));
    QCOMPARE(alta ? f.e.LimiteAlto[1][2] : f.e.LimiteBajo[1][2], limite);
    QCOMPARE(f.e.LimiteAlto[0][0], 8.0);  // other tunnels untouched
  }

  // What the form writes is what the loader reads at the next start.
  void limiteConComaSobreviveAlReinicio() {
    Instalacion inst;
    ConfigPrueba c;
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    // Loading first fills the state that EntradaLimite updates; the second load then reads "7,5"
    // back from the file as 7.5.
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    inst.prompter.textos << "7,5" << "-1,25";
    mon::EntradaLimite(e, inst.servicios, 0, 0, true);
    mon::EntradaLimite(e, inst.servicios, 0, 1, false);
    mon::EstadoPrograma otro;
    QVERIFY(mon::LeerConfiguracion(otro, inst.servicios));
    QCOMPARE(otro.LimiteAlto[0][0], 7.5);
    QCOMPARE(otro.LimiteBajo[0][1], -1.25);
  }

  void aplicarEscribeYTomaLasHabilitaciones() {
    // The missing key for probe 3 of tunnel 2 is written by the call, not skipped.
    Limites f({1, 3}, {{"Sector2/HABSensor3", QString()}});  // a probe whose key is missing
    f.e.SensorHabilitado[1][2] = 0;
    // One flag per probe of tunnel 2, in order: each is written as 0 or 1 and copied into the
    // state, with no message box.
    mon::AplicarHabilitacion(f.e, 1, {false, true, true});
    QCOMPARE(f.clave(1, "HABSensor1"), QString("0"));
    QCOMPARE(f.clave(1, "HABSensor2"), QString("1"));
    QCOMPARE(f.clave(1, "HABSensor3"), QString("1"));
    QCOMPARE(f.e.SensorHabilitado[1][0], 0);
    QCOMPARE(f.e.SensorHabilitado[1][1], 1);
    QCOMPARE(f.e.SensorHabilitado[1][2], 1);
    // The other tunnel's flag is left as it was written.
    QCOMPARE(f.clave(0, "HABSensor1"), QString("1"));
    QVERIFY(f.inst.prompter.mostrados.isEmpty());
  }

  // Long probe names show whole (smaller, on two lines) or by both ends, the whole name as tool tip.
  void nombresLargos() {
    Limites f({3});
    f.e.EtiquetasSensor[0][0] = QString::fromUtf8("Sonda pulpa pallet posición 12");
    f.e.EtiquetasSensor[0][1] = QString::fromUtf8("Retorno evaporador Ñuble");
    // A name with no spaces cannot be split over two lines, so it has to be shown by both ends.
    f.e.EtiquetasSensor[0][2] = QString::fromUtf8("Sondapulpapalletposicióndoce");
    mon::VentanaLimites w(f.e, f.inst.servicios);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int r = 0; r < 3; ++r) nombreVisible(w.lblSensor(r), f.e.EtiquetasSensor[0][r]);
    QCOMPARE(w.lblSensor(0)->text(), f.e.EtiquetasSensor[0][0]);
  }

  void formulario() {
    // Tunnel 2 has no probes; tunnel 3 has the most a tunnel can have.
    Limites f({3, 0, 16}, {{"Sector1/ALUSensor3", QString()}, {"Sector1/ALLSensor2", "-1.25"}});
    QPointer<mon::VentanaLimites> w = new mon::VentanaLimites(f.e, f.inst.servicios);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QString("Configuración de Alarmas"));
    QCOMPARE(w->cmbSector()->count(), 3);
    QCOMPARE(w->cmbSector()->itemText(2), QString("Tunel3"));
    QCOMPARE(w->tunel(), 0);

    // Limits come from the file at once; a missing key is 0.
    QCOMPARE(w->lblSensor(1)->text(), QString("Sensor 2"));
    QCOMPARE(w->txtALU(0)->text(), QString("8,0"));
    QCOMPARE(w->txtALL(1)->text(), QString("-1,3"));
    QCOMPARE(w->txtALU(2)->text(), QString("0,0"));
    QCOMPARE(f.e.LimiteAlto[0][2], 0.0);
    QVERIFY(w->txtALU(2)->isVisible() && w->chkHabilitar(2)->isChecked());
    // Rows beyond the tunnel's probe count are hidden.
    QVERIFY(!w->txtALU(3)->isVisible() && !w->chkHabilitar(3)->isVisible());
    // With three probes the buttons sit at 720 + 2 × 360 + 375 + 120, one 360 step per probe after
    // the first, and the vertical line ends at 1080 + 2 × 360.
    QCOMPARE(w->cmdCerrar()->y(), px(720 + 2 * 360 + 375 + 120));
    QCOMPARE(w->cmdAplicar()->y(), w->cmdCerrar()->y());
    QCOMPARE(w->lnaVertical()->geometry().bottom(), px(1080 + 2 * 360));

    // A click on a cell asks for the limit; it acts and shows at once.
    f.inst.prompter.textos << "9,25";
    // The prompt, the file, the state and the cell all change in the one click: 9.25 is stored as
    // typed and shown as 9,3.
    QTest::mouseClick(w->txtALU(1), Qt::LeftButton);
    QCOMPARE(w->txtALU(1)->text(), QString("9,3"));
    QCOMPARE(f.e.LimiteAlto[0][1], 9.25);
    QCOMPARE(f.clave(0, "ALUSensor2"), QString("9.25"));

    // An unsaved box is lost when another tunnel is chosen; "Aplicar" stores it.
    w->chkHabilitar(0)->setChecked(false);
    w->cmbSector()->setCurrentIndex(1);
    QCOMPARE(w->tunel(), 1);
    QVERIFY(!w->txtALU(0)->isVisible());
    QVERIFY(!w->lnaVertical()->isVisible());
    // With no probes the buttons move up to 480 + 255 + 120 and the vertical line is hidden.
    QCOMPARE(w->cmdCerrar()->y(), px(480 + 255 + 120));
    w->cmdAplicar()->click();
    w->cmbSector()->setCurrentIndex(0);
    QVERIFY(w->chkHabilitar(0)->isChecked());
    w->chkHabilitar(0)->setChecked(false);
    w->cmdAplicar()->click();
    QCOMPARE(f.clave(0, "HABSensor1"), QString("0"));
    QCOMPARE(f.e.SensorHabilitado[0][0], 0);

    // Probe 16 is shown and changed like any other.
    w->cmbSector()->setCurrentIndex(2);
    QVERIFY(w->txtALL(15)->isVisible());
    f.inst.prompter.textos << "-3";
    QTest::mouseClick(w->txtALL(15), Qt::LeftButton);
    QCOMPARE(f.e.LimiteBajo[2][15], -3.0);
    QCOMPARE(w->txtALL(15)->text(), QString("-3,0"));
    QVERIFY(!f.e.MensajeActivo);

    w->cmdCerrar()->click();
    // Cerrar deletes the window, which the QPointer then sees as null.
    QTRY_VERIFY(w.isNull());
  }
};

QTEST_MAIN(TestLimites)
#include "test_limites.moc"
