/*
 * Paints the strip chart into images filled with a sentinel colour, then counts pixels by colour
 * to check where ink lands: each trace on the row of its value, inside the plot and the target
 * rectangle, with gaps, spikes and hidden traces as asserted. base() builds the shared chart,
 * constante() fills a trace with one point a minute, and pintar() paints it and asks the chart for
 * its plot area, so that expected rows and columns can be worked out from values and times. Other
 * tests cover PDF output, labels and title, clearing points, trace settings and the tick texts for
 * values and times.
 */
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/pdf.h"
#include "support/pixeles.h"
#include <cmath>
#include <limits>

#include "platform/stripchart.h"

using plat::GraficoTiras;
using namespace prueba;

namespace {

const double T0 = 1'700'000'000;  // any moment; the chart counts seconds since the epoch
const double HORA = 3600;
const QColor ROJO(255, 0, 0);
const QColor AZUL(0, 0, 255);
const QColor CENTINELA(1, 2, 3);  // a colour the chart never paints
// Serves both as a missing value inside a trace and as a scale bound in the awkward-input rows.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// An hour of time, a -5..33 scale and two empty traces, red and blue.
GraficoTiras base() {
  // Each call builds a new chart, so what one test changes never reaches another.
  GraficoTiras g;
  g.setCantidadTrazos(2);
  g.setColorTrazo(0, ROJO);
  g.setColorTrazo(1, AZUL);
  g.setRangoTiempo(T0, T0 + HORA);
  g.setEscala(-5, 33);
  return g;
}

// Adds a point every 60 seconds from desde to hasta, both included: over the default hour that is
// 61 points (0, 60, ..., 3600 s), the count checked in clearingBeforeAddingDoesNotDouble.
void constante(GraficoTiras& g, int trazo, double valor, double desde = T0, double hasta = T0 + HORA) {
  for (double t = desde; t <= hasta; t += 60) g.agregarPunto(trazo, t, valor);
}

// The painted image, kept together with the plot area the chart reports for the same painter and
// rectangle, so tests can turn values and times into pixel positions.
struct Pintura {
  QImage img;
  QRectF area;
};

Pintura pintar(const GraficoTiras& g, QSize tam, QRectF destino) {
  // The sentinel fill comes first, so any pixel the chart touches, in any colour, can be told from
  // one it left alone.
  Pintura r{QImage(tam, QImage::Format_RGB32), {}};
  r.img.fill(CENTINELA);
  QPainter p(&r.img);
  g.dibujar(p, destino);
  // Asked of the same painter and target as the drawing, so the area matches the device the traces
  // were drawn on.
  r.area = g.areaTrazado(p, destino);
  return r;
}

// By default the chart fills all of an 800 x 500 image.
Pintura pintar(const GraficoTiras& g, QSize tam = {800, 500}) { return pintar(g, tam, QRectF(QPointF(), tam)); }

// Pixels outside the rectangle that are no longer the sentinel.
int tocadosFuera(const QImage& img, const QRect& r) {
  // Scans every pixel; an empty rectangle contains no point, so with one every touched pixel
  // counts as outside.
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += !r.contains(x, y) && img.pixelColor(x, y) != CENTINELA;
  return n;
}

// Valid only for the base hour starting at T0: for example, T0 + 1800 maps to the horizontal
// middle of the area.
double columnaDe(const QRectF& area, double t) { return area.left() + (t - T0) / HORA * area.width(); }

}  // namespace

class TestStripChart : public QObject {
  Q_OBJECT
private slots:
  // The last two rows put the trace exactly on the bottom and the top edge of the scale.
  void constantTraceAtItsRow_data() {
    QTest::addColumn<double>("valor");
    QTest::newRow("middle") << 14.0;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("fraction") << 30.5;
    QTest::newRow("bottom of scale") << -5.0;
    QTest::newRow("top of scale") << 33.0;
  }
  void constantTraceAtItsRow() {
    QFETCH(double, valor);
    GraficoTiras g = base();
    constante(g, 0, valor);
    const Pintura r = pintar(g);
    // Guards the derived rows: in 800 x 500 the plot must still keep most of the space after axes
    // and labels.
    QVERIFY(r.area.width() > 600 && r.area.height() > 350);
    const double fila = filaDe(r.area, valor);
    // Checked two pixels inside each end of the plot and at its middle.
    for (int x : {int(r.area.left()) + 2, int(r.area.center().x()), int(r.area.right()) - 2})
      soloEnFila(r.img, x, ROJO, fila);
    // Only trace 0 has points, so no blue may appear anywhere.
    QCOMPARE(contar(r.img, AZUL), 0);
  }

