/*
 * Builds the alarm dialog: a drawn warning sign with a red heading, two TextoAlarma labels for the
 * tunnel and the sensor, and an Aceptar button, all sized from design units divided by 15.
 * TextoAlarma keeps a base font and a fitted copy, refits the copy whenever its text or size
 * changes, and paints with it. VentanaAlarma emits aceptada from the button and sonar from a
 * repeating 900 ms timer started in the constructor. mostrarTextos swaps the texts and grows the
 * window's height when the smallest font still needs more room.
 */
#include "monitoring/ventanaalarma.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>
#include <cmath>

#include "platform/gestorventanas.h"
#include "platform/pantalla.h"

namespace mon {

namespace {

// Draws the 51 by 50 warning sign at run time: a yellow triangle outlined in black, with a bold
// exclamation mark centred in its lower part.
QPixmap imagenAdvertencia() {
  QPixmap p(51, 50);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(255, 204, 0));
  g.setPen(QPen(Qt::black, 2));
  g.drawPolygon(QPolygonF({QPointF(25.5, 3), QPointF(48, 46), QPointF(3, 46)}));
  g.setFont(plat::fuente(QStringLiteral("Times New Roman"), 22, true));
  g.drawText(QRectF(0, 12, 51, 36), Qt::AlignCenter, QStringLiteral("!"));
  return p;
}

QLabel* etiquetaRoja(const QString& texto, int puntos) {
  auto* l = new QLabel(texto);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(plat::fuente(QStringLiteral("Times New Roman"), puntos, true));
  l->setStyleSheet(QStringLiteral("color: rgb(255,0,0); background: transparent;"));
  return l;
}

// Text is drawn centred and broken at word boundaries where possible, and anywhere inside a word
// that fits no line.
QTextOption opcionTexto() {
  QTextOption o(Qt::AlignCenter);
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

}  // namespace

TextoAlarma::TextoAlarma(double puntos, QWidget* padre)
    : QWidget(padre), base_(plat::fuente(QStringLiteral("Times New Roman"), puntos, true)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  ajustar();
}

void TextoAlarma::setTexto(const QString& texto) {
  if (texto == texto_) return;
  texto_ = texto;
  ajustar();
  update();
}

void TextoAlarma::ajustar() {
  ajustada_ = base_;
  // The fit is measured against the contents rect, so it must run again after every resize;
  // kPuntosMinimos is the smallest size it may choose.
  ajustada_.setPointSizeF(plat::puntosQueCaben(base_, texto_, contentsRect().size(), true, kPuntosMinimos));
}

void TextoAlarma::resizeEvent(QResizeEvent*) { ajustar(); }

int TextoAlarma::altoMinimo(int ancho) const {
  QFont f = base_;
  f.setPointSizeF(kPuntosMinimos);
  // Rounded up, so a fractional text height never leaves the last line cut off.
  return static_cast<int>(std::ceil(plat::tamanoTexto(f, texto_, ancho, true).height()));
}

// The width hint is zero so the label claims no width of its own; the height is one line at the
// design size.
QSize TextoAlarma::sizeHint() const { return QSize(0, QFontMetrics(base_).height()); }

void TextoAlarma::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(ajustada_);
  p.setPen(QColor(255, 0, 0));
  p.drawText(QRectF(contentsRect()), texto_, opcionTexto());
}

VentanaAlarma::VentanaAlarma(QWidget* padre)
    : QDialog(padre, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(QStringLiteral("Atención"));
  plat::sinBotonesDeVentana(this);
  setModal(false);
  // It comes to the front every second; it must never take the keyboard from the operator.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(QStringLiteral("QDialog { background: rgb(192,192,192); }"));
  // Design units divided by 15 give pixels: 9540 by 2670 becomes 636 by 178.
  tamanoDiseno_ = QSize(9540 / 15, 2670 / 15);
  setFixedSize(tamanoDiseno_);

  auto* arriba = new QHBoxLayout;
  auto* imagen = new QLabel;
  imagen->setPixmap(imagenAdvertencia());
  imagen->setFixedSize(765 / 15, 750 / 15);
  arriba->addWidget(imagen);
  arriba->addWidget(etiquetaRoja(QStringLiteral("ALARMA ACTIVADA"), 24), 1);
  // Spacing equal to the image's width balances the image, so the heading stays centred across the
  // whole window.
  arriba->addSpacing(765 / 15);

  label3_ = new TextoAlarma(18);
  label2_ = new TextoAlarma(18);
  aceptar_ = new QPushButton(QStringLiteral("Aceptar"));
  aceptar_->setFont(plat::fuente(QStringLiteral("Times New Roman"), 12, true));
  aceptar_->setFixedSize(1452 / 15, 372 / 15);
  // Neither focusable nor default, so a key press never triggers Aceptar; only a click does.
  aceptar_->setFocusPolicy(Qt::NoFocus);
  aceptar_->setAutoDefault(false);
  aceptar_->setDefault(false);

  auto* v = new QVBoxLayout(this);
  v->addLayout(arriba);
  v->addWidget(label3_, 1);
  v->addWidget(label2_, 1);
  v->addWidget(aceptar_, 0, Qt::AlignHCenter);

  connect(aceptar_, &QPushButton::clicked, this, &VentanaAlarma::aceptada);
  timer2_.setInterval(900);
  connect(&timer2_, &QTimer::timeout, this, &VentanaAlarma::sonar);
  timer2_.start();

  plat::centrarEnPantalla(this);
}

void VentanaAlarma::mostrarTextos(const QString& textoTunel, const QString& sensor) {
  // Called every second while an alarm waits: the same texts need no new layout.
  if (textoTunel == label3_->texto() && sensor == label2_->texto()) return;
  label3_->setTexto(textoTunel);
  label2_->setTexto(sensor);
  // A name too long even for the smallest size makes the window taller, never cut.
  const int ancho = tamanoDiseno_.width() - layout()->contentsMargins().left() - layout()->contentsMargins().right();
  label3_->setMinimumHeight(label3_->altoMinimo(ancho));
  label2_->setMinimumHeight(label2_->altoMinimo(ancho));
  // The width stays at the design width. The height is the larger of the design height and what
  // the layout needs with the new minimum heights.
  setFixedSize(tamanoDiseno_.width(), std::max(tamanoDiseno_.height(), layout()->minimumSize().height()));
}

QString VentanaAlarma::textoTunel() const { return label3_->texto(); }
QString VentanaAlarma::textoSensor() const { return label2_->texto(); }

}  // namespace mon
