// What the operator sees of alarms: the alarm window names any tunnel whole, and the alarm
// history lists what was raised after it opened, its pickers drawn inside their frames.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/ventanaalarma.h"
#include "monitoring/ventanahistorialalarmas.h"
#include "platform/modelotabla.h"
#include "platform/pantalla.h"
#include "support/instalacion.h"

using namespace prueba;

namespace {

// The text, in the font the label draws it with, fits the label's box.
void cabe(mon::TextoAlarma* l) {
  const QSizeF t = plat::tamanoTexto(l->fuenteUsada(), l->texto(), l->contentsRect().width(), true);
  QVERIFY2(t.width() <= l->contentsRect().width() && t.height() <= l->contentsRect().height(),
           qPrintable(QString("%1 (%2 pt): %3x%4 in %5x%6")
                          .arg(l->texto())
                          .arg(l->fuenteUsada().pointSizeF())
                          .arg(t.width())
                          .arg(t.height())
                          .arg(l->contentsRect().width())
                          .arg(l->contentsRect().height())));
}

void crearAlarmas(Instalacion& inst) {
  plat::db::Error e;
  QVERIFY2(plat::db::Database::crear(inst.sistema("Alarmas.dat"), inst.servicios.claveBD,
                                     {mon::tablaAlarmas("Alarmas"), mon::tablaAlarmas("Eventos")}, &e),
           qPrintable(e.mensaje));
}

void agregarAlarma(Instalacion& inst, const QDateTime& t, const QString& descripcion, const QString& equipo) {
  auto base = abrirBD(inst.sistema("Alarmas.dat"));
  QVERIFY(base);
  QVERIFY(base->agregar("Alarmas", {{0, plat::db::textoFecha(t)}, {1, descripcion}, {2, equipo}, {3, "Ana"}}));
}

QStringList descripciones(const mon::VentanaHistorialAlarmas& w) {
  QStringList r;
  for (int i = 0; i < w.modelo()->rowCount(); ++i) r << w.modelo()->index(i, 1).data().toString();
  return r;
}

}  // namespace

