#pragma once
// What the program asks of the window manager on X11 (elsewhere these calls do nothing).
class QWidget;

namespace plat {

// A form without a control box: the window manager is asked for a title bar and a border but no
// close, minimise or maximise button, and to let the window be moved only. Holds for every
// showing of the window. A manager that shows a close button anyway sends the window a close
// request, which the window answers as its own closing button would (or ignores).
void sinBotonesDeVentana(QWidget* ventana);

}  // namespace plat
