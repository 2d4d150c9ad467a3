/*
 * Tests the temperature graph window FrmGrafico and the free functions it builds on. Each test
 * gets its program state from estado(), with tunnel 2 current and a history of one-minute samples.
 * It also uses an Entorno with a fixed clock, builds the form directly, and checks widget text and
 * geometry, the GraficoTiras model inside the strip, and pixels of the rendered chart.
 * disponerGrafico, leerEscala and segundosDeMuestras are tested both alone and through the form.
 * Printing goes through the elegirImpresora hook to a PDF, which is turned into pixels for
 * checking when pdftoppm is present. Time zone tests set TZ, call tzset and restore both
 * afterwards.
 */
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/pantalla.h"

#include "support/pdf.h"
#include "support/pixeles.h"
#include <cfloat>
#include <cmath>
#include <ctime>

#include "platform/formularios.h"
#include "query/grafico.h"
#include "support/instalacion.h"

using cons::FrmGrafico;
using namespace prueba;

namespace {

// First sample time; row j of every generated history lies j minutes later.
const QDateTime T0(QDate(2026, 3, 14), QTime(8, 0, 0));
// Colours of traces 0, 1 and 2, used to find each probe's trace in the pixels.
const QColor NEGRO(0, 0, 0), ROJO(255, 0, 0), VERDE(0, 255, 0);

// Tunnel 2 of two is the current one, with `sondas` probes; row j is T0 + j minutes and holds
// 10 * i + 0.5 for probe i.
mon::EstadoPrograma estado(int sondas, int filas) {
  // Two tunnels, the second with the requested number of probes.
  mon::EstadoPrograma e = prueba::estadoDePrueba({2, sondas});
  e.TunelActual = 2;
  e.Sectores[1] = "Tunel Norte";
  e.ProcesoConsulta = "P-017";
  for (int j = 0; j < filas; ++j) {
    // Row j at T0 plus 60·j seconds, so row 2 is 08:02.
    mon::Muestra m{T0.addSecs(60LL * j), {}};
    // Probe i reads 10·i + 0.5, so probes 0, 1 and 2 sit at 0.5, 10.5 and 20.5.
    for (int i = 0; i < sondas; ++i) m.valores.push_back(10.0 * i + 0.5);
    e.HistoriaProceso.push_back(std::move(m));
  }
  // The count matches the rows, so the form takes all of them.
  e.CantidadMuestras = filas;
  return e;
}

// Keeps the fixed clock and the services together, because the services hold only a pointer to the
// clock.
struct Entorno {
  prueba::RelojFijo reloj;
  mon::Servicios s;
  Entorno() { s.reloj = &reloj; }
};

struct Pintura {
  QImage img;
  QRect area;  // plot area, with a pixel of margin for the frame
};

// The form's chart as it shows on screen, and where its plot lies.
Pintura pintar(FrmGrafico& f) {
  // Grabs the strip as it shows on screen, in a format that allows exact pixel comparisons.
  Pintura r{f.strip()->grab().toImage().convertToFormat(QImage::Format_RGB32), {}};
  // areaTrazado needs a painter, so a scratch image of the same size gives the same layout as the
  // grab.
  QImage otra(r.img.size(), QImage::Format_RGB32);
  QPainter p(&otra);
  r.area = f.strip()->grafico().areaTrazado(p, QRectF(QPointF(), r.img.size())).toAlignedRect();
  return r;
}

int visibles(const FrmGrafico& f) {
  int n = 0;
  // A probe counts as shown when both its check box and its colour swatch are visible within the
  // form. This works without showing the window.
  for (int i = 0; i < 16; ++i) n += f.habSonda(i)->isVisibleTo(&f) && f.muestraColor(i)->isVisibleTo(&f);
  return n;
}

}  // namespace

class TestGrafico : public QObject {
  Q_OBJECT
private slots:
  // The program's own default font, as the program sets it, so what fits does not depend on the
  // machine's default.
  void initTestCase() { plat::fijarFuentePrograma(); }

