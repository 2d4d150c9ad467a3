// Paint time of a full strip chart: 16 traces of 100,000 points into a 1000 x 600 image.
#include "cifra.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/stripchart.h"

namespace {

// mediana sorts its own copy of the timings and takes element size/2, and dividing by 1e6 turns
// nanoseconds into milliseconds. With 21 runs that is index 10, the 11th smallest.
double medianaMs(const std::vector<qint64>& ns) { return mediana(ns) / 1e6; }

// Times one whole paint: opening the painter, drawing over the full image rectangle, and end(), so
// the painting is finished inside the measured time.
qint64 pintar(const plat::GraficoTiras& g, QImage& img) {
  QElapsedTimer reloj;
  reloj.start();
  QPainter p(&img);
  g.dibujar(p, img.rect());
  p.end();
  return reloj.nsecsElapsed();
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets the benchmark run with no display; a value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int trazos = 16, puntos = 100'000, veces = 21;
  const double t0 = 1'700'000'000;

  plat::GraficoTiras g;
  g.setCantidadTrazos(trazos);
  // Points are 10 apart, so the last one lands at t0 + 99,999 × 10 = t0 + 999,990, inside this
  // range.
  g.setRangoTiempo(t0, t0 + puntos * 10.0);
  g.setEscala(-5, 33);
  g.setTitulo("Gráfico de Temperatura");
  g.setReservaDerecha(0.09);
  // Noisy cooling curves, one a trace.
  std::mt19937 azar(7);
  std::normal_distribution<double> ruido(0, 0.3);
  std::vector<std::vector<double>> valores(trazos, std::vector<double>(puntos));
  for (int i = 0; i < trazos; ++i) {
    double v = 25;
    // Each step adds noise and pulls v toward i by 0.05 % of the gap. Every trace starts at 25, so
    // trace 0 drifts down toward 0 and trace 15 toward 15.
    for (double& x : valores[i]) x = v += ruido(azar) - (v - i) * 0.0005;
  }

  QImage img(1000, 600, QImage::Format_RGB32);
  // This paint also serves as a warm-up, so the later timings do not carry the font loading.
  const double vacioMs = pintar(g, img) / 1e6;  // no points yet; loads the fonts

  QElapsedTimer reloj;
  reloj.start();
  for (int i = 0; i < trazos; ++i) {
    // Integer division spreads the hues: 0, 22, 45, … for the 16 traces.
    g.setColorTrazo(i, QColor::fromHsv(i * 360 / trazos, 255, 200));
    // The third value steps 0.03 per trace, from 0.08 for trace 0 to 0.53 for trace 15.
    g.setEtiqueta(i + 4, {QString("Sonda %1").arg(i + 1), 0.92, 0.08 + 0.03 * i, g.colorTrazo(i)});
    g.reservarPuntos(i, puntos);
    for (int j = 0; j < puntos; ++j) g.agregarPunto(i, t0 + j * 10.0, valores[i][j]);
  }
  // The load time also counts setting the colours, the labels and the reservations, not only
  // agregarPunto.
  const double cargaMs = reloj.nsecsElapsed() / 1e6;

  const double primeraMs = pintar(g, img) / 1e6;

  std::vector<qint64> repintados;
  for (int i = 0; i < veces; ++i) repintados.push_back(pintar(g, img));

  // Every paint with a new scale: the per-column reduction runs each time.
  std::vector<qint64> sinCache;
  for (int i = 0; i < veces; ++i) {
    // i % 2 alternates the lower bound between -5 and -6, so no two paints in a row share a scale.
    g.setEscala(-5 - i % 2, 33);
    sinCache.push_back(pintar(g, img));
  }

  std::printf("strip chart, %d traces x %d points, 1000 x 600 image\n", trazos, puntos);
  std::printf("  very first paint, no points (loads fonts): %8.2f ms\n", vacioMs);
  std::printf("  adding all points:                         %8.2f ms\n", cargaMs);
  std::printf("  first paint with points (builds cache):    %8.2f ms\n", primeraMs);
  std::printf("  repaint, cached, median of %d:             %8.2f ms\n", veces, medianaMs(repintados));
  std::printf("  paint after a scale change, median of %d:  %8.2f ms\n", veces, medianaMs(sinCache));
  std::printf("  target: under 50 ms\n");
  cifra("strip chart", "repaint 16 x 100,000 points at 1000x600, median", medianaMs(repintados), "ms", "< 50 ms");
  cifra("strip chart", "paint after a scale change, median", medianaMs(sinCache), "ms", "< 50 ms");
  return 0;
}
