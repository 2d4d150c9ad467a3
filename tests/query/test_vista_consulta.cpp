// What the operator sees on the query form: whole sample times, a new process shown from its
// newest sample, buttons that stay put while a report runs, and fonts that do not depend on the
// machine's default.
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

#include "query/consulta.h"
#include "query/modelohistoria.h"
#include "support/procesos.h"

using namespace prueba;
using cons::FormConsulta;

namespace {

QDateTime en(int dia, int h, int m, int s) { return QDateTime(QDate(2026, 3, dia), QTime(h, m, s)); }

// Two finished processes of tunnel 1 with 300 samples each, a minute apart.
struct Consulta {
  Programa p;
  plat::Formularios f;
  Consulta() {
    for (int k = 0; k < 2; ++k) {
      ProcesoPrueba pr(QStringLiteral("P-%1").arg(k + 1), 1, 1);
      pr.inicio = en(10 + 2 * k, 8, 0, 0);
      pr.fin = pr.inicio.addSecs(60 * 299);
      agregarProceso(p.inst, pr);
    }
    for (int k = 0; k < 2; ++k) agregarMuestras(p.inst, "Tunel1", en(10 + 2 * k, 8, 0, 0), 60, 300, {2.0 + k});
    if (QTest::currentTestFailed()) qFatal("historia de prueba");
    f.registrar("frmConsulta", [this] { return new FormConsulta(p.e, p.inst.servicios, f); });
  }
  ~Consulta() { cerrarFormularios(f); }
  FormConsulta* abrir() {
    p.e.TunelActual = 1;
    auto* w = qobject_cast<FormConsulta*>(f.mostrar("frmConsulta"));
    if (w && !QTest::qWaitForWindowExposed(w)) return nullptr;
    return w;
  }
};

// The date column shows its text whole: the widest sample time's cell fits the column.
void fechaEntera(FormConsulta* w) {
  QTableView* g = w->grilla();
  QVERIFY(g->model()->rowCount() > 0);
  const QString texto = g->model()->index(0, 0).data().toString();
  QCOMPARE(texto.size(), QString("dd/MM/yyyy HH:mm:ss").size());
  QVERIFY2(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(0) <= g->columnWidth(0),
           qPrintable(QString("%1 > %2").arg(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(0)).arg(g->columnWidth(0))));
}

}  // namespace

class TestVistaConsulta : public QObject {
  Q_OBJECT
private slots:
  // After scrolling to the end of one process, the next one opens at its newest sample.
  void otroProcesoDesdeLaMuestraMasNueva() {
    Consulta c;
    FormConsulta* w = c.abrir();
    QVERIFY(w);
    fechaEntera(w);
    QScrollBar* barra = w->grilla()->verticalScrollBar();
    QVERIFY(barra->maximum() > 0);
    barra->setValue(barra->maximum());
    w->procesos()->setCurrentIndex(1);
    w->elegirProceso(1);
    QCOMPARE(barra->value(), 0);
    QCOMPARE(w->grilla()->rowAt(0), 0);
    QCOMPARE(w->modelo()->index(0, 0).data().toString(), en(12, 8, 0, 0).addSecs(60 * 299).toString("dd/MM/yyyy HH:mm:ss"));
    fechaEntera(w);
  }

  // "Exportando....." comes and goes without moving a button; the labels' font is a real family.
  void avisoDeReporteNoMueveBotones() {
    Consulta c;
    FormConsulta* w = c.abrir();
    QVERIFY(w);
    std::function<void()> terminar;
    w->generarReporte = [&](bool, std::function<void()> hecho) { terminar = std::move(hecho); };
    const QStringList botones{"cmdImprimir", "cmdCambia", "cmdPuchos", "cmdExportar", "cmdGrafico", "cmdBuscar", "cmdSalir"};
    auto lugares = [&] {
      QApplication::processEvents();
      QVector<QPoint> r;
      for (const QString& b : botones) r << w->boton(b)->mapTo(w, QPoint(0, 0));
      return r;
    };
    const auto antes = lugares();
    w->exportar();
    auto* aviso = w->findChild<QLabel*>("lblmensaje");
    QVERIFY(aviso->isVisible());
    QCOMPARE(aviso->text(), QString("Exportando....."));
    QCOMPARE(lugares(), antes);
    QVERIFY(terminar);
    terminar();
    QVERIFY(!aviso->isVisible());
    QCOMPARE(lugares(), antes);

    for (QLabel* l : {w->valor("LblFini"), w->valor("LblProducto"), aviso}) {
      QCOMPARE(l->font().family(), QString("Liberation Sans"));
      QVERIFY(l->font().bold());
    }
  }
};

QTEST_MAIN(TestVistaConsulta)
#include "test_vista_consulta.moc"
