#pragma once
// Strip chart: time-stamped traces drawn against a time range and a value scale, with free
// text labels placed by fractions of the chart. GraficoTiras holds the data and paints into any
// rectangle of any paint device (screen, printer, PDF, image); VistaGraficoTiras shows it.
#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

class QPainter;
class QPaintDevice;

namespace plat {

class GraficoTiras {
public:
  // A free text on the chart. x and y are fractions of the chart's rectangle, x from the left
  // edge to the text's left side, y from the top edge to the text's vertical centre. A label
  // with x or y outside 0..1 (-1 by custom) is out of sight.
  struct Etiqueta {
    QString texto;
    double x = -1;
    double y = 0;
    QColor color = Qt::black;
  };

  // A tick of an axis: where it stands (seconds or value) and its text.
  struct Marca {
    double posicion = 0;
    QString texto;
  };

  GraficoTiras() = default;

  // Traces. Indices outside 0..cantidadTrazos()-1 are ignored by setters and give defaults.
  void setCantidadTrazos(int n);  // keeps the settings and points of the traces that remain
  int cantidadTrazos() const { return static_cast<int>(trazos_.size()); }
  void setColorTrazo(int trazo, const QColor& color);
  QColor colorTrazo(int trazo) const;
  void setTrazoVisible(int trazo, bool visible);
  bool trazoVisible(int trazo) const;

  // Points, in the order given; consecutive points are joined. A NaN or infinite value breaks
  // the line there (a gap); a point whose time is not a finite number is ignored.
  void agregarPunto(int trazo, double segundos, double valor);
  void agregarPunto(int trazo, const QDateTime& momento, double valor);
  void reservarPuntos(int trazo, std::size_t cantidad);
  void borrarPuntos(int trazo);
  void borrarPuntos();
  std::size_t cantidadPuntos(int trazo) const;

  // Time axis, in seconds since the epoch (QDateTime converts through its own time zone and
  // the labels show local time). Points outside the range are not drawn.
  void setRangoTiempo(double inicio, double fin);
  void setRangoTiempo(const QDateTime& inicio, const QDateTime& fin);
  double inicioTiempo() const { return inicio_; }
  double finTiempo() const { return fin_; }
  // Time labels' format (a '\n' splits a label in lines).
  void setFormatoTiempo(const QString& formato) { formatoTiempo_ = formato; }

  // Value scale, kept as given; values outside it are cut at the edge of the plot.
  void setEscala(double minimo, double maximo);
  double escalaMinima() const { return min_; }
  double escalaMaxima() const { return max_; }

  // Title centred above the plot, and numbered labels. A title wider than the chart gets
  // smaller, down to the labels' size, and then its first part gives up its middle for "…":
  // `cola` (the part that tells charts apart) always shows whole.
  void setTitulo(const QString& titulo, const QString& cola = {}) {
    titulo_ = titulo;
    colaTitulo_ = cola;
  }
  QString titulo() const { return titulo_ + colaTitulo_; }
  // The title as dibujar draws it inside destino.
  QString tituloDibujado(QPainter& p, const QRectF& destino) const;
  void setEtiqueta(int numero, const Etiqueta& etiqueta) { etiquetas_[numero] = etiqueta; }
  Etiqueta etiqueta(int numero) const;

  // Part of the chart's width kept free at the right of the plot (for a legend), 0 to 0.5.
  // Labels placed in that strip are the legend: the strip widens to the longest of them (up to
  // half the chart) and an entry that would run past the chart's edge moves left.
  void setReservaDerecha(double fraccion);

  // Paints the whole chart inside destino (in the painter's coordinates) and nothing outside.
  void dibujar(QPainter& p, const QRectF& destino) const;
  // The plot area dibujar uses for destino on the painter's device.
  QRectF areaTrazado(QPainter& p, const QRectF& destino) const;

  // Ticks: value ticks at round steps inside the scale, at most about maximo of them; time
  // ticks at equal parts of the range, formatted with the time labels' format.
  std::vector<Marca> marcasValor(int maximo) const;
  std::vector<Marca> marcasTiempo(int divisiones) const;

  // A rectangle given in inches on a device (for a printer page).
  static QRectF rectanguloPulgadas(const QPaintDevice& dispositivo, double x, double y,
                                   double ancho, double alto);
  static double segundos(const QDateTime& momento);

private:
  struct Punto {
    double t;
    double v;
  };
  // Decimated lines of one trace for one geometry: polylines, and single points drawn as dots.
  struct Reducido {
    bool valido = false;
    std::uint64_t version = 0;
    double t0 = 0, t1 = 0, v0 = 0, v1 = 0;
    QRectF area;
    std::vector<QPolygonF> lineas;
    QPolygonF sueltos;
  };
  struct Trazo {
    QColor color = Qt::black;
    bool visible = true;
    bool ordenado = true;  // times never go back, so the range can be found by bisection
    std::uint64_t version = 0;
    std::vector<Punto> puntos;
    mutable Reducido reducido;  // rebuilt when the points or the geometry change
  };
  struct Geometria;

  Geometria geometria(QPainter& p, const QRectF& destino) const;
  static bool aLaVista(const Etiqueta& e);
  bool enLeyenda(const Etiqueta& e) const;
  static void reducir(const Trazo& trazo, const Geometria& g, Reducido& r);
  Trazo* trazo(int i);
  const Trazo* trazo(int i) const;

  std::vector<Trazo> trazos_;
  double inicio_ = 0, fin_ = 0;
  double min_ = 0, max_ = 100;
  QString formatoTiempo_ = QStringLiteral("dd/MM/yy\nHH:mm:ss");
  QString titulo_, colaTitulo_;
  std::map<int, Etiqueta> etiquetas_;
  double reservaDerecha_ = 0;
};

// The chart on screen: paints its GraficoTiras over the whole widget.
class VistaGraficoTiras : public QWidget {
  Q_OBJECT
public:
  explicit VistaGraficoTiras(QWidget* parent = nullptr);
  GraficoTiras& grafico() { return grafico_; }
  const GraficoTiras& grafico() const { return grafico_; }
  // Shows the chart's current state (changes to grafico() are not shown until then).
  void redibujar() { update(); }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  GraficoTiras grafico_;
};

}  // namespace plat