class TestVistaAlarmas : public QObject {
  Q_OBJECT
private slots:
  void ventanaConNombresLargos_data() {
    QTest::addColumn<QString>("tunel");
    QTest::addColumn<bool>("tamanoDiseno");  // the window keeps its designed size; else it may grow taller
    QTest::newRow("corto") << "Tunel1" << true;
    QTest::newRow("con acentos") << "Cámara Frigorífica No 12 Exportación" << true;
    QTest::newRow("64 letras") << QString("Cámara Frigorífica Número Doce de Exportación Sector Norte Lado A").left(64) << true;
    QTest::newRow("una palabra de 120") << QString(120, QChar(u'W')) << false;
    QTest::newRow("255 letras") << QString("Cámara Frigorífica ").repeated(14).left(255) << false;
  }
  void ventanaConNombresLargos() {
    QFETCH(QString, tunel);
    QFETCH(bool, tamanoDiseno);
    mon::VentanaAlarma w;
    w.mostrarTextos("ALARMA POR ALTA TEMPERATURA " + tunel, "Sensor de pulpa entrada norte");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.textoTunel(), "ALARMA POR ALTA TEMPERATURA " + tunel);
    cabe(w.rotuloTunel());
    cabe(w.rotuloSensor());
    QCOMPARE(w.rotuloTunel()->fuenteUsada().family(), QString("Times New Roman"));
    if (tunel == "Tunel1") QCOMPARE(w.rotuloTunel()->fuenteUsada().pointSizeF(), 18.0);
    QCOMPARE(w.width(), 9540 / 15);
    QVERIFY(w.height() >= 2670 / 15);
    if (tamanoDiseno) QCOMPARE(w.height(), 2670 / 15);
    // The button stays inside the window, below the texts.
    QVERIFY(w.botonAceptar()->geometry().bottom() < w.height());
    QVERIFY(w.botonAceptar()->geometry().top() > w.rotuloSensor()->geometry().bottom());
  }

  // An end left as the form opened follows the present; one the operator set stays.
  void hastaSigueAlPresente() {
    Instalacion inst;
    crearAlarmas(inst);
    const QDateTime abierto = inst.reloj.t;
    agregarAlarma(inst, abierto.addSecs(-600), "antes", "Tunel1");
    mon::VentanaHistorialAlarmas w(inst.servicios);
    QCOMPARE(w.cmbEquipo()->currentText(), QString("Tunel1"));

    agregarAlarma(inst, abierto.addSecs(300), "despues", "Tunel1");
    inst.reloj.t = abierto.addSecs(360);
    w.mostrar();
    QCOMPARE(descripciones(w), (QStringList{"antes", "despues"}));
    QCOMPARE(w.dtpFin()->dateTime().toString("yyyyMMddHHmm"), inst.reloj.t.toString("yyyyMMddHHmm"));

    agregarAlarma(inst, abierto.addSecs(900), "mas tarde", "Tunel1");
    inst.reloj.t = abierto.addSecs(960);
    w.mostrar();  // still untouched: it follows again
    QCOMPARE(descripciones(w).size(), 3);

    w.dtpFin()->setDateTime(abierto.addSecs(400));  // the operator's own end
    inst.reloj.t = abierto.addSecs(2000);
    w.mostrar();
    QCOMPARE(descripciones(w), (QStringList{"antes", "despues"}));
    QCOMPARE(w.dtpFin()->dateTime().toString("yyyyMMddHHmm"), abierto.addSecs(400).toString("yyyyMMddHHmm"));
  }

  // Long descriptions and tunnel names: the columns share the grid's whole width and cut no text
  // that fits in it; the tunnel list shows the start of a long name.
  void historialUsaElAnchoDeLaGrilla() {
    Instalacion inst;
    crearAlarmas(inst);
    const QString tunel = QString::fromUtf8("Túnel de Preenfriado Norte Número Tres Cerezas de Exportación Temporada");
    agregarAlarma(inst, inst.reloj.t.addSecs(-60), QString::fromUtf8("ALARMA POR ALTA TEMPERATURA Sonda pulpa pallet posición 12"),
                  "Tunel1");
    agregarAlarma(inst, inst.reloj.t.addSecs(-30), QString::fromUtf8("Error de Comunicación Retorno evaporador Ñuble"), tunel);
    mon::VentanaHistorialAlarmas w(inst.servicios);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.cmbEquipo()->lineEdit());
    for (const QString& equipo : {tunel, QString("Tunel1")}) {
      w.cmbEquipo()->setCurrentIndex(w.cmbEquipo()->findText(equipo));
      QCOMPARE(w.cmbEquipo()->lineEdit()->cursorPosition(), 0);
      w.mostrar();
      QTableView* g = w.grilla();
      int suma = 0, cortadas = 0;
      for (int c = 0; c < 4; ++c) {
        cortadas += g->columnWidth(c) < static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c);
        suma += g->columnWidth(c);
      }
      // Nothing is cut while the grid has room; when it has none, the description still shows whole.
      QVERIFY2(suma <= g->viewport()->width(), qPrintable(QString("columns %1, grid %2").arg(suma).arg(g->viewport()->width())));
      if (cortadas > 0) QVERIFY2(suma >= g->viewport()->width() - 2, qPrintable(QString("%1 px free").arg(g->viewport()->width() - suma)));
      QVERIFY(g->columnWidth(1) >= static_cast<QAbstractItemView*>(g)->sizeHintForColumn(1));
      QCOMPARE(cortadas, equipo == "Tunel1" ? 0 : 1);
    }
    QVERIFY(w.grilla()->columnWidth(1) >= plat::px(4800));
  }

  // The captions sit on the frames' top lines; the pickers and the list stand inside the frames.
  void marcosDelHistorial() {
    Instalacion inst;
    crearAlarmas(inst);
    mon::VentanaHistorialAlarmas w(inst.servicios);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QWidget* control : {static_cast<QWidget*>(w.dtpInicio()), static_cast<QWidget*>(w.dtpFin()),
                             static_cast<QWidget*>(w.cmbEquipo())}) {
      auto* marco = qobject_cast<QGroupBox*>(control->parentWidget());
      QVERIFY(marco);
      QStyleOptionGroupBox o;
      o.initFrom(marco);
      o.text = marco->title();
      o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
      o.lineWidth = 1;
      const QRect linea = marco->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxFrame, marco);
      const QRect titulo = marco->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, marco);
      QVERIFY2(titulo.top() < linea.top() && titulo.bottom() > linea.top(),
               qPrintable(QString("%1: caption %2..%3, line %4").arg(marco->title()).arg(titulo.top()).arg(titulo.bottom()).arg(linea.top())));
      const QRect r = control->geometry();
      QVERIFY2(r.top() > linea.top() && r.bottom() < linea.bottom(),
               qPrintable(QString("%1: control %2..%3, frame %4..%5").arg(marco->title()).arg(r.top()).arg(r.bottom()).arg(linea.top()).arg(linea.bottom())));
      QVERIFY(r.top() > titulo.bottom() - 2);
    }
  }
};

QTEST_MAIN(TestVistaAlarmas)
#include "test_vista_alarmas.moc"
