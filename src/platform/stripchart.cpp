/*
 * Paints a time chart of several traces through any QPainter. dibujar asks geometria for the
 * fonts, margins, plot area and tick marks in device pixels, then draws the grid, axes, title and
 * labels. Each visible trace is drawn from its Reducido cache, which reducir rebuilds only when
 * the trace's version, the ranges or the plot area differ from what it was built for. reducir
 * keeps at most four points per pixel column and hands each run to recortar, which cuts it to the
 * plot's vertical band. Ranges pass through rangoUtil, so reversed, empty, NaN or huge settings
 * still give finite, increasing axes.
 */
#include "platform/stripchart.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>

namespace plat {

namespace {

// Beyond these the axes stop making sense; clamping keeps every division finite.
constexpr double kLimiteTiempo = 1e13;  // seconds, about 300,000 years
// Values are clamped to ±1e100, so that differences such as hi - lo cannot overflow a double.
constexpr double kLimiteValor = 1e100;
// How far past the plot a value may map before it is clamped: far enough that the clamping
// never shows, near enough that the coordinates stay small for the rasteriser.
constexpr double kFraccionMaxima = 1e6;
// Parts the time range is split in; fewer are used when the labels would not fit.
constexpr int kDivisionesTiempo = 6;

const QColor kColorFondo(Qt::white);
const QColor kColorRejilla(200, 200, 200);
const QColor kColorEjes(Qt::black);

double limitar(double x, double limite) {
  // NaN has to be caught first: std::clamp returns NaN unchanged, since every comparison with it
  // is false.
  if (std::isnan(x)) return 0;
  return std::clamp(x, -limite, limite);
}

// A usable, increasing range from what was set: swapped when reversed, widened around its
// centre when empty or too narrow for the numbers' precision.
// With relativa, the least width also grows with the size of the numbers.
void rangoUtil(double a, double b, double limite, double anchoMinimo, double ensanche, bool relativa,
               double& lo, double& hi) {
  a = limitar(a, limite);
  b = limitar(b, limite);
  lo = std::min(a, b);
  hi = std::max(a, b);
  const double centro = lo + (hi - lo) / 2;
  // For values, a range of 1e9..1e9 has a least width of max(1e-12, 1e9 * 1e-9) = 1, so it widens
  // by max(1, 1000) to 1e9-1000..1e9+1000. For times, inicio = fin = 100 becomes 70..130.
  const double minimo = std::max(anchoMinimo, relativa ? std::abs(centro) * 1e-9 : 0.0);
  if (hi - lo < minimo) {
    const double e = std::max(ensanche, relativa ? std::abs(centro) * 1e-6 : 0.0);
    lo = centro - e;
    hi = centro + e;
  }
}

// Cuts a polyline to the band top..bottom; the pieces go to lineas, lone points to sueltos.
void recortar(const QPolygonF& corrida, double arriba, double abajo, std::vector<QPolygonF>& lineas,
              QPolygonF& sueltos) {
  if (corrida.isEmpty()) return;
  // A run of one point has no segment. It is kept as a lone point only when it lies within the
  // band.
  if (corrida.size() == 1) {
    const QPointF& q = corrida.front();
    if (q.y() >= arriba && q.y() <= abajo) sueltos.append(q);
    return;
  }
  QPolygonF actual;
  // Ends the piece being built. A piece of two or more points goes to lineas, or to sueltos when
  // it fits inside one pixel.
  auto cerrar = [&] {
    if (actual.size() >= 2) {
      // A line shorter than a pixel would leave no ink; it shows as a point.
      const QRectF caja = actual.boundingRect();
      if (caja.width() < 1 && caja.height() < 1)
        sueltos.append(actual.front());
      else
        lineas.push_back(std::move(actual));
    }
    // Reassigning is needed because the move leaves actual in an unspecified state.
    actual = QPolygonF();
  };
  for (qsizetype i = 1; i < corrida.size(); ++i) {
    const QPointF a = corrida[i - 1];
    const QPointF b = corrida[i];
    double desde = 0, hasta = 1;
    const double dy = b.y() - a.y();
    // A horizontal segment cannot be divided by dy. It is either wholly inside the band or wholly
    // outside, and outside ends the piece.
    if (dy == 0) {
      if (a.y() < arriba || a.y() > abajo) {
        cerrar();
        continue;
      }
    } else {
      // u and w are the fractions of the segment where it meets the top and the bottom, and the
      // kept part is their overlap with 0..1. For example, going from y -10 to 30 with band 0..20
      // gives u = 0.25 and w = 0.75.
      const double u = (arriba - a.y()) / dy;
      const double w = (abajo - a.y()) / dy;
      desde = std::max(0.0, std::min(u, w));
      hasta = std::min(1.0, std::max(u, w));
      if (desde > hasta) {
        cerrar();
        continue;
      }
    }
    const QPointF d = b - a;
    // A segment entering the band part-way, or the first one after a break, starts a new piece at
    // its entry point. Otherwise the piece already ends at a, because the previous segment reached
    // its own end.
    if (desde > 0 || actual.isEmpty()) {
      cerrar();
      actual.append(a + d * desde);
    }
    // A segment that leaves the band before its end adds the exit point and closes the piece, so
    // the next entry starts a separate line.
    actual.append(hasta < 1 ? a + d * hasta : b);
    if (hasta < 1) cerrar();
  }
  cerrar();
}

}  // namespace

bool GraficoTiras::aLaVista(const Etiqueta& e) {
  // x and y are fractions of the destination rectangle. The anchor must have x in [0, 1) and y in
  // [0, 1], and the label must have text.
  return !e.texto.isEmpty() && e.x >= 0 && e.x < 1 && e.y >= 0 && e.y <= 1;
}

bool GraficoTiras::enLeyenda(const Etiqueta& e) const {
  // With reservaDerecha_ 0.2, any visible label from x 0.8 on is a legend entry. With no reserve
  // there is no legend.
  return reservaDerecha_ > 0 && aLaVista(e) && e.x >= 1 - reservaDerecha_;
}

struct GraficoTiras::Geometria {
  QRectF destino;  // device coordinates
  bool valida = false;  // the plot area has room
  QRectF area;     // plot area, device coordinates on whole pixels
  double t0 = 0, t1 = 1, v0 = 0, v1 = 1;
  double k = 1;    // device pixels per screen pixel, for pens
  QFont fuente, fuenteTitulo;
  double alto = 0;        // height of a text line
  double interlinea = 0;  // distance between lines of a time label
  double largoMarca = 0;
  double anchoTiempo = 0, anchoValor = 0;
  int lineasTiempo = 1;
  QRectF rectTitulo;
  QString textoTitulo;  // the title as it fits
  std::vector<Marca> marcasT, marcasV;