  void cargaLoPublicadoPorLaConsulta() {
    Entorno en;
    // All 16 probes over three rows, which the next two lines thin out.
    mon::EstadoPrograma e = estado(16, 3);
    e.HistoriaProceso[1].valores[4].reset();  // probe 5 recorded nothing in the middle row
    e.HistoriaProceso[2].valores.resize(10);  // a short row: probes 11..16 have no value there
    e.EtiquetasSensor[1][0] = "Pulpa 1";
    FrmGrafico f(e, en.s);

    QCOMPARE(f.windowTitle(), QString("Gráfico de Temperaturas"));
    QCOMPARE(f.frmSondas()->title(), QString("Sondas"));
    QCOMPARE(f.frame1()->title(), QString("Configuración"));
    QStringList etiquetas;
    for (QLabel* l : f.frame1()->findChildren<QLabel*>()) etiquetas << l->text();
    QCOMPARE(etiquetas, QStringList({"Escala Máx:", "Escala Mín:", "Desde:", "Hasta:"}));
    QCOMPARE(f.cmdAplicar()->text(), QString("Aplicar"));
    QCOMPARE(f.cmdImprimir()->text(), QString("Imprimir"));
    QCOMPARE(f.cmdSalir()->text(), QString("Salir"));

    const plat::GraficoTiras& g = f.strip()->grafico();
    QCOMPARE(g.titulo(), QString("Gráfico de Temperatura: Tunel Norte Proceso:  P-017"));
    QCOMPARE(g.cantidadTrazos(), 16);
    // Expected colour of each probe in order; index 12 repeats red.
    const QList<QColor> tabla = {NEGRO, ROJO, VERDE, QColor(0, 0, 255), QColor(128, 128, 255), QColor(0, 255, 255),
                                 QColor(255, 128, 0), QColor(255, 0, 255), QColor(0, 128, 0), QColor(255, 255, 0),
                                 QColor(128, 64, 64), QColor(192, 255, 192), ROJO, QColor(255, 192, 255),
                                 QColor(192, 192, 255), QColor(255, 224, 192)};
    for (int i = 0; i < 16; ++i) {
      QCOMPARE(g.colorTrazo(i), tabla[i]);
      QVERIFY(g.trazoVisible(i));
      QCOMPARE(f.muestraColor(i)->palette().color(QPalette::Window), tabla[i]);
      QVERIFY(f.habSonda(i)->isChecked());
      QCOMPARE(f.habSonda(i)->text(), e.EtiquetasSensor[1][i]);
      // Probe legends take label slots 4 and up, at x 0.92 and y 0.08 + 0.03·i, so probe 15 sits
      // at 0.53.
      const auto leyenda = g.etiqueta(i + 4);
      QCOMPARE(leyenda.texto, e.EtiquetasSensor[1][i]);
      QCOMPARE(leyenda.color, tabla[i]);
      QCOMPARE(leyenda.x, 0.92);
      QVERIFY(std::abs(leyenda.y - (0.08 + 0.03 * i)) < 1e-12);
    }
    QCOMPARE(visibles(f), 16);
    QCOMPARE(f.habSonda(0)->text(), QString("Pulpa 1"));
    // Label slots 20 to 24 carry a negative x.
    for (int k = 20; k <= 24; ++k) QVERIFY(g.etiqueta(k).x < 0);

    // The default range runs from the first row to the last: three rows give T0 to T0 + 120 s.
    QCOMPARE(f.dtIni()->dateTime(), T0);
    QCOMPARE(f.dtFin()->dateTime(), T0.addSecs(120));
    QCOMPARE(f.dtIni()->text(), QString("14/03/26 08:00:00"));
    QCOMPARE(f.dtFin()->displayFormat(), QString("dd/MM/yy HH:mm:ss "));
    QCOMPARE(g.inicioTiempo(), plat::GraficoTiras::segundos(T0));
    QCOMPARE(g.finTiempo(), plat::GraficoTiras::segundos(T0.addSecs(120)));
    // The default scale is 33 down to -5, whatever the data.
    QCOMPARE(f.txtEscalaMax()->text(), QString("33"));
    QCOMPARE(f.txtEscalaMin()->text(), QString("-5"));
    QCOMPARE(g.escalaMaxima(), 33.0);
    QCOMPARE(g.escalaMinima(), -5.0);

    // Loading draws twice and every "Aplicar" draws again: each reading is one point, always.
    // Changes to the published history after loading do not reach the window.
    e.HistoriaProceso.clear();
    e.CantidadMuestras = 0;
    for (int vez = 0; vez < 3; ++vez) {
      for (int i = 0; i < 16; ++i) QCOMPARE(g.cantidadPuntos(i), std::size_t(i == 4 || i >= 10 ? 2 : 3));
      f.cmdAplicar()->click();
    }
  }

