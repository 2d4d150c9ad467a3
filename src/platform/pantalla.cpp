/*
 * Helpers that turn twips layouts into pixels, place windows, build the forms' fonts and shrink
 * label, check-box and table texts until they fit their boxes. ajustarTexto does the fitting: it
 * walks font sizes down a quarter point at a time and falls back to a middle-elided line. The two
 * ajustarRotulo overloads measure the room inside a widget, then apply the font, wrap, text and
 * tool tip it returns. fuenteDiseno keeps each widget's first point size in a dynamic property, so
 * every later fit starts from that size. The table helpers compute column widths from the view's
 * current size and model.
 */
#include "platform/pantalla.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScreen>
#include <QTableView>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace plat {

// Each step of 15 twips is one pixel: 1440 twips gives 96 px, 7 gives 0 and 8 gives 1.
int px(int twips) { return qRound(twips / 15.0); }

QRect enTwips(int x, int y, int ancho, int alto) { return QRect(px(x), px(y), px(ancho), px(alto)); }

void centrarEnPantalla(QWidget* w) {
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  if (!w || !pantalla) return;
  const QRect r = pantalla->geometry();
  // Integer halves of the free space: a 400 px window on a 1920 px screen at x 0 lands at x 760.
  w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
}

QMargins marcoDe(const QWidget* w) {
  const QRect f = w->frameGeometry(), g = w->geometry();
  // Each margin is the gap between the outer frame and the client area on that side; both
  // rectangles are equal, so all four are zero, until a frame exists.
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

QFont fuente(const QString& familia, double puntos, bool negrita) {
  QFont f(familia.compare(QStringLiteral("MS Sans Serif"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Liberation Sans")
                                                                                      : familia);
  f.setPointSizeF(puntos);
  f.setBold(negrita);
  return f;
}

void fijarFuentePrograma() { QApplication::setFont(fuente(QStringLiteral("MS Sans Serif"), 8.25)); }

QSizeF tamanoTexto(const QFont& f, const QString& texto, double ancho, bool envolver) {
  if (!envolver) {
    const QFontMetricsF fm(f);
    return QSizeF(fm.horizontalAdvance(texto), fm.height());
  }
  QTextLayout capa(texto, f);
  QTextOption opcion;
  opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  capa.setTextOption(opcion);
  capa.beginLayout();
  double alto = 0, mayor = 0;
  // The line width is kept at one pixel or more so a zero or negative width still lays out lines;
  // the height adds up line by line and the width is that of the widest line.
  for (QTextLine linea = capa.createLine(); linea.isValid(); linea = capa.createLine()) {
    linea.setLineWidth(std::max(ancho, 1.0));
    linea.setPosition(QPointF(0, alto));
    alto += linea.height();
    mayor = std::max(mayor, linea.naturalTextWidth());
  }
  capa.endLayout();
  return QSizeF(mayor, alto);
}

double puntosQueCaben(const QFont& f, const QString& texto, const QSizeF& caja, bool envolver, double minimo) {
  QFont prueba = f;
  // From 8.25 pt down to 6 this tries ten sizes; a `minimo` above the font's size runs no step and
  // gives `minimo`.
  for (double p = f.pointSizeF(); p >= minimo; p -= 0.25) {
    prueba.setPointSizeF(p);
    const QSizeF t = tamanoTexto(prueba, texto, caja.width(), envolver);
    if (t.width() <= caja.width() && t.height() <= caja.height()) return p;
  }
  return minimo;
}

TextoAjustado ajustarTexto(const QFont& f, const QString& texto, const QSizeF& caja, double minimo, bool envolver) {
  QFont prueba = f;
  for (double p = f.pointSizeF(); p >= minimo; p -= 0.25) {
    prueba.setPointSizeF(p);
    const QFontMetricsF fm(prueba);
    // At each size one line is tried before wrapping, so a smaller size is only reached when
    // neither fits.
    for (const bool envuelto : {false, true}) {
      if (envuelto && !envolver) break;
      // The very tall rectangle lets wrapping produce every line it needs; the height is then
      // checked against the box.
      const QRectF r = fm.boundingRect(QRectF(0, 0, caja.width(), 1e6), Qt::AlignLeft | (envuelto ? Qt::TextWordWrap : 0), texto);
      if (r.width() <= caja.width() && r.height() <= caja.height()) return {prueba, texto, envuelto, true};
    }
  }
  prueba.setPointSizeF(minimo);
  // The elided text always comes back as one unwrapped line and is flagged as not whole.
  return {prueba, QFontMetricsF(prueba).elidedText(texto, Qt::ElideMiddle, caja.width()), false, false};
}

namespace {

// The size a widget was designed with, kept the first time its text is fitted.
QFont fuenteDiseno(QWidget* w) {
  QFont f = w->font();
  const QVariant puntos = w->property("puntosDiseno");
  if (puntos.isValid()) f.setPointSizeF(puntos.toDouble());
  else w->setProperty("puntosDiseno", f.pointSizeF());
  return f;
}

}  // namespace

void ajustarRotulo(QLabel* l, const QString& texto, double minimo, bool envolver) {
  const QFont f = fuenteDiseno(l);
  // Room inside the frame, margins and the indent a framed label keeps from its border.
  const int sangria = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? QFontMetrics(f).horizontalAdvance(QLatin1Char('x')) / 2 : 0);
  const QRect r = l->contentsRect();
  // With a 100 x 20 contents rectangle, margin 2 and no indent, the box is 95 x 16.
  const QSizeF caja(r.width() - 2 * l->margin() - sangria - 1, r.height() - 2 * l->margin());
  const TextoAjustado a = ajustarTexto(f, texto, caja, minimo, envolver);
  l->setFont(a.fuente);
  l->setWordWrap(a.envuelto);
  l->setText(a.texto);
  l->setToolTip(a.entero ? QString() : texto);
}

void ajustarRotulo(QAbstractButton* b, const QString& texto, double minimo) {
  const QFont f = fuenteDiseno(b);
  QStyleOptionButton o;
  o.initFrom(b);
  // The caption's room: the box less the check mark and the space after it.
  const QSizeF caja(b->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, b).width() - 1, b->height());
  const TextoAjustado a = ajustarTexto(f, texto, caja, minimo, false);
  b->setFont(a.fuente);
  b->setText(a.texto);
  b->setToolTip(a.entero ? QString() : texto);
}

void anchoColumnaAlMenos(QTableView* tabla, int columna, int minimoPx) {
  tabla->resizeColumnToContents(columna);
  // The column is first sized to its contents, then widened to the minimum if narrower.
  tabla->setColumnWidth(columna, std::max(minimoPx, tabla->columnWidth(columna)));
}

void repartirAnchoColumnas(QTableView* tabla, const QVector<int>& anchos, int sobrante) {
  // Widths beyond the model's column count are ignored; a view without a model does nothing.
  const int n = std::min(static_cast<int>(anchos.size()), tabla->model() ? tabla->model()->columnCount() : 0);
  if (n == 0) return;
  int libre = tabla->width() - 2 * tabla->frameWidth();
  // Rows that will not fit bring the vertical scroll bar, which takes its width from the columns.
  const int filas = tabla->model()->rowCount() * tabla->verticalHeader()->defaultSectionSize();
  if (filas > tabla->height() - tabla->horizontalHeader()->sizeHint().height() - 2 * tabla->frameWidth())
    libre -= tabla->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tabla);
  QVector<int> ancho(anchos.begin(), anchos.begin() + n);
  if (tabla->model()->rowCount() > 0) {
    tabla->resizeColumnToContents(0);
    ancho[0] = std::max(ancho[0], tabla->columnWidth(0));
  }
  for (int c = 0; c < n; ++c) libre -= ancho[c];
  for (int c = 0; c < n && libre > 0; ++c) {
    // Each column in turn gets what its header or contents want beyond its design width, clamped
    // to what is still free; with 200 px free, col 0 needing 50 more and col 1 needing none, 150
    // px remain for `sobrante`.
    const int necesita = std::max(tabla->horizontalHeader()->sectionSizeHint(c), static_cast<QAbstractItemView*>(tabla)->sizeHintForColumn(c)) - ancho[c];
    const int extra = std::clamp(necesita, 0, libre);
    ancho[c] += extra;
    libre -= extra;
  }
  // A `sobrante` outside the columns leaves the space unused; a negative `libre` widens nothing.
  if (libre > 0 && sobrante >= 0 && sobrante < n) ancho[sobrante] += libre;
  for (int c = 0; c < n; ++c) tabla->setColumnWidth(c, ancho[c]);
}

void ponerTexto(QLineEdit* caja, const QString& texto) {
  caja->setText(texto);
  // Moving the cursor to zero scrolls a long text back to its start.
  caja->setCursorPosition(0);
}

void legibleDeshabilitada(QWidget* caja) {
  QPalette p = caja->palette();
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(64, 64, 64));
  p.setColor(QPalette::Disabled, QPalette::Base, QColor(224, 224, 224));
  // Only the disabled colour group changes; the enabled look keeps the palette's own colours.
  caja->setPalette(p);
}

}  // namespace plat