  // rangoUtil guarantees t1 > t0, so the division is finite.
  double x(double t) const { return area.left() + (t - t0) * area.width() / (t1 - t0); }
  double y(double v) const {
    // The fraction is clamped so that a value far off the scale maps at most a million plot
    // heights away. recortar then cuts that line to the area.
    const double f = std::clamp((v - v0) / (v1 - v0), -kFraccionMaxima, kFraccionMaxima);
    return area.bottom() - f * area.height();
  }
};

GraficoTiras::Trazo* GraficoTiras::trazo(int i) {
  // Every accessor goes through this, so an index out of range is ignored by setters and reads as
  // a default.
  if (i < 0 || i >= cantidadTrazos()) return nullptr;
  return &trazos_[static_cast<std::size_t>(i)];
}

const GraficoTiras::Trazo* GraficoTiras::trazo(int i) const {
  if (i < 0 || i >= cantidadTrazos()) return nullptr;
  return &trazos_[static_cast<std::size_t>(i)];
}

// A negative count gives no traces. Shrinking drops the later traces together with their points.
void GraficoTiras::setCantidadTrazos(int n) { trazos_.resize(static_cast<std::size_t>(std::max(0, n))); }

void GraficoTiras::setColorTrazo(int i, const QColor& color) {
  if (Trazo* t = trazo(i)) t->color = color;
}

QColor GraficoTiras::colorTrazo(int i) const {
  const Trazo* t = trazo(i);
  return t ? t->color : QColor(Qt::black);
}

void GraficoTiras::setTrazoVisible(int i, bool visible) {
  if (Trazo* t = trazo(i)) t->visible = visible;
}

bool GraficoTiras::trazoVisible(int i) const {
  const Trazo* t = trazo(i);
  return t && t->visible;
}

void GraficoTiras::agregarPunto(int i, double segundos, double valor) {
  Trazo* t = trazo(i);
  // A non-finite time is dropped. A non-finite value is kept, and later breaks the line there.
  if (!t || !std::isfinite(segundos)) return;
  // One point earlier than the last clears ordenado, which makes reducir scan every point instead
  // of binary-searching the visible time range.
  if (!t->puntos.empty() && segundos < t->puntos.back().t) t->ordenado = false;
  t->puntos.push_back({segundos, valor});
  // Bumping the version makes dibujar rebuild this trace's cache.
  ++t->version;
}

void GraficoTiras::agregarPunto(int i, const QDateTime& momento, double valor) {
  agregarPunto(i, segundos(momento), valor);
}

void GraficoTiras::reservarPuntos(int i, std::size_t cantidad) {
  if (Trazo* t = trazo(i)) t->puntos.reserve(cantidad);
}

void GraficoTiras::borrarPuntos(int i) {
  Trazo* t = trazo(i);
  if (!t) return;
  t->puntos.clear();
  // An empty trace is ordered again, so later points can be searched again.
  t->ordenado = true;
  ++t->version;
}

void GraficoTiras::borrarPuntos() {
  for (int i = 0; i < cantidadTrazos(); ++i) borrarPuntos(i);
}

std::size_t GraficoTiras::cantidadPuntos(int i) const {
  const Trazo* t = trazo(i);
  return t ? t->puntos.size() : 0;
}

void GraficoTiras::setRangoTiempo(double inicio, double fin) {
  // The range is stored as given. rangoUtil makes it usable each time it is read.
  inicio_ = inicio;
  fin_ = fin;
}

void GraficoTiras::setRangoTiempo(const QDateTime& inicio, const QDateTime& fin) {
  setRangoTiempo(segundos(inicio), segundos(fin));
}

void GraficoTiras::setEscala(double minimo, double maximo) {
  min_ = minimo;
  max_ = maximo;
}

GraficoTiras::Etiqueta GraficoTiras::etiqueta(int numero) const {
  const auto it = etiquetas_.find(numero);
  return it == etiquetas_.end() ? Etiqueta{} : it->second;
}

void GraficoTiras::setReservaDerecha(double fraccion) {
  // A non-finite fraction means no legend strip, and any other is held to 0..0.5.
  reservaDerecha_ = std::isfinite(fraccion) ? std::clamp(fraccion, 0.0, 0.5) : 0.0;
}

double GraficoTiras::segundos(const QDateTime& momento) {
  // An invalid moment becomes NaN, which agregarPunto drops.
  if (!momento.isValid()) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(momento.toMSecsSinceEpoch()) / 1000.0;
}

QRectF GraficoTiras::rectanguloPulgadas(const QPaintDevice& dispositivo, double x, double y,
                                        double ancho, double alto) {
  const double px = dispositivo.logicalDpiX();
  const double py = dispositivo.logicalDpiY();
  // Inches become device pixels through the logical DPI. For example, 2 inches at 96 DPI is 192
  // pixels.
  return QRectF(x * px, y * py, ancho * px, alto * py);
}

std::vector<GraficoTiras::Marca> GraficoTiras::marcasValor(int maximo) const {
  double v0, v1;
  rangoUtil(min_, max_, kLimiteValor, 1e-12, 1.0, true, v0, v1);
  maximo = std::max(1, maximo);
  // Round step: 1, 2 or 5 times a power of ten, the smallest giving at most `maximo` parts.
  const double bruto = (v1 - v0) / maximo;
  const double base = std::pow(10.0, std::floor(std::log10(bruto)));
  double paso = 10 * base;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * base >= bruto * (1 - 1e-9)) {
      paso = m * base;
      break;
    }
  }
  // A step of 0.05 needs ceil(1.301) = 2 decimals. The 1e-9 slack keeps 0.1 at one decimal despite
  // rounding in log10.
  const int decimales = paso >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(paso) - 1e-9));
  // Fixed notation would grow too long for numbers from 1e7 up or steps below 1e-6.
  const bool cientifico = std::max(std::abs(v0), std::abs(v1)) >= 1e7 || paso < 1e-6;
  std::vector<Marca> marcas;
  // The slack keeps a mark that lands on a range end by rounding error. ceil of a tiny negative
  // yields -0, which the check below turns into 0.
  const double k0 = std::ceil(v0 / paso - 1e-9);
  const double k1 = std::floor(v1 / paso + 1e-9);
  for (double k = k0; k <= k1 && marcas.size() < 1000; ++k) {
    double v = k * paso;
    if (std::abs(v) < paso * 1e-6) v = 0;  // no "-0"
    marcas.push_back({v, cientifico ? QString::number(v, 'g', 6) : QString::number(v, 'f', decimales)});
  }
  return marcas;
}

