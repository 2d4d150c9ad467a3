#pragma once
// Placing windows on the screen, sizing forms and fitting their texts.
#include <QFont>
#include <QRect>
#include <QSizeF>
#include <QString>

class QTableView;
class QWidget;

namespace plat {

// Form layouts are written in twips, 15 to a pixel; rounded to the nearest pixel.
int px(int twips);
QRect enTwips(int x, int y, int ancho, int alto);

// Centres the window on the primary screen (its outer size as it stands now).
void centrarEnPantalla(QWidget* w);

// A font of the forms' designs. The designs name "MS Sans Serif", which no free font copies;
// Liberation Sans (Arial's metrics) stands in for it. "Arial" and "Times New Roman" reach their
// metric twins (Liberation Sans and Serif) through the system's font aliases.
QFont fuente(const QString& familia, double puntos, bool negrita = false);
// Makes the forms' default font (8.25 pt MS Sans Serif) every widget's default, so what a window
// looks like, and whether its captions fit, never depends on the machine's own default font.
void fijarFuentePrograma();

// Width and height that `texto` takes in `f`: on one line, or wrapped into `ancho` (at blanks,
// or anywhere in a word longer than a line) when `envolver`.
QSizeF tamanoTexto(const QFont& f, const QString& texto, double ancho, bool envolver);

// The largest size, from `f`'s own down to `minimo` points in quarter points, at which `texto`
// fits in `caja` (see tamanoTexto); `minimo` when none does.
double puntosQueCaben(const QFont& f, const QString& texto, const QSizeF& caja, bool envolver, double minimo);

// Column `columna` of `tabla` at least `minimoPx` wide, wider when its contents need it (a date
// and time must show whole whatever the screen font).
void anchoColumnaAlMenos(QTableView* tabla, int columna, int minimoPx);

}  // namespace plat
