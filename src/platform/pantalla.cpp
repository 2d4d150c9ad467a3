#include "platform/pantalla.h"

#include <QFontMetricsF>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTableView>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace plat {

int px(int twips) { return qRound(twips / 15.0); }

QRect enTwips(int x, int y, int ancho, int alto) { return QRect(px(x), px(y), px(ancho), px(alto)); }

void centrarEnPantalla(QWidget* w) {
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  if (!w || !pantalla) return;
  const QRect r = pantalla->geometry();
  w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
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
  for (double p = f.pointSizeF(); p >= minimo; p -= 0.25) {
    prueba.setPointSizeF(p);
    const QSizeF t = tamanoTexto(prueba, texto, caja.width(), envolver);
    if (t.width() <= caja.width() && t.height() <= caja.height()) return p;
  }
  return minimo;
}

void anchoColumnaAlMenos(QTableView* tabla, int columna, int minimoPx) {
  tabla->resizeColumnToContents(columna);
  tabla->setColumnWidth(columna, std::max(minimoPx, tabla->columnWidth(columna)));
}

}  // namespace plat