  void hiddenTraceIsNotDrawn() {
    GraficoTiras g = base();
    constante(g, 0, 10);
    constante(g, 1, 20);
    g.setTrazoVisible(1, false);
    Pintura r = pintar(g);
    QVERIFY(contar(r.img, ROJO) > 500);
    QCOMPARE(contar(r.img, AZUL), 0);
    // Hiding keeps the points: shown again, the blue trace is drawn at the row of 20.
    g.setTrazoVisible(1, true);
    r = pintar(g);
    soloEnFila(r.img, int(r.area.center().x()), AZUL, filaDe(r.area, 20));
  }

  void widgetPaintsItsChart() {
    plat::VistaGraficoTiras vista;
    vista.resize(400, 300);
    // The widget's chart is replaced by a new base chart and given a blue trace; after redibujar
    // the grabbed 400 x 300 widget must show more than 100 blue pixels.
    vista.grafico() = base();
    constante(vista.grafico(), 1, 12);
    vista.redibujar();
    QVERIFY(contar(vista.grab().toImage(), AZUL) > 100);
  }

  void pointsOutsideTheRangeAreSkipped_data() {
    QTest::addColumn<bool>("desordenados");
    QTest::newRow("in time order") << false;
    QTest::newRow("out of order") << true;
  }
  void pointsOutsideTheRangeAreSkipped() {
    QFETCH(bool, desordenados);
    GraficoTiras g = base();
    // Red: 10 inside the range, 30 before and after it. Blue: only outside.
    QList<std::pair<double, double>> rojo;
    // Every 30 s from 10 minutes before to 10 minutes after the hour: 20 points outside on each
    // side and 121 inside.
    for (double t = T0 - 600; t <= T0 + HORA + 600; t += 30) {
      const bool dentro = t >= T0 && t <= T0 + HORA;
      rojo.append({t, dentro ? 10.0 : 30.0});
      if (!dentro) g.agregarPunto(1, t, 20);
    }
    // The reversed order checks that skipping out-of-range points does not depend on times rising.
    if (desordenados) std::reverse(rojo.begin(), rojo.end());
    for (auto [t, v] : rojo) g.agregarPunto(0, t, v);
    const Pintura r = pintar(g);
    QCOMPARE(contar(r.img, AZUL), 0);
    const double fila = filaDe(r.area, 10);
    // Every seventh column across the plot shows red only at the row of 10, so nothing of the 30s
    // outside the range is drawn.
    for (int x = int(r.area.left()) + 1; x < int(r.area.right()); x += 7) soloEnFila(r.img, x, ROJO, fila);
  }

  void valuesBeyondTheScaleAreCutAtThePlot() {
    GraficoTiras g = base();
    constante(g, 0, 10);
    g.agregarPunto(0, T0 + HORA / 2, 1e300);  // appended out of order: joins the last point
    // A negative spike at a quarter past, then a point back at 10 one minute later.
    g.agregarPunto(0, T0 + HORA / 4, -1e300);
    g.agregarPunto(0, T0 + HORA / 4 + 60, 10);
    const Pintura r = pintar(g);
    // The plot rectangle grown by one pixel on each side, as room for the line's width at the
    // edges.
    const QRect dentro = r.area.toAlignedRect().adjusted(-1, -1, 1, 1);
    QVERIFY(contar(r.img, ROJO) > 0);
    // All red lies in that rectangle: the huge values are cut at the plot, not drawn beyond it.
    QCOMPARE(contar(r.img, ROJO, dentro), contar(r.img, ROJO));
    // The spikes reach the top and bottom edges.
    QVERIFY(contar(r.img, ROJO, QRect(dentro.left(), dentro.top(), dentro.width(), 3)) > 0);
    QVERIFY(contar(r.img, ROJO, QRect(dentro.left(), dentro.bottom() - 2, dentro.width(), 3)) > 0);
  }

