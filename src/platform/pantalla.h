#pragma once
// Placing windows on the screen, sizing forms and fitting their texts.
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QVector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTableView;
class QWidget;

namespace plat {

// Form layouts are written in twips, 15 to a pixel; rounded to the nearest pixel.
int px(int twips);
QRect enTwips(int x, int y, int ancho, int alto);

// Centres the window on the primary screen (its outer size as it stands now).
void centrarEnPantalla(QWidget* w);
// The frame the window manager puts round `w` (none before it has put one).
QMargins marcoDe(const QWidget* w);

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

// A name shown in a box of fixed size: the largest font from `f`'s size down to `minimo` points
// at which the whole name fits, on one line or, when `envolver`, wrapped at blanks onto the lines
// the box holds; when none does, one line at `minimo` points that gives up the middle of the
// name for "…" (its start and its end stay).
struct TextoAjustado {
  QFont fuente;
  QString texto;
  bool envuelto = false;
  bool entero = true;  // the whole name shows
};
TextoAjustado ajustarTexto(const QFont& f, const QString& texto, const QSizeF& caja, double minimo, bool envolver);

// The same for a label's text (from the label's design size, whatever an earlier name did to
// it) and for a check box's caption; a name that does not show whole has itself as tool tip.
void ajustarRotulo(QLabel* l, const QString& texto, double minimo, bool envolver = false);
void ajustarRotulo(QAbstractButton* b, const QString& texto, double minimo);

// Column `columna` of `tabla` at least `minimoPx` wide, wider when its contents need it (a date
// and time must show whole whatever the screen font).
void anchoColumnaAlMenos(QTableView* tabla, int columna, int minimoPx);

// Columns at their design widths (pixels; the first at least as wide as its contents need), and
// the grid's width they leave free to the columns whose contents they cut, each as much as it
// needs in turn; what is still free goes to column `sobrante`.
void repartirAnchoColumnas(QTableView* tabla, const QVector<int>& anchos, int sobrante);

// A text loaded into a box shows from its start, whatever the box's width.
void ponerTexto(QLineEdit* caja, const QString& texto);

// A disabled text box the operator can still read: dark grey text on light grey, the contrast
// of ordinary text (4.5:1 and more), still unlike an enabled box's white.
void legibleDeshabilitada(QWidget* caja);

}  // namespace plat