std::vector<GraficoTiras::Marca> GraficoTiras::marcasTiempo(int divisiones) const {
  double t0, t1;
  rangoUtil(inicio_, fin_, kLimiteTiempo, 1e-3, 30.0, false, t0, t1);
  divisiones = std::clamp(divisiones, 1, 1000);
  std::vector<Marca> marcas;
  for (int i = 0; i <= divisiones; ++i) {
    // The last mark is t1 itself, so the rightmost label is not off by rounding. Each time is
    // rounded to whole milliseconds before it is formatted.
    const double t = i == divisiones ? t1 : t0 + (t1 - t0) * i / divisiones;
    const auto ms = static_cast<qint64>(std::llround(t * 1000));
    marcas.push_back({t, QDateTime::fromMSecsSinceEpoch(ms).toString(formatoTiempo_)});
  }
  return marcas;
}

GraficoTiras::Geometria GraficoTiras::geometria(QPainter& p, const QRectF& destino) const {
  Geometria g;
  // Everything after this works in device pixels, which is why dibujar resets the world transform.
  // A non-finite or sub-pixel destination leaves g empty, and dibujar then draws nothing.
  const QRectF d = p.worldTransform().mapRect(destino.normalized());
  if (!std::isfinite(d.left()) || !std::isfinite(d.top()) || !std::isfinite(d.width()) ||
      !std::isfinite(d.height()) || d.width() < 1 || d.height() < 1)
    return g;
  g.destino = d;
  const QPaintDevice* dev = p.device();
  // Pens widen with resolution above 96 DPI, so 600 DPI gives k = 6.25. k never falls below 1.
  g.k = dev ? std::max(1.0, dev->logicalDpiY() / 96.0) : 1.0;
  rangoUtil(inicio_, fin_, kLimiteTiempo, 1e-3, 30.0, false, g.t0, g.t1);
  rangoUtil(min_, max_, kLimiteValor, 1e-12, 1.0, true, g.v0, g.v1);

  // Text grows with the chart, so that labels placed by fractions keep their spacing on paper.
  const double px = std::clamp(d.height() * 0.022, 6 * g.k, 14 * g.k);
  g.fuente.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  g.fuenteTitulo = g.fuente;
  g.fuenteTitulo.setBold(true);
  g.fuenteTitulo.setPixelSize(std::max(1, static_cast<int>(std::lround(px * 1.25))));
  const QFontMetricsF fm(g.fuente);
  g.alto = fm.height();
  g.interlinea = fm.lineSpacing();
  g.largoMarca = g.alto * 0.3;
  const double margen = g.alto * 0.5;

  double arriba = margen + g.alto / 2;
  const QString titulo = this->titulo();
  if (!titulo.isEmpty()) {
    // The title shrinks one pixel at a time until it fits or reaches the body font size. If it is
    // still too wide, titulo_ is elided in the middle so that colaTitulo_ shows whole after it.
    while (g.fuenteTitulo.pixelSize() > g.fuente.pixelSize() && QFontMetricsF(g.fuenteTitulo).horizontalAdvance(titulo) > d.width())
      g.fuenteTitulo.setPixelSize(g.fuenteTitulo.pixelSize() - 1);
    const QFontMetricsF ft(g.fuenteTitulo);
    g.textoTitulo = ft.horizontalAdvance(titulo) <= d.width()
                        ? titulo
                        : ft.elidedText(titulo_, Qt::ElideMiddle, std::max(0.0, d.width() - ft.horizontalAdvance(colaTitulo_))) + colaTitulo_;
    const double altoTitulo = ft.height();
    g.rectTitulo = QRectF(d.left(), d.top() + margen, d.width(), altoTitulo);
    arriba = margen + altoTitulo + margen;
  }
  g.marcasT = marcasTiempo(kDivisionesTiempo);
  // Time labels may span several lines, and the strip below the plot is reserved for all of them.
  g.lineasTiempo = static_cast<int>(formatoTiempo_.count(QLatin1Char('\n'))) + 1;
  for (const Marca& m : g.marcasT)
    for (const QString& linea : m.texto.split(QLatin1Char('\n')))
      g.anchoTiempo = std::max(g.anchoTiempo, fm.horizontalAdvance(linea));
  const double abajo = g.largoMarca + g.lineasTiempo * g.interlinea + margen;

  const double altoArea = std::floor(d.bottom() - abajo) - std::ceil(d.top() + arriba);
  // Here valida stays false but destino is set, so dibujar still paints the background, title and
  // labels.
  if (altoArea < 2) return g;
  // One value mark per two text lines, from 2 to 12. For example, 300 pixels with 12-pixel lines
  // gives 12.
  g.marcasV = marcasValor(std::clamp(static_cast<int>(altoArea / (g.alto * 2)), 2, 12));
  for (const Marca& m : g.marcasV) g.anchoValor = std::max(g.anchoValor, fm.horizontalAdvance(m.texto));

  // The first time label is centred on the left edge of the plot, so half its width also bounds
  // the left margin.
  const double izquierda = std::max(margen + g.anchoValor + g.largoMarca + margen / 2,
                                    g.anchoTiempo / 2 + margen);
  // The legend's strip widens to its longest entry (up to half the chart): names show whole.
  double anchoLeyenda = 0;
  for (const auto& [numero, e] : etiquetas_)
    if (enLeyenda(e)) anchoLeyenda = std::max(anchoLeyenda, fm.horizontalAdvance(e.texto) + 2 * margen);
  // The right margin is the widest of three: half a time label, the reserved fraction, and the
  // longest legend entry up to half the chart.
  const double derecha = std::max({g.anchoTiempo / 2 + margen, reservaDerecha_ * d.width(),
                                   std::min(anchoLeyenda, d.width() / 2)});
  // Rounding inward puts the frame and the grid on whole pixels, which keeps them crisp with
  // antialiasing off.
  g.area = QRectF(QPointF(std::ceil(d.left() + izquierda), std::ceil(d.top() + arriba)),
                  QPointF(std::floor(d.right() - derecha), std::floor(d.bottom() - abajo)));
  if (g.area.width() < 2 || g.area.height() < 2) return g;
  g.valida = true;

  // Fewer time labels when they would run into each other.
  int n = kDivisionesTiempo;
  while (n > 1 && g.area.width() / n < g.anchoTiempo * 1.15) --n;
  if (n != kDivisionesTiempo) g.marcasT = marcasTiempo(n);
  return g;
}