  void missingValueLeavesAGap() {
    GraficoTiras g = base();
    // 61 points a minute apart; the 31st, at T0 + 30 min, is NaN.
    for (int i = 0; i <= 60; ++i) g.agregarPunto(0, T0 + i * 60.0, i == 30 ? NaN : 10.0);
    const Pintura r = pintar(g);
    // The gap runs between the columns of minutes 29 and 31; starting two pixels inside each keeps
    // the ends of the neighbouring segments out of the counted band.
    const int desde = int(std::ceil(columnaDe(r.area, T0 + 29 * 60.0))) + 2;
    const int hasta = int(columnaDe(r.area, T0 + 31 * 60.0)) - 2;
    // The band must keep more than 10 columns for the empty count to mean anything.
    QVERIFY(hasta - desde > 10);
    QCOMPARE(contar(r.img, ROJO, QRect(desde, 0, hasta - desde, r.img.height())), 0);
    // Four columns outside the band on either side, the trace is back at the row of 10.
    soloEnFila(r.img, desde - 4, ROJO, filaDe(r.area, 10));
    soloEnFila(r.img, hasta + 4, ROJO, filaDe(r.area, 10));
  }

  void reductionKeepsALoneSpike() {
    // 100,000 points at 10 with one at 30: many points per pixel column, one of them the spike.
    GraficoTiras g = base();
    const int n = 100'000;
    // Room for all the points is reserved before the append loop.
    g.reservarPuntos(0, n);
    // Times run evenly over the hour for i from 0 to n-1; the spike is i = 50,000, at T0 + 3600 *
    // 50000 / 99999, just after the half hour.
    for (int i = 0; i < n; ++i) g.agregarPunto(0, T0 + HORA * i / (n - 1), i == n / 2 ? 30.0 : 10.0);
    const Pintura r = pintar(g);
    const int x = int(columnaDe(r.area, T0 + HORA / 2));
    // The spike can fall in the half-hour column or a neighbour, so the rows of three columns are
    // pooled.
    const QList<int> filas = filasConColor(r.img, x, ROJO) + filasConColor(r.img, x + 1, ROJO) + filasConColor(r.img, x - 1, ROJO);
    QVERIFY(!filas.isEmpty());
    // The pooled rows reach both the row of 30 and the row of 10, within a pixel: the reduction
    // kept the spike's extreme as well as the baseline.
    QVERIFY(std::abs(*std::min_element(filas.begin(), filas.end()) - filaDe(r.area, 30)) <= 1);
    QVERIFY(std::abs(*std::max_element(filas.begin(), filas.end()) - filaDe(r.area, 10)) <= 1);
    soloEnFila(r.img, int(r.area.left()) + 50, ROJO, filaDe(r.area, 10));
  }

