// What the operator sees on the process window and the tag screens: row labels whose number
// shows whole, and a history grid whose 25 rows and whole sample times all show.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>
#include <cmath>

#include "platform/formularios.h"
#include "processes/disposiciontarjas.h"
#include "processes/pantallatarjas.h"
#include "processes/ventanaprocesos.h"
#include "support/pixeles.h"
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

const QString kTunelLargo = QString::fromUtf8("Túnel de Preenfriado Norte Número Tres Cerezas de Exportación Temporada");

ConfigPrueba configNombresLargos() {
  ConfigPrueba c;
  c.tuneles = {{kTunelLargo, 16, true, 0}, {"Tunel2", 16, true, 0}};
  c.cantidadDI = 1;
  c.claves["Sector1/EtiquetaSensor1"] = QString::fromUtf8("Sonda pulpa pallet posición 12");
  c.claves["Sector1/EtiquetaSensor2"] = QString::fromUtf8("Retorno evaporador Ñuble");
  c.claves["Sector1/EtiquetaSensor3"] = QString::fromUtf8("Sondapulpapalletposicióndoce");
  return c;
}

// WCAG contrast of a box's text (its darkest pixel) against its background (its commonest pixel).
double contraste(QWidget* w) {
  const QImage img = w->grab().toImage();
  QHash<QRgb, int> cuenta;
  QColor texto = Qt::white;
  for (int y = 3; y < img.height() - 3; ++y)
    for (int x = 3; x < img.width() - 3; ++x) {
      ++cuenta[img.pixel(x, y)];
      if (qGray(img.pixel(x, y)) < qGray(texto.rgb())) texto = img.pixelColor(x, y);
    }
  QRgb comun = 0;
  for (auto it = cuenta.cbegin(); it != cuenta.cend(); ++it)
    if (it.value() > cuenta.value(comun)) comun = it.key();
  const QColor fondo = QColor::fromRgb(comun);
  auto luz = [](const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double a = luz(fondo), b = luz(texto);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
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

  // Long tunnel and probe names on the process window: the title and the names at the reading
  // boxes show whole or keep both ends; on the tag screens "Proceso: <number>" always shows whole.
  void nombresLargos() {
    Programa p(configNombresLargos());
    ProcesoPrueba pr("L-2041-EXPORTACION", 0, 0, kTunelLargo);
    agregarProceso(p.inst, pr);
    plat::Formularios f;
    {
      proc::VentanaProcesos v(p.e, p.inst.servicios, f);
      v.resize(v.minimumSize());
      v.show();
      QVERIFY(QTest::qWaitForWindowExposed(&v));
      auto* titulo = v.findChild<QLabel*>("lblTituloProceso");
      nombreVisible(titulo, kTunelLargo);
      QVERIFY(titulo->geometry().right() < v.width());
      for (int i = 0; i < 3; ++i) nombreVisible(v.nombreSensor(i), p.e.EtiquetasSensor[0][i]);
      QCOMPARE(v.nombreSensor(1)->text(), QString::fromUtf8("Retorno evaporador Ñuble"));
      v.flechaDerecha();  // a short name gets its design size back
      QCOMPARE(titulo->text(), QString("Tunel2"));
      QCOMPARE(titulo->font().pointSizeF(), 24.0);
      QVERIFY(titulo->toolTip().isEmpty());
    }
    registrarPantallasTarjas(f, p);
    p.e.SectorTarjas = kTunelLargo;
    p.e.ProcesoTarjas = pr.numero;
    auto* s = qobject_cast<PantallaTarjas*>(f.mostrar(PantallaTarjas::nombre(Pantalla::Tarjas)));
    QVERIFY(s);
    QVERIFY(QTest::qWaitForWindowExposed(s));
    QCOMPARE(s->titulo()->text(), "Proceso: " + pr.numero);
    QVERIFY2(s->titulo()->geometry().right() < s->width(),
             qPrintable(QString("title ends at %1, window %2").arg(s->titulo()->geometry().right()).arg(s->width())));
    QVERIFY(QFontMetrics(s->titulo()->font()).horizontalAdvance(s->titulo()->text()) <= s->titulo()->width());
    nombreVisible(s->tunel(), kTunelLargo);
    QCOMPARE(s->titulo()->x(), s->tunel()->width() + proc::aPixeles(230));
    cerrarFormularios(f);
  }

  // The history grid: another tunnel opens at its first column; the periodic refresh keeps the
  // operator's scroll.
  void grillaDeOtroTunelDesdeElPrincipio() {
    Programa p(configNombresLargos());
    for (const QString& tunel : {kTunelLargo, QString("Tunel2")}) {
      ProcesoPrueba pr("P-1", 0, 0, tunel);
      agregarProceso(p.inst, pr);
      agregarMuestras(p.inst, tunel, pr.inicio, 60, 5, QVector<std::optional<double>>(16, 1.5));
    }
    if (QTest::currentTestFailed()) return;
    p.e.ProcesoCorriendo[0] = p.e.ProcesoCorriendo[1] = true;
    p.inst.reloj.t = ProcesoPrueba().inicio.addSecs(3600);
    plat::Formularios f;
    proc::VentanaProcesos v(p.e, p.inst.servicios, f);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto* g = v.findChild<QTableView*>("Grid");
    QScrollBar* barra = g->horizontalScrollBar();
    QVERIFY(barra->maximum() > 0);
    barra->setValue(barra->maximum());
    v.refrescarHistoria();
    QCOMPARE(barra->value(), barra->maximum());
    v.flechaDerecha();
    QCOMPARE(g->model()->rowCount(), 5);
    QCOMPARE(barra->value(), 0);
    QCOMPARE(g->columnViewportPosition(0), 0);
    barra->setValue(barra->maximum() / 2);
    v.flechaIzquierda();
    QCOMPARE(barra->value(), 0);
  }

  // The tag screens' boxes the process fills are disabled yet readable (4.5:1 and more), unlike an
  // enabled box; a loaded text longer than its box shows from its start.
  void cajasDeshabilitadasLegibles() {
    Programa p;
    ProcesoPrueba pr("P-1", 2, 0);
    pr.producto = "Cerezas Lapins 28mm";
    pr.envase = "Caja 5 kg exportac.";
    agregarProceso(p.inst, pr);
    plat::Formularios f;
    registrarPantallasTarjas(f, p);
    p.e.SectorTarjas = "Tunel1";
    p.e.ProcesoTarjas = "P-1";
    auto* s = qobject_cast<PantallaTarjas*>(f.mostrar(PantallaTarjas::nombre(Pantalla::Tarjas)));
    QVERIFY(s);
    QVERIFY(QTest::qWaitForWindowExposed(s));
    for (QLineEdit* caja : {s->producto(0), s->envase(1)}) {
      QVERIFY(!caja->isEnabled());
      QVERIFY(QFontMetrics(caja->font()).horizontalAdvance(caja->text()) > caja->width());
      QCOMPARE(caja->cursorPosition(), 0);
      const double c = contraste(caja);
      QVERIFY2(c >= 4.5, qPrintable(QString("%1: %2:1").arg(caja->text()).arg(c)));
      const QImage habilitada = s->embalaje(0)->grab().toImage();  // empty: its background only
      QVERIFY(caja->grab().toImage().pixelColor(caja->width() - 4, caja->height() / 2) !=
              habilitada.pixelColor(habilitada.width() - 4, habilitada.height() / 2));
    }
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
