/*
 * Draws a one-line notice built from parts. setPartes and setColores store their values and ask
 * for a repaint, and setPartes also asks for a new size hint. paintEvent fills the background and
 * draws textoVisible, which passes the current width less the padding to the static textoQueCabe.
 * That function first sets aside the width of the parts that never give way. It then gives each
 * eliding part a budget in pixels, and QFontMetricsF::elidedText cuts the part to that budget.
 */
#include "platform/rotulopartes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace plat {

RotuloPartes::RotuloPartes(QWidget* padre) : QWidget(padre) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RotuloPartes::setPartes(const QVector<ParteRotulo>& partes) {
  partes_ = partes;
  updateGeometry();
  update();
}

void RotuloPartes::setColores(const QColor& texto, const QColor& fondo) {
  colorTexto_ = texto;
  colorFondo_ = fondo;
  update();
}

QString RotuloPartes::texto() const {
  QString t;
  for (const ParteRotulo& p : partes_) t += p.texto;
  return t;
}

QString RotuloPartes::textoVisible() const {
  return textoQueCabe(QFontMetricsF(font()), partes_, width() - 2 * kRelleno);
}

QString RotuloPartes::textoQueCabe(const QFontMetricsF& fm, const QVector<ParteRotulo>& partes, double ancho) {
  double fijo = 0;
  QVector<int> recortables;
  for (int i = 0; i < partes.size(); ++i) {
    if (partes[i].recorte == Qt::ElideNone) fijo += fm.horizontalAdvance(partes[i].texto);
    else recortables << i;
  }
  QVector<double> cupo(partes.size(), 0);
  // One pixel is held back so that widths rounded by the font metrics do not overrun the room. For
  // example, ancho 100 with 40 fixed leaves 59 to share, and a negative room becomes zero.
  double resto = std::max(0.0, ancho - fijo - 1);
  // Names give way first: the other parts keep their whole text while the names keep at least a
  // few letters at each end.
  double otras = 0;
  for (int i : recortables)
    if (partes[i].recorte != Qt::ElideMiddle) otras += fm.horizontalAdvance(partes[i].texto);
  const double minimoNombre = fm.horizontalAdvance(QStringLiteral("MMMM\u2026MMMM"));
  int nombres = 0;
  for (int i : recortables) nombres += partes[i].recorte == Qt::ElideMiddle;
  // Names go first only when every name can still get its minimum after the other eliding parts
  // take their whole width. In that case those parts are fixed whole and leave the sharing.
  // Otherwise all eliding parts share the room together.
  if (nombres > 0 && resto - otras >= nombres * minimoNombre) {
    for (int i : recortables)
      if (partes[i].recorte != Qt::ElideMiddle) cupo[i] = fm.horizontalAdvance(partes[i].texto);
    resto -= otras;
    recortables.erase(std::remove_if(recortables.begin(), recortables.end(), [&](int i) { return partes[i].recorte != Qt::ElideMiddle; }),
                      recortables.end());
  }
  // The room left is shared out: a part that needs less than its share leaves the rest to the others.
  std::sort(recortables.begin(), recortables.end(),
            [&](int a, int b) { return fm.horizontalAdvance(partes[a].texto) < fm.horizontalAdvance(partes[b].texto); });
  // The parts are taken narrowest first, each offered an even share of what is left. With 90
  // pixels and widths 10, 50 and 80, the first takes 10 of its 30, the second 40 of its 40, and
  // the third gets the last 40.
  for (int k = 0; k < recortables.size(); ++k) {
    const int i = recortables[k];
    const double parte = resto / static_cast<double>(recortables.size() - k);
    cupo[i] = std::min(parte, fm.horizontalAdvance(partes[i].texto));
    resto -= cupo[i];
  }
  QString t;
  for (int i = 0; i < partes.size(); ++i)
    t += partes[i].recorte == Qt::ElideNone ? partes[i].texto : fm.elidedText(partes[i].texto, partes[i].recorte, cupo[i]);
  return t;
}

QSize RotuloPartes::sizeHint() const {
  const QFontMetrics fm(font());
  // The width is the text rounded up, plus padding on each side, plus the pixel textoQueCabe holds
  // back, so at the hinted width nothing elides. An empty notice asks for no width.
  return QSize(texto().isEmpty() ? 0 : std::lround(std::ceil(QFontMetricsF(font()).horizontalAdvance(texto()))) + 2 * kRelleno + 1,
               fm.height() + 2);
}

// The minimum is only the padding, so a layout can squeeze the notice to nothing rather than widen
// its window.
QSize RotuloPartes::minimumSizeHint() const { return QSize(2 * kRelleno, QFontMetrics(font()).height() + 2); }

void RotuloPartes::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colorFondo_);
  p.setPen(colorTexto_);
  p.setFont(font());
  p.drawText(rect().adjusted(kRelleno, 0, -kRelleno, 0), Qt::AlignLeft | Qt::AlignVCenter, textoVisible());
}

}  // namespace plat