  void awkwardInputsDrawWithoutFault_data() {
    QTest::addColumn<int>("puntos");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("inicio");
    QTest::addColumn<double>("fin");
    QTest::addColumn<QRectF>("destino");
    QTest::addColumn<bool>("tinta");  // red expected
    const QRectF todo(0, 0, 800, 500);
    QTest::newRow("no points") << 0 << -5.0 << 33.0 << T0 << T0 + HORA << todo << false;
    QTest::newRow("one point") << 1 << -5.0 << 33.0 << T0 << T0 + HORA << todo << true;
    // Start equals end, and the single point still leaves red ink.
    QTest::newRow("one point, empty range") << 1 << -5.0 << 33.0 << T0 << T0 << todo << true;
    QTest::newRow("flat scale") << 50 << 10.0 << 10.0 << T0 << T0 + HORA << todo << true;
    QTest::newRow("reversed scale") << 50 << 33.0 << -5.0 << T0 << T0 + HORA << todo << true;
    QTest::newRow("reversed range") << 50 << -5.0 << 33.0 << T0 + HORA << T0 << todo << true;
    // With NaN bounds no red is expected at all.
    QTest::newRow("NaN scale") << 50 << NaN << NaN << T0 << T0 + HORA << todo << false;
    QTest::newRow("huge scale") << 50 << -1e308 << 1e308 << T0 << T0 + HORA << todo << true;
    QTest::newRow("infinite range") << 50 << -5.0 << 33.0 << -HUGE_VAL << HUGE_VAL << todo << true;
    // A 3 x 3 target is expected to get no red; the check outside it still applies.
    QTest::newRow("tiny rectangle") << 50 << -5.0 << 33.0 << T0 << T0 + HORA << QRectF(10, 10, 3, 3) << false;
    QTest::newRow("empty rectangle") << 50 << -5.0 << 33.0 << T0 << T0 + HORA << QRectF(10, 10, 0, 0) << false;
  }
  void awkwardInputsDrawWithoutFault() {
    QFETCH(int, puntos);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, inicio);
    QFETCH(double, fin);
    QFETCH(QRectF, destino);
    QFETCH(bool, tinta);
    GraficoTiras g = base();
    g.setEscala(min, max);
    g.setRangoTiempo(inicio, fin);
    g.setTitulo("Título");
    // Points always start at T0 a minute apart, whatever range the row sets, so some rows place
    // them at the edge of the range or outside it.
    for (int i = 0; i < puntos; ++i) g.agregarPunto(0, T0 + i * 60.0, 10);
    const Pintura r = pintar(g, {800, 500}, destino);
    QCOMPARE(contar(r.img, ROJO) > 0, tinta);
    // Whatever the input, nothing outside the target rectangle may change; for the empty rectangle
    // that means no pixel at all.
    QCOMPARE(tocadosFuera(r.img, destino.toRect()), 0);
  }

  void inkStaysInsideTheTargetRectangle_data() {
    QTest::addColumn<QTransform>("transformacion");
    QTest::addColumn<QRectF>("destino");
    QTest::addColumn<QRect>("enImagen");
    QTest::newRow("plain") << QTransform() << QRectF(150, 100, 400, 300) << QRect(150, 100, 400, 300);
    // Scaling by 2 and then translating by (50, 20) maps the target (50, 40, 200, 150) onto (150,
    // 100, 400, 300) in the image, the same pixels as the plain row.
    QTest::newRow("scaled painter") << QTransform::fromTranslate(50, 20).scale(2, 2) << QRectF(50, 40, 200, 150)
                                    << QRect(150, 100, 400, 300);
  }
  void inkStaysInsideTheTargetRectangle() {
    QFETCH(QTransform, transformacion);
    QFETCH(QRectF, destino);
    QFETCH(QRect, enImagen);
    GraficoTiras g = base();
    // A long title and labels near the right and bottom edges check that text is held to the
    // target as well.
    g.setTitulo("Gráfico de Temperatura de un título bastante más largo que el propio gráfico");
    g.setEtiqueta(4, {"Una etiqueta que no cabe a la derecha", 0.92, 0.1, AZUL});
    g.setEtiqueta(5, {"Abajo", 0.5, 1.0, AZUL});
    constante(g, 0, 10);
    // A value of 1e9 at the end of the range drives the trace far above the scale.
    g.agregarPunto(0, T0 + HORA, 1e9);
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(CENTINELA);
    QPainter p(&img);
    p.setTransform(transformacion);
    g.dibujar(p, destino);
    QCOMPARE(p.transform(), transformacion);  // the painter is handed back as it came
    p.end();
    // Every pixel outside the target stays sentinel and every pixel inside is painted, so the
    // chart fills its whole rectangle, background included.
    QCOMPARE(contar(img, CENTINELA), img.width() * img.height() - enImagen.width() * enImagen.height());
    QCOMPARE(contar(img, CENTINELA, enImagen), 0);
    QVERIFY(contar(img, ROJO, enImagen) > 100);
  }

  void printsIntoItsRectangleOfAPdfPage() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("grafico.pdf");
    GraficoTiras g = base();
    g.setTitulo("Gráfico de Temperatura");
    // Reserves a tenth of the width on the right for the label at x 0.92.
    g.setReservaDerecha(0.1);
    g.setEtiqueta(4, {"Sonda 1", 0.92, 0.08, ROJO});
    constante(g, 0, 10);
    constante(g, 1, 25);
    {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      printer.setPageSize(QPageSize(QPageSize::A4));
      printer.setFullPage(true);  // coordinates from the page's corner
      QPainter p(&printer);
      // rectanguloPulgadas turns the inch position and size into the printer's coordinates; the
      // rendered check below expects 1.5 in and 5 x 3 in.
      g.dibujar(p, GraficoTiras::rectanguloPulgadas(printer, 1.5, 1.5, 5.0, 3.0));
    }
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.size() > 1000);
    // Every PDF file starts with these five bytes.
    QVERIFY(f.read(5) == "%PDF-");
    f.close();

    if (!prueba::hayPdftoppm()) QSKIP("pdftoppm (poppler-utils) is not installed; see scripts/install-deps.sh");
    const QImage pagina = prueba::renderizarPdf(pdf, 50);
    QVERIFY(!pagina.isNull());
    // 1.5 inches at 50 dpi is 75 pixels; the chart is 250 x 150. Allow a pixel of rounding.
    const QRect cuadro(75, 75, 250, 150);
    int fuera = 0, dentro = 0, rojo = 0;
    for (int y = 0; y < pagina.height(); ++y)
      for (int x = 0; x < pagina.width(); ++x) {
        const QColor c = pagina.pixelColor(x, y);
        // White paper is skipped; every other pixel counts as ink.
        if (c == QColor(Qt::white)) continue;
        if (cuadro.adjusted(-1, -1, 1, 1).contains(x, y)) ++dentro; else ++fuera;
        // A loose test for red, since rendering blends colours at the edges of lines.
        rojo += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    QCOMPARE(fuera, 0);
    QVERIFY(dentro > 500);
    QVERIFY(rojo > 100);
  }

  void labelsAndTitle() {
    GraficoTiras g = base();
    g.setReservaDerecha(0.1);
    g.setTitulo("Gráfico de Temperatura: Tunel 1");
    const QColor verde(0, 200, 0), magenta(255, 0, 255);
    g.setEtiqueta(4, {"Sonda 1", 0.92, 0.5, verde});
    g.setEtiqueta(5, {"Sonda 2", -1, 0.53, magenta});  // out of sight
    g.setEtiqueta(6, {"Sonda 3", 0.92, 0.53, QColor()});
    g.setEtiqueta(6, {});  // replaced by a label out of sight
    QCOMPARE(g.etiqueta(4).texto, QString("Sonda 1"));
    // A default-built label reads back with x = -1, like the hidden label above.
    QCOMPARE(g.etiqueta(6).x, -1.0);
    const Pintura r = pintar(g, {800, 500});
    QVERIFY(r.area.right() < 0.92 * 800);  // the reserve keeps the legend off the plot
    int verdes = 0, magentas = 0, otros = 0;
    for (int y = 0; y < r.img.height(); ++y)
      for (int x = 0; x < r.img.width(); ++x) {
        const QColor c = r.img.pixelColor(x, y);
        // Label 4 sits at 0.92 * 800 = 736 across and 0.5 * 500 = 250 down; the window around it
        // spans 12 pixels above and below.
        const bool aLaDerecha = x >= int(0.92 * 800) && std::abs(y - 250) < 12;
        // Green means green well above red and blue; any green away from the label's spot counts
        // against it.
        if (c.green() - std::max(c.red(), c.blue()) > 80) (aLaDerecha ? verdes : otros)++;
        // Magenta belongs to the hidden label 5, so it must not appear anywhere.
        if (std::min(c.red(), c.blue()) - c.green() > 80) ++magentas;
      }
    QVERIFY(verdes > 20);
    QCOMPARE(otros, 0);
    QCOMPARE(magentas, 0);
    // The title is the only ink between the top edge and the plot, save the top value label.
    int titulo = 0;
    // From the top edge to eight pixels above the plot, across the middle 400 columns, dark pixels
    // are counted as the title's ink.
    for (int y = 0; y < int(r.area.top()) - 8; ++y)
      for (int x = 200; x < 600; ++x) titulo += r.img.pixelColor(x, y).lightness() < 128;
    QVERIFY(titulo > 50);
  }

  void clearingBeforeAddingDoesNotDouble() {
    GraficoTiras g = base();
    constante(g, 0, 10);
    constante(g, 1, 20);
    const std::size_t n = g.cantidadPuntos(0);
    // 61 points from constante over the hour.
    QCOMPARE(n, std::size_t(61));
    Pintura r = pintar(g);  // fills the reduction cache
    const int x = int(r.area.center().x());
    soloEnFila(r.img, x, ROJO, filaDe(r.area, 10));

    // Clears only trace 0; trace 1 keeps its 61 points.
    g.borrarPuntos(0);
    QCOMPARE(g.cantidadPuntos(0), std::size_t(0));
    QCOMPARE(g.cantidadPuntos(1), n);
    constante(g, 0, 25);
    QCOMPARE(g.cantidadPuntos(0), n);
    r = pintar(g);
    soloEnFila(r.img, x, ROJO, filaDe(r.area, 25));  // nothing left of the old points

    // A new scale, and then a new image size, must each move the trace to its new row; filaDe
    // takes the bounds when they are not the default -5..33.
    g.setEscala(0, 50);
    r = pintar(g);
    soloEnFila(r.img, x, ROJO, filaDe(r.area, 25, 0, 50));
    r = pintar(g, {600, 400});
    soloEnFila(r.img, int(r.area.center().x()), ROJO, filaDe(r.area, 25, 0, 50));

    // With no trace given, every trace is cleared.
    g.borrarPuntos();
    QCOMPARE(g.cantidadPuntos(1), std::size_t(0));
    r = pintar(g);
    QCOMPARE(contar(r.img, ROJO) + contar(r.img, AZUL), 0);
  }

  void traceCountAndSettings() {
    // A new chart rather than base(), so the defaults are what gets read back.
    GraficoTiras g;
    g.setCantidadTrazos(16);
    QCOMPARE(g.cantidadTrazos(), 16);
    g.setColorTrazo(15, AZUL);
    g.agregarPunto(15, T0, 1);
    g.setTrazoVisible(15, false);
    g.agregarPunto(16, T0, 1);  // no such trace: ignored
    // A colour for an index out of range is ignored, and reading one back gives black.
    g.setColorTrazo(-1, ROJO);
    QCOMPARE(g.cantidadPuntos(16), std::size_t(0));
    QCOMPARE(g.colorTrazo(-1), QColor(Qt::black));
    QVERIFY(g.trazoVisible(0));
    QVERIFY(!g.trazoVisible(15));
    g.setCantidadTrazos(20);  // growing keeps what the traces had
    QCOMPARE(g.colorTrazo(15), AZUL);
    QCOMPARE(g.cantidadPuntos(15), std::size_t(1));
    // A negative count leaves no traces.
    g.setCantidadTrazos(-3);
    QCOMPARE(g.cantidadTrazos(), 0);
    g.setEscala(33, -5);  // kept as given, for reading back
    QCOMPARE(g.escalaMaxima(), -5.0);
    const QDateTime inicio(QDate(2024, 3, 14), QTime(10, 0));
    // The QDateTime overload stores seconds, so a 90-second span reads back as 90.
    g.setRangoTiempo(inicio, inicio.addSecs(90));
    QCOMPARE(g.finTiempo() - g.inicioTiempo(), 90.0);
    // An invalid QDateTime converts to NaN.
    QVERIFY(std::isnan(GraficoTiras::segundos(QDateTime())));
  }

  void valueTicks_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<QStringList>("textos");
    // -5..33 with at most 10 ticks gives steps of 5 from -5 to 30; 35 lies past the top and is
    // left out.
    QTest::newRow("default scale") << -5.0 << 33.0 << 10 << QStringList{"-5", "0", "5", "10", "15", "20", "25", "30"};
    QTest::newRow("tenths") << 0.0 << 1.0 << 5 << QStringList{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"};
    QTest::newRow("no minus zero") << -1.0 << 1.0 << 4 << QStringList{"-1.0", "-0.5", "0.0", "0.5", "1.0"};
    // A reversed scale still lists ticks from low to high.
    QTest::newRow("reversed") << 20.0 << -20.0 << 4 << QStringList{"-20", "-10", "0", "10", "20"};
    // A flat scale at 7 is widened to 6..8, giving three ticks.
    QTest::newRow("flat") << 7.0 << 7.0 << 2 << QStringList{"6", "7", "8"};
  }
  void valueTicks() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, maximo);
    QFETCH(QStringList, textos);
    GraficoTiras g;
    g.setEscala(min, max);
    QStringList r;
    for (const auto& m : g.marcasValor(maximo)) r << m.texto;
    QCOMPARE(r, textos);
  }

  void timeTicksSplitTheRange() {
    GraficoTiras g;
    const QDateTime inicio(QDate(2024, 3, 14), QTime(10, 0));
    g.setRangoTiempo(inicio, inicio.addSecs(3 * 3600));
    // Three intervals over three hours give four ticks, one an hour, both ends included.
    const auto m = g.marcasTiempo(3);
    QCOMPARE(m.size(), std::size_t(4));
    // The default format is day, month and two-digit year, then the time on a second line.
    QCOMPARE(m[0].texto, QString("14/03/24\n10:00:00"));
    QCOMPARE(m[1].texto, QString("14/03/24\n11:00:00"));
    QCOMPARE(m[3].texto, QString("14/03/24\n13:00:00"));
    g.setFormatoTiempo("HH:mm");
    g.setRangoTiempo(inicio, inicio);  // one sample: a minute around it
    QStringList textos;
    for (const auto& x : g.marcasTiempo(2)) textos << x.texto;
    // A minute around 10:00 runs 09:59:30 to 10:00:30, so two intervals put ticks at 09:59:30,
    // 10:00:00 and 10:00:30, which HH:mm shows as 09:59, 10:00 and 10:00.
    QCOMPARE(textos, (QStringList{"09:59", "10:00", "10:00"}));
  }
};

QTEST_MAIN(TestStripChart)
#include "test_stripchart.moc"