  // A long tunnel name leaves the process in the title, and long probe names show by both ends
  // beside their check boxes.
  void nombresLargos() {
    Entorno en;
    mon::EstadoPrograma e = estado(3, 2);
    e.Sectores[1] = QString::fromUtf8("Túnel de Preenfriado Norte Número Tres Cerezas de Exportación Temporada");
    e.EtiquetasSensor[1][0] = QString::fromUtf8("Sonda pulpa pallet posición 12");
    e.EtiquetasSensor[1][1] = QString::fromUtf8("Retorno evaporador Ñuble");
    FrmGrafico f(e, en.s);
    // Shown and exposed so the check boxes have their real widths before the names are checked.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    for (int i = 0; i < 3; ++i) nombreVisible(f.habSonda(i), e.EtiquetasSensor[1][i]);
    const plat::GraficoTiras& g = f.strip()->grafico();
    QCOMPARE(g.titulo(), QString::fromUtf8("Gráfico de Temperatura: ") + e.Sectores[1] + " Proceso:  P-017");
    // At the strip's real size and at 420 x 300, the drawn title keeps its start and the process
    // suffix.
    for (const QSize tamano : {f.strip()->size(), QSize(420, 300)}) {
      QImage img(tamano, QImage::Format_RGB32);
      QPainter p(&img);
      const QString titulo = g.tituloDibujado(p, QRectF(QPointF(), QSizeF(tamano)));
      QVERIFY2(titulo.startsWith(QString::fromUtf8("Gráfico de Temperatura: Túnel")) && titulo.endsWith(" Proceso:  P-017"),
               qPrintable(titulo));
    }
    // So narrow that no face of the smallest size takes the whole title.
    QImage chica(300, 300, QImage::Format_RGB32);
    QPainter p(&chica);
    // At 300 pixels the title gets an ellipsis (U+2026) but keeps the process suffix.
    const QString cortado = g.tituloDibujado(p, QRectF(0, 0, 300, 300));
    QVERIFY2(cortado.contains(QChar(0x2026)) && cortado.endsWith(" Proceso:  P-017"), qPrintable(cortado));
  }