QRectF GraficoTiras::areaTrazado(QPainter& p, const QRectF& destino) const {
  const Geometria g = geometria(p, destino);
  if (!g.valida) return {};
  // The area is mapped back into the painter's own coordinates. It is empty when the plot has no
  // room.
  return p.worldTransform().inverted().mapRect(g.area);
}

void GraficoTiras::reducir(const Trazo& tz, const Geometria& g, Reducido& r) {
  // The version, ranges and area stored here are what dibujar compares to decide whether to
  // rebuild.
  r.valido = true;
  r.version = tz.version;
  r.t0 = g.t0;
  r.t1 = g.t1;
  r.v0 = g.v0;
  r.v1 = g.v1;
  r.area = g.area;
  r.lineas.clear();
  r.sueltos.clear();

  const auto& pts = tz.puntos;
  auto ini = pts.begin();
  auto fin = pts.end();
  if (tz.ordenado) {
    // When ordered, the search finds the first point at or after t0 and the first point after t1.
    ini = std::lower_bound(pts.begin(), pts.end(), g.t0, [](const Punto& a, double t) { return a.t < t; });
    fin = std::upper_bound(ini, pts.end(), g.t1, [](double t, const Punto& a) { return t < a.t; });
  }

  // Each pixel column keeps its first, lowest, highest and last point (the extremes in the
  // order they came), so every spike stays visible however many points share the column.
  const double sx = g.area.width() / (g.t1 - g.t0);
  const double izquierda = g.area.left();
  const long columnas = std::max(1L, static_cast<long>(std::ceil(g.area.width())));
  QPolygonF corrida;
  corrida.reserve(static_cast<qsizetype>(std::min<std::size_t>(
      static_cast<std::size_t>(fin - ini), static_cast<std::size_t>(columnas) * 4 + 4)));
  bool hay = false;
  long columna = -1;
  std::size_t n = 0, iMin = 0, iMax = 0;
  double xP = 0, vP = 0, xU = 0, vU = 0, xMin = 0, vMin = 0, xMax = 0, vMax = 0;

  // Consecutive identical points are skipped, such as a column whose first point is also its
  // highest.
  auto agregar = [&](double x, double v) {
    const QPointF q(x, g.y(v));
    if (corrida.isEmpty() || corrida.back() != q) corrida.append(q);
  };
  // A column's values 5, 9, 1, 4 arrive with the highest before the lowest, so it emits 5, 9, 1,
  // 4. A column with a single point emits only that point.
  auto cerrarColumna = [&] {
    if (!hay) return;
    agregar(xP, vP);
    if (n > 1) {
      if (iMin <= iMax) {
        agregar(xMin, vMin);
        agregar(xMax, vMax);
      } else {
        agregar(xMax, vMax);
        agregar(xMin, vMin);
      }
      agregar(xU, vU);
    }
    hay = false;
  };
  // A non-finite value ends the run, so the line breaks at the gap instead of joining across it.
  auto cerrarCorrida = [&] {
    cerrarColumna();
    recortar(corrida, g.area.top(), g.area.bottom(), r.lineas, r.sueltos);
    corrida.clear();
  };

  std::size_t i = static_cast<std::size_t>(ini - pts.begin());
  for (auto it = ini; it != fin; ++it, ++i) {
    const Punto& q = *it;
    if (!(q.t >= g.t0 && q.t <= g.t1)) continue;  // only an unordered trace gets here
    if (!std::isfinite(q.v)) {
      cerrarCorrida();
      continue;
    }
    const double dx = (q.t - g.t0) * sx;
    // A point at exactly t1 has dx equal to the width. It is kept in the last column rather than
    // one past it.
    const long c = std::min(static_cast<long>(dx), columnas - 1);
    const double x = izquierda + dx;
    if (hay && c == columna) {
      xU = x;
      vU = q.v;
      if (q.v < vMin) {
        vMin = q.v;
        xMin = x;
        iMin = i;
      }
      if (q.v > vMax) {
        vMax = q.v;
        xMax = x;
        iMax = i;
      }
      ++n;
    } else {
      cerrarColumna();
      hay = true;
      columna = c;
      xP = xU = xMin = xMax = x;
      vP = vU = vMin = vMax = q.v;
      iMin = iMax = i;
      n = 1;
    }
  }
  cerrarCorrida();
}

