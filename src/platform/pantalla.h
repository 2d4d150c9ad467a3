#pragma once
// Placing windows on the screen and sizing forms.
#include <QRect>

class QWidget;

namespace plat {

// Form layouts are written in twips, 15 to a pixel; rounded to the nearest pixel.
int px(int twips);
QRect enTwips(int x, int y, int ancho, int alto);

// Centres the window on the primary screen (its outer size as it stands now).
void centrarEnPantalla(QWidget* w);

}  // namespace plat
