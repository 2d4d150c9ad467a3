#pragma once
// Placing windows on the screen.
class QWidget;

namespace plat {

// Centres the window on the primary screen (its outer size as it stands now).
void centrarEnPantalla(QWidget* w);

}  // namespace plat
