#pragma once
// Checks on painted charts, pixel by pixel.
#include <QColor>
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

}  // namespace prueba