void GraficoTiras::dibujar(QPainter& p, const QRectF& destino) const {
  if (!p.isActive()) return;
  const Geometria g = geometria(p, destino);
  if (g.destino.isEmpty()) return;

  p.save();
  // The geometry is already in device pixels, so the transform is cleared for the rest of the
  // drawing.
  p.setWorldTransform(QTransform());
  p.setClipRect(g.destino, Qt::IntersectClip);
  // Antialiasing stays off for the grid, the frame and the traces alike.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(g.destino, kColorFondo);

  if (g.valida) {
    const QRectF& a = g.area;
    p.setPen(QPen(kColorRejilla, std::max(1.0, g.k / 2)));
    for (const Marca& m : g.marcasV) p.drawLine(QLineF(a.left(), g.y(m.posicion), a.right(), g.y(m.posicion)));
    for (const Marca& m : g.marcasT) p.drawLine(QLineF(g.x(m.posicion), a.top(), g.x(m.posicion), a.bottom()));

    p.setPen(QPen(kColorEjes, g.k));
    p.setFont(g.fuente);
    for (const Marca& m : g.marcasV) {
      const double y = g.y(m.posicion);
      p.drawLine(QLineF(a.left() - g.largoMarca, y, a.left(), y));
      p.drawText(QRectF(a.left() - g.largoMarca - g.alto * 0.25 - g.anchoValor - g.alto, y - g.alto / 2,
                        g.anchoValor + g.alto, g.alto),
                 Qt::AlignRight | Qt::AlignVCenter, m.texto);
    }
    for (const Marca& m : g.marcasT) {
      const double x = g.x(m.posicion);
      p.drawLine(QLineF(x, a.bottom(), x, a.bottom() + g.largoMarca));
      p.drawText(QRectF(x - g.anchoTiempo / 2 - g.alto, a.bottom() + g.largoMarca, g.anchoTiempo + 2 * g.alto,
                        g.lineasTiempo * g.interlinea + g.alto),
                 Qt::AlignHCenter | Qt::AlignTop, m.texto);
    }
    p.drawRect(a);

    p.save();
    // The clip is grown by one pen width so that lines along the frame keep their full width.
    p.setClipRect(a.adjusted(-g.k, -g.k, g.k, g.k), Qt::IntersectClip);
    for (const Trazo& tz : trazos_) {
      if (!tz.visible || tz.puntos.empty()) continue;
      Reducido& r = tz.reducido;
      // The cache is reused only when it was built for this version, these ranges and this area.
      // Otherwise it is rebuilt in place.
      if (!r.valido || r.version != tz.version || r.t0 != g.t0 || r.t1 != g.t1 || r.v0 != g.v0 ||
          r.v1 != g.v1 || r.area != g.area)
        reducir(tz, g, r);
      p.setPen(QPen(tz.color, g.k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      for (const QPolygonF& linea : r.lineas) p.drawPolyline(linea);
      if (!r.sueltos.isEmpty()) {
        // Lone points are drawn as thick squares so that a single sample still shows.
        p.setPen(QPen(tz.color, 3 * g.k, Qt::SolidLine, Qt::SquareCap));
        p.drawPoints(r.sueltos);
      }
    }
    p.restore();
  }

  if (!g.textoTitulo.isEmpty()) {
    p.setPen(kColorEjes);
    p.setFont(g.fuenteTitulo);
    p.drawText(g.rectTitulo, Qt::AlignHCenter | Qt::AlignTop, g.textoTitulo);
  }
  p.setFont(g.fuente);
  const QRectF& d = g.destino;
  const QFontMetricsF fm(g.fuente);
  for (const auto& [numero, e] : etiquetas_) {
    if (!aLaVista(e)) continue;
    QPointF ancla(d.left() + e.x * d.width(), d.top() + e.y * d.height());
    QString texto = e.texto;
    if (enLeyenda(e) && g.valida) {
      // A legend entry too long for its place moves left, into the strip kept for it.
      const double ancho = fm.horizontalAdvance(texto);
      const double izquierda = g.area.right() + g.alto * 0.5;
      // With d.right() 800, alto 12 and a 100-pixel entry anchored at 780, it moves to 697. It
      // never moves left of the plot's right edge plus half a line, and it is elided if it is
      // still too long.
      ancla.setX(std::max(izquierda, std::min(ancla.x(), d.right() - g.alto * 0.25 - ancho)));
      texto = fm.elidedText(texto, Qt::ElideRight, d.right() - ancla.x());
    }
    p.setPen(e.color);
    p.drawText(QRectF(ancla.x(), ancla.y() - g.alto / 2, d.right() - ancla.x(), g.alto),
               Qt::AlignLeft | Qt::AlignVCenter, texto);
  }
  p.restore();
}

// Returns the title exactly as geometria fits it to this destination, without painting anything.
QString GraficoTiras::tituloDibujado(QPainter& p, const QRectF& destino) const { return geometria(p, destino).textoTitulo; }

VistaGraficoTiras::VistaGraficoTiras(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the chart fills its whole rectangle
}

void VistaGraficoTiras::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The chart fills the widget's whole rectangle on every paint.
  grafico_.dibujar(p, rect());
}

}  // namespace plat
