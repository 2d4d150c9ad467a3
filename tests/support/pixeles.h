#pragma once
// Checks on what is painted: charts pixel by pixel, names in their boxes.
#include <QAbstractButton>
#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QtTest>
#include <cmath>

namespace prueba {

// Pixels of the colour in the whole image, or within `zona`.
inline int contar(const QImage& img, const QColor& c, QRect zona) {
  zona &= img.rect();
  int n = 0;
  for (int y = zona.top(); y <= zona.bottom(); ++y)
    for (int x = zona.left(); x <= zona.right(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}
inline int contar(const QImage& img, const QColor& c) { return contar(img, c, img.rect()); }

// Rows of column x painted in the colour, top down.
inline QList<int> filasConColor(const QImage& img, int x, const QColor& c) {
  QList<int> filas;
  for (int y = 0; y < img.height(); ++y)
    if (img.pixelColor(x, y) == c) filas << y;
  return filas;
}

// The row a value falls on in a plot area scaled min..max. QRect and QRectF differ on bottom()
// (the last pixel row against the lower edge); each caller keeps its own.
template <class Rect>
double filaDe(const Rect& area, double valor, double min = -5, double max = 33) {
  return area.bottom() - (valor - min) / (max - min) * area.height();
}

// Every pixel of the colour in column x lies within a pixel of `fila`, and there is one.
inline void soloEnFila(const QImage& img, int x, const QColor& c, double fila) {
  const QList<int> filas = filasConColor(img, x, c);
  QVERIFY2(!filas.isEmpty(), qPrintable(QString("no ink in column %1").arg(x)));
  for (int y : filas) QVERIFY2(std::abs(y - fila) <= 1.0, qPrintable(QString("row %1, expected %2").arg(y).arg(fila)));
}

// The shown text of a name: the name itself, or its two ends round "…" with the whole name as
// the tool tip.
inline void extremosDelNombre(const QString& mostrado, const QString& tooltip, const QString& nombre) {
  if (mostrado == nombre) return;
  QCOMPARE(tooltip, nombre);
  QVERIFY2(mostrado.contains(QChar(0x2026)) && mostrado.startsWith(nombre.left(3)) && mostrado.endsWith(nombre.right(3)),
           qPrintable(mostrado));
}

// A label shows a name inside its box, whole or by its two ends.
inline void nombreVisible(QLabel* l, const QString& nombre) {
  const QRect caja = l->contentsRect();
  const QRect t = QFontMetrics(l->font()).boundingRect(caja, Qt::AlignLeft | (l->wordWrap() ? Qt::TextWordWrap : 0), l->text());
  QVERIFY2(t.width() <= caja.width() && t.height() <= caja.height(),
           qPrintable(QString("%1: %2x%3 in %4x%5").arg(l->text()).arg(t.width()).arg(t.height()).arg(caja.width()).arg(caja.height())));
  extremosDelNombre(l->text(), l->toolTip(), nombre);
}

// A check box's caption shows a name beside its mark, whole or by its two ends.
inline void nombreVisible(QAbstractButton* b, const QString& nombre) {
  QStyleOptionButton o;
  o.initFrom(b);
  const int sitio = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, b).width();
  const int ancho = QFontMetrics(b->font()).horizontalAdvance(b->text());
  QVERIFY2(ancho <= sitio, qPrintable(QString("%1: %2 > %3").arg(b->text()).arg(ancho).arg(sitio)));
  extremosDelNombre(b->text(), b->toolTip(), nombre);
}

}  // namespace prueba
