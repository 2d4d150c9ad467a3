// What the operator sees on the process window and the tag screens: row labels whose number
// shows whole, and a history grid whose 25 rows and whole sample times all show.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QTableView>
#include <QtTest>

#include "processes/pantallatarjas.h"
#include "processes/ventanaprocesos.h"
#include "support/procesos.h"

using namespace prueba;
using proc::Pantalla;
using proc::PantallaTarjas;

namespace {

// Whether any of the label's text pixels fall in the two columns inside its right border: a
// text cut at the border leaves its ink there.
bool tintaJuntoAlBorde(QLabel* l) {
  const QImage img = l->grab().toImage();
  const int w = img.width();
  for (int x = w - 3; x <= w - 2; ++x)
    for (int y = 2; y < img.height() - 2; ++y)
      if (qGray(img.pixel(x, y)) < 128) return true;
  return false;
}

}  // namespace

class TestVistaProcesos : public QObject {
  Q_OBJECT
private slots:
  // Every row label of the three screens shows its whole caption inside its box.
  void rotulosDeTarjasEnteros() {
    Programa p;
    ProcesoPrueba pr("P-1", 68, 136);
    agregarProceso(p.inst, pr);
    plat::Formularios f;
    registrarPantallasTarjas(f, p);
    p.e.SectorTarjas = "Tunel1";
    p.e.ProcesoTarjas = "P-1";
    QVector<PantallaTarjas*> pantallas{qobject_cast<PantallaTarjas*>(f.mostrar(PantallaTarjas::nombre(Pantalla::Tarjas))),
                                      qobject_cast<PantallaTarjas*>(f.mostrar(PantallaTarjas::nombre(Pantalla::Puchos1)))};
    pantallas << f.abierto<PantallaTarjas>(PantallaTarjas::nombre(Pantalla::Puchos2));
    QStringList ultimos;
    for (PantallaTarjas* s : pantallas) {
      QVERIFY(s);
      QCOMPARE(s->filas(), 68);
      ultimos << s->etiqueta(67)->text();
      for (int k = 0; k < s->filas(); ++k) {
        QLabel* l = s->etiqueta(k);
        QCOMPARE(l->font().family(), QString("Liberation Sans"));
        QVERIFY(l->font().bold());
        const int ancho = QFontMetrics(l->font()).horizontalAdvance(l->text());
        QVERIFY2(l->indent() + ancho <= l->contentsRect().width(),
                 qPrintable(QString("%1: %2 + %3 > %4").arg(l->text()).arg(l->indent()).arg(ancho).arg(l->contentsRect().width())));
        QVERIFY2(!tintaJuntoAlBorde(l), qPrintable(l->text()));
      }
    }
    QCOMPARE(ultimos, (QStringList{"Pallet Nº68", "Pucho Nº68", "Pucho Nº136"}));
    cerrarFormularios(f);
  }

  // The 25 newest samples of a running process all show, each time whole on one line.
  void grillaDe25FilasEnteras() {
    Programa p;
    ProcesoPrueba pr("P-1", 0, 0);
    agregarProceso(p.inst, pr);
    agregarMuestras(p.inst, "Tunel1", pr.inicio, 60, 40, {1.5, 2.5});
    if (QTest::currentTestFailed()) return;
    p.e.ProcesoCorriendo[0] = true;
    p.inst.reloj.t = pr.inicio.addSecs(3600);
    plat::Formularios f;
    proc::VentanaProcesos v(p.e, p.inst.servicios, f);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto* g = v.findChild<QTableView*>("Grid");
    QCOMPARE(g->model()->rowCount(), 25);
    QCOMPARE(g->model()->index(0, 0).data().toString(), pr.inicio.addSecs(60 * 39).toString("dd/MM/yyyy HH:mm:ss"));
    QVERIFY2(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(0) <= g->columnWidth(0),
             qPrintable(QString("%1 > %2").arg(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(0)).arg(g->columnWidth(0))));
    QVERIFY(g->rowHeight(0) >= g->fontMetrics().height());
    QVERIFY2(g->rowViewportPosition(24) + g->rowHeight(24) <= g->viewport()->height(),
             qPrintable(QString("row 25 ends at %1, view %2").arg(g->rowViewportPosition(24) + g->rowHeight(24)).arg(g->viewport()->height())));
  }
};

QTEST_MAIN(TestVistaProcesos)
#include "test_vista_procesos.moc"