  void disposicionSegunLasSondas_data() {
    QTest::addColumn<int>("sondas");
    QTest::addColumn<int>("estados");
    QTest::addColumn<int>("altoSondas");  // twips
    QTest::addColumn<int>("topConfiguracion");
    QTest::addColumn<int>("topBotones");
    // Heights in twips. Each extra probe adds 323 (795 + 2·323 = 1441). Configuration sits 420
    // below the probes and the buttons 2595 below that.
    QTest::newRow("1 sonda") << 1 << 0 << 795 << 1215 << 3810;
    QTest::newRow("3 sondas") << 3 << 0 << 1441 << 1861 << 4456;
    QTest::newRow("16 sondas") << 16 << 0 << 5640 << 6060 << 8655;
    // The number of states does not change the layout.
    QTest::newRow("16 sondas y 3 estados") << 16 << 3 << 5640 << 6060 << 8655;
    // With no probes the frame is 480 twips high, which lies off the 323-per-probe line.
    QTest::newRow("sin sondas") << 0 << 0 << 480 << 900 << 3495;
  }
  void disposicionSegunLasSondas() {
    QFETCH(int, sondas);
    QFETCH(int, estados);
    QFETCH(int, altoSondas);
    QFETCH(int, topConfiguracion);
    QFETCH(int, topBotones);
    // The layout function alone, before the form applies it.
    const cons::DisposicionGrafico d = cons::disponerGrafico(sondas);
    QCOMPARE(d.altoSondas, altoSondas);
    QCOMPARE(d.topConfiguracion, topConfiguracion);
    QCOMPARE(d.topBotones, topBotones);

    Entorno en;
    mon::EstadoPrograma e = estado(sondas, 5);
    e.NumEstados[1] = estados;
    FrmGrafico f(e, en.s);
    // Twips to pixels, rounded, so 795 twips become 53 pixels.
    auto px = [](int twips) { return int(std::lround(twips / 15.0)); };
    QCOMPARE(f.frmSondas()->geometry(), QRect(816, 8, 137, px(altoSondas)));
    QCOMPARE(f.frame1()->geometry(), QRect(785, px(topConfiguracion), 201, 153));
    QCOMPARE(f.cmdAplicar()->geometry(), QRect(784, px(topBotones), 57, 25));
    QCOMPARE(f.cmdImprimir()->geometry(), QRect(856, px(topBotones), 57, 25));
    QCOMPARE(f.cmdSalir()->geometry(), QRect(928, px(topBotones), 57, 25));
    QCOMPARE(f.strip()->geometry(), QRect(8, 8, 761, 561));
    QCOMPARE(visibles(f), sondas);
    if (sondas > 0) {
      // Check box i sits 360 + 323·i twips down, so the 16th is at 5205 twips, or 347 pixels.
      QCOMPARE(f.habSonda(sondas - 1)->geometry(), QRect(8, px(360 + 323 * (sondas - 1)), 101, 21));
      QVERIFY(f.habSonda(sondas - 1)->geometry().bottom() < f.frmSondas()->height());
    }
    // Everything stays inside the window.
    QVERIFY(f.cmdSalir()->mapTo(&f, QPoint(0, f.cmdSalir()->height())).y() <= f.height());
  }

