// The graph window on a long process: 100,000 history rows of 16 probes. Times opening the
// window, "Aplicar" (every point added afresh) and the repaint that follows it.
#include "cifra.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "query/grafico.h"

namespace {

double medianaMs(const std::vector<qint64>& ns) { return mediana(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set so the window can be built without a display, unless the
  // environment already names a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int sondas = 16, filas = 100'000, veces = 11;

  mon::EstadoPrograma e;
  e.TotalProcesos = 1;
  e.TotalSensores = sondas;
  e.TotalDI = 1;
  e.dimensionar(1, sondas, 1);
  e.Sectores[0] = "Tunel1";
  e.NumSensores[0] = sondas;
  for (int i = 0; i < sondas; ++i) e.EtiquetasSensor[0][i] = QString("Sonda %1").arg(i + 1);
  e.TunelActual = 1;
  e.ProcesoConsulta = "1";
  std::mt19937 azar(7);
  std::normal_distribution<double> ruido(0, 0.3);
  std::uniform_int_distribution<int> hueco(0, 99);
  std::vector<double> v(sondas, 25.0);
  const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0));
  e.HistoriaProceso.reserve(filas);
  for (int j = 0; j < filas; ++j) {
    // One sample per minute from t0, so 100,000 rows cover about 69 days.
    mon::Muestra m{t0.addSecs(60LL * j), std::vector<std::optional<double>>(sondas)};
    for (int i = 0; i < sondas; ++i) {
      // A random walk: each step adds noise with standard deviation 0.3 and pulls 0.05% of the
      // distance toward i. Probe 3 at 25.0 is pulled down by (25 - 3) x 0.0005 = 0.011.
      v[i] += ruido(azar) - (v[i] - i) * 0.0005;
      if (hueco(azar) != 0) m.valores[i] = v[i];  // one reading in a hundred is missing
    }
    e.HistoriaProceso.push_back(std::move(m));
  }
  e.CantidadMuestras = filas;
  plat::SystemClock reloj;
  mon::Servicios s;
  s.reloj = &reloj;

  QElapsedTimer t;
  {
    // The first window pays for loading fonts and styles; keep that out of the figure.
    mon::EstadoPrograma vacio = e;
    vacio.HistoriaProceso.clear();
    vacio.CantidadMuestras = 0;
    t.start();
    // Scoped so this first window is destroyed before the measured one is built.
    cons::FrmGrafico primera(vacio, s);
    std::printf("first window, no rows (fonts, style): %.1f ms\n", t.nsecsElapsed() / 1e6);
  }
  t.restart();
  cons::FrmGrafico f(e, s);
  const double cargaMs = t.nsecsElapsed() / 1e6;

  // Painting goes into an image the size of the chart strip, so the repaint is timed without an
  // event loop or a screen.
  QImage img(f.strip()->size(), QImage::Format_RGB32);
  std::vector<qint64> aplicar, pintura;
  // Each round times the click on Aplicar, then one paint of the chart. With 11 rounds, the median
  // is the sixth-ranked value.
  for (int k = 0; k < veces; ++k) {
    t.restart();
    f.cmdAplicar()->click();
    aplicar.push_back(t.nsecsElapsed());
    t.restart();
    QPainter p(&img);
    f.strip()->grafico().dibujar(p, img.rect());
    p.end();
    pintura.push_back(t.nsecsElapsed());
  }
  std::printf("graph window, %d rows x %d probes, chart %dx%d\n", filas, sondas, img.width(), img.height());
  std::printf("  open (copy + two drawings): %.1f ms\n", cargaMs);
  std::printf("  Aplicar, median of %d: %.1f ms\n", veces, medianaMs(aplicar));
  std::printf("  repaint after Aplicar, median of %d: %.1f ms\n", veces, medianaMs(pintura));
  cifra("graph form", "open with 100,000 rows x 16 probes", cargaMs, "ms", "-");
  return 0;
}
