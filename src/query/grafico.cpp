/*
 * Builds the temperature graph window and the helpers it uses. The constructor copies the current
 * tunnel's probe count, sector, labels, the chosen process name and the first rows of the
 * published history into sondas_, segundos_ and the row-major lecturas_. It then lays out the
 * controls and calls cargar, which sets trace colours and legends and runs PrepararGrafico and
 * then DibujarGrafico. PrepararGrafico fills the probe boxes, title, time pickers and scale boxes.
 * DibujarGrafico reads the pickers and scale boxes and reloads every point into the chart. The
 * probe boxes only toggle trace visibility, and imprimir draws the same chart on a chosen printer.
 */
#include "query/grafico.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/conversions.h"
#include "platform/pantalla.h"

namespace cons {

namespace {

// The window's background, set through its Window palette role in the constructor.
const QColor kGris(192, 192, 192);

// Probe colours; probes 2 and 13 share the same red.
const std::array<QColor, mon::kMaxSensores> kColores = {
    QColor(0, 0, 0),       QColor(255, 0, 0),     QColor(0, 255, 0),     QColor(0, 0, 255),
    QColor(128, 128, 255), QColor(0, 255, 255),   QColor(255, 128, 0),   QColor(255, 0, 255),
    QColor(0, 128, 0),     QColor(255, 255, 0),   QColor(128, 64, 64),   QColor(192, 255, 192),
    QColor(255, 0, 0),     QColor(255, 192, 255), QColor(192, 192, 255), QColor(255, 224, 192),
};

// Design positions are in twips.
using plat::enTwips;
using plat::px;

// Twips for the probe boxes inside "Sondas": the first box's top, the step from one box to the
// next, and each box's height. disponerGrafico uses the same values to size the frame.
constexpr int kTopSonda = 360, kPasoSonda = 323, kAltoSonda = 315;
constexpr int kTopFrmSondas = 120, kAltoFrame1 = 2295;

const QString kFormatoIni = QStringLiteral("dd/MM/yy HH:mm:ss");
const QString kFormatoFin = QStringLiteral("dd/MM/yy HH:mm:ss ");

// Legend entries sit at 0.92 of the chart's width; the plot stops short of them.
constexpr double kReservaLeyenda = 0.09;

// The pickers hold whole seconds.
QDateTime aSegundos(const QDateTime& d) { return d.addMSecs(-d.time().msec()); }

// A probe's colour swatch: an opaque circle with a black border.
class CirculoColor : public QWidget {
public:
  explicit CirculoColor(QWidget* padre) : QWidget(padre) {}

protected:
  // The fill comes from the palette's Window colour, which cargar sets to the probe's colour. The
  // half-pixel inset keeps the antialiased border inside the widget.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(palette().color(QPalette::Window));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};

constexpr qint64 kDiaJulianoEpoca = 2440588;  // 1970-01-01

// The default for elegirImpresora. It returns a high-resolution printer when the dialog is
// accepted and nullptr when it is cancelled, so imprimir returns without drawing.
std::unique_ptr<QPrinter> dialogoImpresora(QWidget* padre) {
  auto impresora = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialogo(impresora.get(), padre);
  if (dialogo.exec() != QDialog::Accepted) return nullptr;
  return impresora;
}

}  // namespace

QColor colorSonda(int i) {
  if (i < 0 || i >= mon::kMaxSensores) return QColor(Qt::black);
  return kColores[static_cast<std::size_t>(i)];
}

std::vector<double> segundosDeMuestras(const std::vector<mon::Muestra>& filas, std::size_t cantidad) {
  // Converting a local time costs a time-zone lookup; the offset from UTC is found once per
  // calendar day instead, and row by row only on a day when it changes.
  cantidad = std::min(cantidad, filas.size());
  std::vector<double> r;
  r.reserve(cantidad);
  // No Julian day equals this starting value, so the first local row always computes its day's
  // offsets.
  qint64 dia = std::numeric_limits<qint64>::min();
  bool fijo = false;
  qint64 desfaseMs = 0;
  for (std::size_t j = 0; j < cantidad; ++j) {
    const QDateTime& f = filas[j].fecha;
    // Invalid times and times not in local time take the full conversion and leave the cached day
    // untouched.
    if (!f.isValid() || f.timeSpec() != Qt::LocalTime) {
      r.push_back(plat::GraficoTiras::segundos(f));
      continue;
    }
    const qint64 jd = f.date().toJulianDay();
    if (jd != dia) {
      dia = jd;
      // Compared with the next midnight, so that a change at the end of the day (an hour
      // repeated before midnight) counts as a change.
      const int a = QDateTime(f.date(), QTime(0, 0)).offsetFromUtc();
      const int b = QDateTime(f.date().addDays(1), QTime(0, 0)).offsetFromUtc();
      // If the offsets differ at the two midnights, every row of that day takes the full
      // conversion.
      fijo = a == b;
      desfaseMs = 1000LL * a;
    }
    if (!fijo) {
      r.push_back(plat::GraficoTiras::segundos(f));
      continue;
    }
    // Example: a row at 01:00:00 on Julian day kDiaJulianoEpoca + 1, with a day offset of 3600 s,
    // gives 86,400,000 + 3,600,000 − 3,600,000 = 86,400,000 ms, that is 86,400 s.
    const qint64 ms = (jd - kDiaJulianoEpoca) * 86'400'000LL + f.time().msecsSinceStartOfDay() - desfaseMs;
    r.push_back(static_cast<double>(ms) / 1000.0);
  }
  return r;
}

DisposicionGrafico disponerGrafico(int sondas) {
  // The count is clamped to the sixteen boxes, so a negative count lays out as none.
  sondas = std::clamp(sondas, 0, mon::kMaxSensores);
  DisposicionGrafico d;
  // Without probes the frame keeps only its caption's room.
  d.altoSondas = sondas > 0 ? kTopSonda + kPasoSonda * (sondas - 1) + kAltoSonda + 120 : kTopSonda + 120;
  // With three probes, altoSondas is 360 + 323 × 2 + 315 + 120 = 1441. This line then gives 120 +
  // 1441 + 300 = 1861, and topBotones is 1861 + 2295 + 300 = 4456.
  d.topConfiguracion = kTopFrmSondas + d.altoSondas + 300;
  d.topBotones = d.topConfiguracion + kAltoFrame1 + 300;
  return d;
}

QString textoEscala(double valor) {
  if (valor == 0) valor = 0;  // no "-0"
  // This is the shortest text that reads back as the same double, so 0.1 shows as "0.1" and 33 as
  // "33".
  QString s = QString::number(valor, 'g', QLocale::FloatingPointShortest);
  s.replace(QLatin1Char('.'), QLatin1Char(','));
  return s;
}

ValorEscala leerEscala(const QString& texto) {
  // Readings are shown with the decimal comma, so an operator types "1,5" for one and a half.
  QString t = texto;
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  // Example: "1,5" becomes "1.5", is read as 1.5, and the box is given back "1,5".
  ValorEscala r;
  r.valor = plat::conv::numeroInicial(t);
  r.texto = textoEscala(r.valor);
  return r;
}

FrmGrafico::FrmGrafico(const mon::EstadoPrograma& e, const mon::Servicios& s, QWidget* padre)
    : QWidget(padre, Qt::Window) {
  // Tests replace this with their own chooser after construction.
  elegirImpresora = dialogoImpresora;
  setWindowTitle(QStringLiteral("Gráfico de Temperaturas"));
  setAutoFillBackground(true);
  QPalette gris = palette();
  gris.setColor(QPalette::Window, kGris);
  setPalette(gris);
  move(px(120), px(1785));
  resize(px(15015), px(9135) - px(15));

  // What the window draws, taken once.
  const int t = e.TunelActual - 1;
  if (t >= 0 && t < static_cast<int>(e.NumSensores.size())) {
    sondas_ = std::clamp(e.NumSensores[static_cast<std::size_t>(t)], 0, mon::kMaxSensores);
    if (t < static_cast<int>(e.Sectores.size())) sector_ = e.Sectores[static_cast<std::size_t>(t)];
    if (t < static_cast<int>(e.EtiquetasSensor.size()))
      etiquetas_ = e.EtiquetasSensor[static_cast<std::size_t>(t)];
  }
  proceso_ = e.ProcesoConsulta;
  std::size_t filas = e.HistoriaProceso.size();
  const double cantidad = e.CantidadMuestras;
  // The negated test also catches NaN, so a negative or NaN count loads no rows. A fractional
  // count is truncated (2.7 keeps 2 rows), and a count above the history's size keeps every row.
  if (!(cantidad >= 0))
    filas = 0;
  else if (cantidad < static_cast<double>(filas))
    filas = static_cast<std::size_t>(cantidad);
  segundos_ = segundosDeMuestras(e.HistoriaProceso, filas);
  // The reading of probe i in row j sits at j × sondas_ + i; DibujarGrafico walks it with the same
  // stride.
  lecturas_.reserve(filas * static_cast<std::size_t>(sondas_));
  for (std::size_t j = 0; j < filas; ++j) {
    const mon::Muestra& m = e.HistoriaProceso[j];
    for (int i = 0; i < sondas_; ++i) {
      const auto k = static_cast<std::size_t>(i);
      // A probe missing from the row, or a row with fewer values, gets kSinValor.
      lecturas_.push_back(k < m.valores.size() && m.valores[k] ? *m.valores[k] : kSinValor);
    }
  }
  // The clock service is used when it is set, so tests can fix "now".
  const QDateTime ahora = s.reloj ? s.reloj->ahora() : QDateTime::currentDateTime();
  // Each end of the pickers' default range falls back to now when there are no rows or the row's
  // time is invalid.
  primera_ = filas > 0 && e.HistoriaProceso.front().fecha.isValid() ? e.HistoriaProceso.front().fecha : ahora;
  ultima_ = filas > 0 && e.HistoriaProceso[filas - 1].fecha.isValid() ? e.HistoriaProceso[filas - 1].fecha : ahora;

  // Controls, placed as designed.
  auto* picture1 = new QWidget(this);
  picture1->setGeometry(enTwips(0, -15, 15015, 9135));
  picture1->setAutoFillBackground(true);

  strip_ = new plat::VistaGraficoTiras(picture1);
  strip_->setObjectName(QStringLiteral("strip"));
  strip_->setGeometry(enTwips(120, 120, 11415, 8415));

  // The designed controls use an 8.25 point font; the frames' bold captions must not pass
  // their weight to what they hold, so every child gets its font explicitly.
  QFont normal = font();
  normal.setPointSizeF(8.25);
  normal.setBold(false);
  setFont(normal);
  QFont negrita = normal;
  negrita.setBold(true);

  frmSondas_ = new QGroupBox(QStringLiteral("Sondas"), picture1);
  frmSondas_->setObjectName(QStringLiteral("frmSondas"));
  frmSondas_->setFont(negrita);
  frmSondas_->setGeometry(enTwips(12240, kTopFrmSondas, 2055, 5595));
  // All sixteen boxes and swatches are created hidden; PrepararGrafico shows only the first
  // sondas_ of them.
  for (int i = 0; i < mon::kMaxSensores; ++i) {
    auto* caja = new QCheckBox(QStringLiteral("Sonda %1").arg(i + 1), frmSondas_);
    caja->setObjectName(QStringLiteral("HabSonda%1").arg(i));
    caja->setFont(normal);
    caja->setGeometry(enTwips(120, kTopSonda + kPasoSonda * i, 1515, kAltoSonda));
    caja->hide();
    // Toggling only hides or shows a trace and redraws; the loaded points stay as they are.
    connect(caja, &QCheckBox::toggled, this, [this, i](bool marcada) { cambiarSonda(i, marcada); });
    habSonda_[static_cast<std::size_t>(i)] = caja;

    auto* circulo = new CirculoColor(frmSondas_);
    circulo->setObjectName(QStringLiteral("colorSonda%1").arg(i));
    circulo->setGeometry(enTwips(1665, 390 + 322 * i, 255, 255));
    circulo->hide();
    colorSonda_[static_cast<std::size_t>(i)] = circulo;
  }

  frame1_ = new QGroupBox(QStringLiteral("Configuración"), picture1);
  frame1_->setObjectName(QStringLiteral("Frame1"));
  frame1_->setFont(negrita);
  frame1_->setGeometry(enTwips(11775, 5805, 3015, kAltoFrame1));
  auto etiqueta = [&](const QString& texto, int izquierda, int arriba) {
    auto* l = new QLabel(texto, frame1_);
    l->setFont(normal);
    l->move(px(izquierda), px(arriba));
    l->adjustSize();
    return l;
  };
  QFont fuenteEscala = normal;
  fuenteEscala.setPointSize(12);
  fuenteEscala.setBold(true);
  auto caja = [&](const QString& nombre, int arriba) {
    auto* c = new QLineEdit(frame1_);
    c->setObjectName(nombre);
    c->setFont(fuenteEscala);
    c->setAlignment(Qt::AlignCenter);
    c->setGeometry(enTwips(1440, arriba, 855, 375));
    return c;
  };
  auto fecha = [&](const QString& nombre, const QString& formato, int arriba) {
    auto* d = new QDateTimeEdit(frame1_);
    d->setObjectName(nombre);
    d->setFont(normal);
    d->setDisplayFormat(formato);
    d->setCalendarPopup(true);
    d->setGeometry(enTwips(840, arriba, 2055, 375));
    return d;
  };
  etiqueta(QStringLiteral("Escala Máx:"), 240, 480);
  txtEscalaMax_ = caja(QStringLiteral("txtEscalaMax"), 360);
  etiqueta(QStringLiteral("Escala Mín:"), 240, 960);
  txtEscalaMin_ = caja(QStringLiteral("txtEscalaMin"), 840);
  etiqueta(QStringLiteral("Desde:"), 240, 1440);
  dtIni_ = fecha(QStringLiteral("DtIni"), kFormatoIni, 1320);
  etiqueta(QStringLiteral("Hasta:"), 240, 1920);
  dtFin_ = fecha(QStringLiteral("DtFin"), kFormatoFin, 1800);

  auto boton = [&](const QString& nombre, const QString& texto, int izquierda) {
    auto* b = new QPushButton(texto, picture1);
    b->setObjectName(nombre);
    b->setGeometry(enTwips(izquierda, 8160, 855, 375));
    return b;
  };
  cmdAplicar_ = boton(QStringLiteral("cmdAplicar"), QStringLiteral("Aplicar"), 11760);
  cmdImprimir_ = boton(QStringLiteral("cmdImprimir"), QStringLiteral("Imprimir"), 12840);
  cmdSalir_ = boton(QStringLiteral("cmdSalir"), QStringLiteral("Salir"), 13920);
  // "Aplicar" reruns DibujarGrafico with whatever the pickers and scale boxes hold now.
  connect(cmdAplicar_, &QPushButton::clicked, this, &FrmGrafico::DibujarGrafico);
  connect(cmdImprimir_, &QPushButton::clicked, this, &FrmGrafico::imprimir);
  connect(cmdSalir_, &QPushButton::clicked, this, &QWidget::close);

  // cargar must run last: it uses the chart, the swatches, the boxes and the pickers created
  // above.
  cargar();
}

FrmGrafico::~FrmGrafico() = default;

QCheckBox* FrmGrafico::habSonda(int i) const {
  // An index outside 0 to 15 gives nullptr.
  return i >= 0 && i < mon::kMaxSensores ? habSonda_[static_cast<std::size_t>(i)] : nullptr;
}

QWidget* FrmGrafico::muestraColor(int i) const {
  return i >= 0 && i < mon::kMaxSensores ? colorSonda_[static_cast<std::size_t>(i)] : nullptr;
}

void FrmGrafico::cargar() {
  plat::GraficoTiras& g = strip_->grafico();
  // The trace count is set before any per-trace colour or visibility call uses an index.
  g.setCantidadTrazos(sondas_);
  for (int i = 0; i < sondas_; ++i) {
    g.setColorTrazo(i, colorSonda(i));
    QPalette p = colorSonda_[static_cast<std::size_t>(i)]->palette();
    p.setColor(QPalette::Window, colorSonda(i));
    colorSonda_[static_cast<std::size_t>(i)]->setPalette(p);
    g.setTrazoVisible(i, true);
  }
  // Legend slots 4 to 24 are emptied first. Then slot k + 4 gets probe k's label at x 0.92 and y
  // 0.08 + 0.03 × k, so probe 2's entry sits at 0.14.
  for (int j = 0; j <= 20; ++j) g.setEtiqueta(j + 4, {});
  for (int k = 0; k < sondas_; ++k)
    g.setEtiqueta(k + 4, {etiquetas_[static_cast<std::size_t>(k)], 0.92, 0.08 + 0.03 * k, colorSonda(k)});
  // The right-hand reserve keeps the plot short of the legend column at 0.92.
  g.setReservaDerecha(kReservaLeyenda);
  PrepararGrafico();
  DibujarGrafico();
}

void FrmGrafico::PrepararGrafico() {
  for (int i = 0; i < mon::kMaxSensores; ++i) {
    QCheckBox* caja = habSonda_[static_cast<std::size_t>(i)];
    QWidget* circulo = colorSonda_[static_cast<std::size_t>(i)];
    const bool usada = i < sondas_;
    if (usada) {
      plat::ajustarRotulo(caja, etiquetas_[static_cast<std::size_t>(i)], 6.5);
      // Boxes start unchecked, so checking one emits toggled and runs cambiarSonda. Unused boxes
      // are hidden but not unchecked.
      caja->setChecked(true);
    }
    caja->setVisible(usada);
    circulo->setVisible(usada);
  }
  // The frame shrinks to the probes in use, and "Configuración" and the three buttons move up
  // below it.
  const DisposicionGrafico d = disponerGrafico(sondas_);
  QRect r = frmSondas_->geometry();
  r.setHeight(px(d.altoSondas));
  frmSondas_->setGeometry(r);
  frame1_->move(frame1_->x(), px(d.topConfiguracion));
  for (QPushButton* b : {cmdImprimir_, cmdSalir_, cmdAplicar_}) b->move(b->x(), px(d.topBotones));

  strip_->grafico().setTitulo(QStringLiteral("Gráfico de Temperatura: ") + sector_, QStringLiteral(" Proceso:  ") + proceso_);
  dtIni_->setDateTime(aSegundos(primera_));
  dtFin_->setDateTime(aSegundos(ultima_));
  // Each call resets the scale boxes to 33 and −5, replacing whatever the operator typed.
  txtEscalaMax_->setText(QStringLiteral("33"));
  txtEscalaMin_->setText(QStringLiteral("-5"));
}

void FrmGrafico::DibujarGrafico() {
  plat::GraficoTiras& g = strip_->grafico();
  g.setRangoTiempo(dtIni_->dateTime(), dtFin_->dateTime());
  const ValorEscala maximo = leerEscala(txtEscalaMax_->text());
  const ValorEscala minimo = leerEscala(txtEscalaMin_->text());
  // The scale goes in as minimum first, then maximum.
  g.setEscala(minimo.valor, maximo.valor);
  // The boxes are rewritten from what the chart holds, so they show the scale it actually uses.
  txtEscalaMax_->setText(textoEscala(g.escalaMaxima()));
  txtEscalaMin_->setText(textoEscala(g.escalaMinima()));

  // Every drawing starts from no points, so applying again never doubles them.
  g.borrarPuntos();
  const auto n = static_cast<std::size_t>(sondas_);
  for (std::size_t i = 0; i < n; ++i) g.reservarPuntos(static_cast<int>(i), segundos_.size());
  for (std::size_t j = 0; j < segundos_.size(); ++j) {
    const double s = segundos_[j];
    // Row j's readings start at j × sondas_ in lecturas_, the same stride the constructor filled.
    const double* fila = lecturas_.data() + j * n;
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan(fila[i])) g.agregarPunto(static_cast<int>(i), s, fila[i]);
  }
  strip_->redibujar();
}

void FrmGrafico::cambiarSonda(int i, bool visible) {
  // Trace index and box index are the same probe index.
  strip_->grafico().setTrazoVisible(i, visible);
  strip_->redibujar();
}

void FrmGrafico::imprimir() {
  // The printer is chosen first: Cancel leaves nothing started.
  std::unique_ptr<QPrinter> impresora = elegirImpresora ? elegirImpresora(this) : nullptr;
  if (!impresora) return;
  // Inches from the paper's corner, whatever the printer's margins.
  impresora->setFullPage(true);
  QPainter p;
  // If printing cannot start, the printer is released when impresora leaves scope.
  if (!p.begin(impresora.get())) return;  // printing errors end it without a message
  // The chart is drawn with the same state the screen shows, hidden traces included.
  strip_->grafico().dibujar(p, plat::GraficoTiras::rectanguloPulgadas(*impresora, 1.5, 1.5, 5.0, 3.0));
  p.end();
}

}  // namespace cons