  void escala_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("valor");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("33") << "33" << 33.0 << "33";
    QTest::newRow("-5") << "-5" << -5.0 << "-5";
    // Trailing letters are ignored and the value shows again with a decimal comma.
    QTest::newRow("trailing letters") << "12.5x" << 12.5 << "12,5";
    QTest::newRow("decimal comma") << "1,5" << 1.5 << "1,5";
    // Text that is not a number reads as 0.
    QTest::newRow("not a number") << "abc" << 0.0 << "0";
    QTest::newRow("empty") << "" << 0.0 << "0";
    // Minus zero shows as plain "0".
    QTest::newRow("minus zero") << "-0" << 0.0 << "0";
    QTest::newRow("blanks") << " 7 " << 7.0 << "7";
    // An overflowing value is clamped to DBL_MAX and shown at full precision.
    QTest::newRow("overflow") << "1e999" << DBL_MAX << "1,7976931348623157e+308";
  }
  void escala() {
    QFETCH(QString, texto);
    QFETCH(double, valor);
    QFETCH(QString, mostrado);
    const cons::ValorEscala v = cons::leerEscala(texto);
    QCOMPARE(v.valor, valor);
    QCOMPARE(v.texto, mostrado);

    // Both ends the same text: an empty or reversed scale still paints.
    Entorno en;
    FrmGrafico f(estado(2, 10), en.s);
    f.txtEscalaMax()->setText(texto);
    f.txtEscalaMin()->setText(texto);
    f.cmdAplicar()->click();
    QCOMPARE(f.strip()->grafico().escalaMaxima(), valor);
    QCOMPARE(f.strip()->grafico().escalaMinima(), valor);
    QCOMPARE(f.txtEscalaMax()->text(), mostrado);
    QCOMPARE(f.txtEscalaMin()->text(), mostrado);
    // Painting with equal ends must still produce an image.
    QVERIFY(!pintar(f).img.isNull());
  }

  void trazosEnSuFilaYSuColor() {
    // Probes 0, 1, 2 at 0.5, 10.5, 20.5 for an hour; probe 1 has no readings for ten minutes.
    Entorno en;
    mon::EstadoPrograma e = estado(3, 61);
    // Probe 1 has no value in rows 25 to 34.
    for (int j = 25; j < 35; ++j) e.HistoriaProceso[j].valores[1].reset();
    FrmGrafico f(e, en.s);
    Pintura r = pintar(f);
    // The plot must be large enough for the row checks to tell 10.5 and 20.5 apart.
    QVERIFY(r.area.width() > 500 && r.area.height() > 400);
    for (int x : {r.area.left() + 3, r.area.center().x(), r.area.right() - 3}) {
      soloEnFila(r.img, x, ROJO, filaDe(r.area, 10.5));
      soloEnFila(r.img, x, VERDE, filaDe(r.area, 20.5));
    }

    // Unchecking hides the trace, and only that; scale and range stay as they are.
    f.habSonda(2)->click();
    QVERIFY(!f.habSonda(2)->isChecked());
    QVERIFY(!f.strip()->grafico().trazoVisible(2));
    r = pintar(f);
    QCOMPARE(contar(r.img, VERDE, r.area), 0);
    soloEnFila(r.img, r.area.center().x(), ROJO, filaDe(r.area, 10.5));
    QCOMPARE(f.strip()->grafico().escalaMaxima(), 33.0);
    QCOMPARE(f.dtIni()->dateTime(), T0);

    // "Aplicar" keeps it hidden; checking the box shows it again.
    f.cmdAplicar()->click();
    QCOMPARE(contar(pintar(f).img, VERDE, r.area), 0);
    f.habSonda(2)->click();
    soloEnFila(pintar(f).img, r.area.center().x(), VERDE, filaDe(r.area, 20.5));

    // A narrower range and scale from the boxes: 20.5 now sits in the middle of 10.5..30.5.
    f.dtIni()->setDateTime(T0.addSecs(600));
    f.dtFin()->setDateTime(T0.addSecs(1200));
    f.txtEscalaMax()->setText("30,5");
    f.txtEscalaMin()->setText("10.5");
    f.cmdAplicar()->click();
    r = pintar(f);
    soloEnFila(r.img, r.area.center().x(), VERDE, filaDe(r.area, 20.5, 10.5, 30.5));
    // Probe 0 at 0.5 is below 10.5, so no black shows inside the inset plot area.
    QCOMPARE(contar(r.img, NEGRO, r.area.adjusted(2, 2, -2, -2)), 0);  // probe 0 is below the scale
  }

  void historiaCortaOLarga_data() {
    QTest::addColumn<int>("filas");
    QTest::addColumn<double>("cantidad");
    QTest::addColumn<int>("puntos");
    QTest::addColumn<QDateTime>("desde");
    QTest::addColumn<QDateTime>("hasta");
    // The fixed clock's default time, which is the range shown when there are no rows.
    const QDateTime ahora = prueba::RelojFijo().t;
    QTest::newRow("no rows") << 0 << 0.0 << 0 << ahora << ahora;
    QTest::newRow("one row") << 1 << 1.0 << 1 << T0 << T0;
    // A count above the rows is capped at the rows.
    QTest::newRow("count above the rows") << 1 << 5.0 << 1 << T0 << T0;
    // A count below the rows uses only the first rows, so two rows span T0 to T0 + 60 s.
    QTest::newRow("count below the rows") << 3 << 2.0 << 2 << T0 << T0.addSecs(60);
    // 40000 rows, above the signed 16-bit maximum of 32767.
    QTest::newRow("beyond 16 bits") << 40000 << 40000.0 << 40000 << T0 << T0.addSecs(60LL * 39999);
  }
  void historiaCortaOLarga() {
    QFETCH(int, filas);
    QFETCH(double, cantidad);
    QFETCH(int, puntos);
    QFETCH(QDateTime, desde);
    QFETCH(QDateTime, hasta);
    Entorno en;
    mon::EstadoPrograma e = estado(2, filas);
    e.CantidadMuestras = cantidad;
    FrmGrafico f(e, en.s);
    f.cmdAplicar()->click();
    QCOMPARE(f.dtIni()->dateTime(), desde);
    QCOMPARE(f.dtFin()->dateTime(), hasta);
    for (int i = 0; i < 2; ++i) QCOMPARE(f.strip()->grafico().cantidadPuntos(i), std::size_t(puntos));
    const Pintura r = pintar(f);
    QVERIFY(r.area.width() > 100);
    // A lone sample still shows, as a dot in its colour.
    QCOMPARE(contar(r.img, ROJO, r.area) > 0, puntos > 0);
  }

  void horasLocalesConCambioDeHora_data() {
    QTest::addColumn<QByteArray>("zona");
    QTest::addColumn<QDate>("desde");
    QTest::addColumn<int>("dias");
    QTest::newRow("UTC") << QByteArray("UTC") << QDate(2026, 3, 27) << 4;
    QTest::newRow("Madrid, spring forward at 02:00") << QByteArray("Europe/Madrid") << QDate(2026, 3, 27) << 4;
    QTest::newRow("Madrid, fall back at 03:00") << QByteArray("Europe/Madrid") << QDate(2026, 10, 23) << 4;
    QTest::newRow("Santiago, back at midnight") << QByteArray("America/Santiago") << QDate(2026, 4, 3) << 4;
    QTest::newRow("Santiago, forward at midnight") << QByteArray("America/Santiago") << QDate(2026, 9, 4) << 4;
  }
  void horasLocalesConCambioDeHora() {
    QFETCH(QByteArray, zona);
    QFETCH(QDate, desde);
    QFETCH(int, dias);
    const QByteArray antes = qgetenv("TZ");
    // Restores TZ and calls tzset on every exit, QSKIP and failures included.
    auto restaurar = qScopeGuard([&] {
      if (antes.isNull()) qunsetenv("TZ"); else qputenv("TZ", antes);
      tzset();
    });
    qputenv("TZ", zona);
    tzset();
    // Equal winter and summer offsets in a zone that has a clock change mean its data is missing.
    if (zona != "UTC" && QDateTime(QDate(2026, 1, 15), QTime(12, 0)).offsetFromUtc() ==
                             QDateTime(QDate(2026, 7, 15), QTime(12, 0)).offsetFromUtc())
      QSKIP("time zone data not installed");
    // Samples every 7 minutes, with an invalid time and a UTC one among them.
    std::vector<mon::Muestra> filas;
    // Samples every 7 minutes from 00:03, running over the days around the change.
    for (QDateTime t(desde, QTime(0, 3)); t.date() < desde.addDays(dias); t = t.addSecs(7 * 60))
      filas.push_back({t, {}});
    // An invalid time at index 5 and a UTC time at index 9.
    filas.insert(filas.begin() + 5, mon::Muestra{QDateTime(), {}});
    filas.insert(filas.begin() + 9, mon::Muestra{QDateTime(desde, QTime(1, 0), Qt::UTC), {}});
    // Each converted value must equal GraficoTiras::segundos of the same time. Where that gives
    // NaN, as for the invalid time, NaN is expected.
    const std::vector<double> s = cons::segundosDeMuestras(filas, filas.size());
    QCOMPARE(s.size(), filas.size());
    for (std::size_t j = 0; j < filas.size(); ++j) {
      const double esperado = plat::GraficoTiras::segundos(filas[j].fecha);
      if (std::isnan(esperado)) {
        QVERIFY(std::isnan(s[j]));
        continue;
      }
      QVERIFY2(s[j] == esperado, qPrintable(filas[j].fecha.toString(Qt::ISODate)));
    }
    // The count argument limits the output to the first three samples.
    QCOMPARE(cons::segundosDeMuestras(filas, 3).size(), std::size_t(3));
  }

  void imprimeSoloDentroDelRectangulo() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("grafico.pdf");
    Entorno en;
    FrmGrafico f(estado(3, 61), en.s);
    int pedidos = 0;
    QWidget* dueno = nullptr;
    // Stands in for the print dialog: returns a high-resolution A4 PDF printer and records the
    // parent it was given.
    f.elegirImpresora = [&](QWidget* padre) {
      ++pedidos;
      dueno = padre;
      auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(pdf);
      p->setPageSize(QPageSize(QPageSize::A4));
      return p;
    };
    f.cmdImprimir()->click();
    QCOMPARE(pedidos, 1);
    // The form itself is the dialog's parent.
    QCOMPARE(dueno, &f);
    QVERIFY(QFile::exists(pdf));

    if (!prueba::hayPdftoppm()) QSKIP("pdftoppm (poppler-utils) is not installed");
    const QImage pagina = prueba::renderizarPdf(pdf, 50);
    QVERIFY(!pagina.isNull());
    // A4 is 8.27 x 11.69 inches, so at 50 dpi it is about 413 x 585 pixels.
    QVERIFY(std::abs(pagina.width() - 413) <= 1 && std::abs(pagina.height() - 585) <= 1);  // A4 at 50 dpi
    // 1.5 inches from the paper's corner at 50 dpi is 75 pixels; the chart is 250 x 150.
    const QRect cuadro = QRect(75, 75, 250, 150).adjusted(-1, -1, 1, 1);
    int fuera = 0, tinta = 0, rojizo = 0;
    for (int y = 0; y < pagina.height(); ++y)
      for (int x = 0; x < pagina.width(); ++x) {
        const QColor c = pagina.pixelColor(x, y);
        // Only non-white pixels count as ink.
        if (c == QColor(Qt::white)) continue;
        (cuadro.contains(x, y) ? tinta : fuera)++;
        rojizo += c.red() > 200 && c.green() < 150 && c.blue() < 150;  // the red trace, smoothed
      }
    // No ink outside the chart box, so nothing is printed past the rectangle.
    QCOMPARE(fuera, 0);
    QVERIFY(tinta > 1000);
    QVERIFY(rojizo > 50);
  }

  void sinImpresoraNoImprimeNada() {
    QTemporaryDir dir;
    Entorno en;
    FrmGrafico f(estado(2, 5), en.s);
    // Cancel in the dialog.
    f.elegirImpresora = [](QWidget*) { return std::unique_ptr<QPrinter>(); };
    f.cmdImprimir()->click();
    QVERIFY(QDir(dir.path()).isEmpty());
    // A printer that cannot start: nothing printed and nothing said.
    f.elegirImpresora = [&](QWidget*) {
      auto p = std::make_unique<QPrinter>();
      p->setOutputFormat(QPrinter::PdfFormat);
      // The output path lies in a directory that does not exist, so printing cannot start.
      p->setOutputFileName(dir.filePath("no/existe/grafico.pdf"));
      return p;
    };
    f.cmdImprimir()->click();
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  void abreYCierraPorNombre() {
    // As main registers it: a fresh window on each opening, from the state as it is then.
    Entorno en;
    mon::EstadoPrograma e = estado(2, 5);
    plat::Formularios formularios;
    // Captures e by reference, so each opening builds a fresh window from the state as it is at
    // that moment.
    formularios.registrar("frmGrafico", [&] { return new FrmGrafico(e, en.s); });
    auto* f = qobject_cast<FrmGrafico*>(formularios.mostrar("frmGrafico"));
    QVERIFY(f);
    QCOMPARE(f->cantidadFilas(), std::size_t(5));
    QVERIFY(f->isWindow());
    f->cmdSalir()->click();
    // Flushes the deferred delete from Salir so the registry sees the window closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!formularios.abierto("frmGrafico"));
    // Changing the state between openings must show up in the next window: 7 rows and 4 probes.
    e = estado(4, 7);
    f = qobject_cast<FrmGrafico*>(formularios.mostrar("frmGrafico"));
    QVERIFY(f);
    QCOMPARE(f->cantidadFilas(), std::size_t(7));
    QCOMPARE(f->cantidadSondas(), 4);
    // Closes whatever is still open before e and en go away.
    formularios.cerrarTodos();
  }
};

// Generates main for this test class.
QTEST_MAIN(TestGrafico)
#include "test_grafico.moc"
