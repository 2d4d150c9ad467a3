// The strip chart's legend: every entry shows whole inside the chart, beside the plot.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "platform/stripchart.h"

using plat::GraficoTiras;

namespace {

const QSize kTamano(761, 561);  // the graph form's chart, 11415 x 8415 twips

QImage dibujo(const GraficoTiras& g) {
  QImage img(kTamano, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  g.dibujar(p, QRectF(QPointF(0, 0), kTamano));
  return img;
}

// The box of the pixels where two drawings differ.
QRect diferencia(const QImage& a, const QImage& b) {
  QRect r;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) r |= QRect(x, y, 1, 1);
  return r;
}

}  // namespace

class TestLeyenda : public QObject {
  Q_OBJECT
private slots:
  // Entries placed at 0.92 of the width, as the graph form places them: each one drawn alone
  // covers its whole text, ends inside the chart and stays clear of the plot.
  void entradasEnteras_data() {
    QTest::addColumn<QString>("nombre");
    QTest::newRow("corto") << "T";
    QTest::newRow("Termostato") << "Termostato";
    QTest::newRow("Sensor 14") << "Sensor 14";
    QTest::newRow("largo") << "Pulpa entrada norte";
  }
  void entradasEnteras() {
    QFETCH(QString, nombre);
    const QStringList otros{"Termostato", "Ambiente", "Sensor 14", "Pulpa entrada norte"};
    auto grafico = [&](bool conEntrada) {
      GraficoTiras g;
      g.setCantidadTrazos(1);
      g.setRangoTiempo(QDateTime(QDate(2026, 3, 1), QTime(8, 0)), QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
      g.setEscala(-5, 33);
      g.setReservaDerecha(0.09);
      for (int k = 0; k < otros.size(); ++k) g.setEtiqueta(4 + k, {otros[k], 0.92, 0.08 + 0.03 * k, Qt::black});
      if (conEntrada) g.setEtiqueta(20, {nombre, 0.92, 0.5, QColor(192, 192, 255)});
      return g;
    };
    const GraficoTiras con = grafico(true);
    const QRect r = diferencia(dibujo(grafico(false)), dibujo(con));
    QVERIFY(!r.isEmpty());
    QFont f;
    f.setPixelSize(qRound(kTamano.height() * 0.022));
    const int ancho = QFontMetrics(f).horizontalAdvance(nombre);
    QVERIFY2(r.width() >= ancho * 0.85, qPrintable(QString("%1: %2 of %3 px drawn").arg(nombre).arg(r.width()).arg(ancho)));
    QVERIFY2(r.right() < kTamano.width() - 1, qPrintable(QString("%1 ends at %2").arg(nombre).arg(r.right())));
    QImage img(kTamano, QImage::Format_RGB32);
    QPainter p(&img);
    QVERIFY(r.left() > con.areaTrazado(p, QRectF(QPointF(0, 0), kTamano)).right());
  }
};

QTEST_MAIN(TestLeyenda)
#include "test_leyenda.moc"
