#include "platform/formularios.h"
#include "platform/pantalla.h"

#include <QScreen>
#include <algorithm>

namespace plat {

QPoint posicionCentrada(QSize marco, const QRect& sobre, const QRect& libre, const QRect& pantalla) {
  QPoint p(sobre.left() + (sobre.width() - marco.width()) / 2, sobre.top() + (sobre.height() - marco.height()) / 2);
  if (p.y() < libre.top() && libre.top() + marco.height() - 1 <= pantalla.bottom()) p.setY(libre.top());
  // On screen, the top-left corner (title bar) first when the window is larger than the screen.
  p.setX(std::max(pantalla.left(), std::min(p.x(), pantalla.right() + 1 - marco.width())));
  p.setY(std::max(pantalla.top(), std::min(p.y(), pantalla.bottom() + 1 - marco.height())));
  return p;
}

void Formularios::centrarSobre(std::function<QWidget*()> ventana, std::function<QRect()> libre) {
  centro_ = std::move(ventana);
  libre_ = std::move(libre);
}

void Formularios::colocar(QWidget* w) const {
  QWidget* sobre = centro_ ? centro_() : nullptr;
  if (!sobre || !sobre->isVisible() || !w->isWindow() || w->testAttribute(Qt::WA_Moved)) return;
  const QScreen* pantalla = sobre->screen();
  if (!pantalla) return;
  // Not framed yet: it will get a frame like the main window's.
  const QRect f = sobre->frameGeometry(), g = sobre->geometry();
  const QRect propia = libre_ ? libre_() : QRect();
  const QRect libre = propia.isNull() ? g : propia.translated(sobre->mapToGlobal(QPoint(0, 0)));
  const QPoint p = posicionCentrada(w->size().grownBy(marcoDe(sobre)), f, libre, pantalla->availableGeometry());
  w->move(p);  // the frame's top-left corner, as move() takes it for a window
}

void Formularios::registrar(const QString& nombre, Fabrica fabrica, std::function<void(QWidget*)> alojar) {
  entradas_[nombre] = Entrada{std::move(fabrica), std::move(alojar), nullptr};
}

QWidget* Formularios::mostrar(const QString& nombre) {
  auto it = entradas_.find(nombre);
  if (it == entradas_.end() || !it->fabrica) return nullptr;
  if (!it->ventana) {
    QWidget* w = it->fabrica();
    if (!w) return nullptr;
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (w->objectName().isEmpty()) w->setObjectName(nombre);
    // The factory may have opened or closed other windows: look the entry up again.
    it = entradas_.find(nombre);
    it->ventana = w;
    if (it->alojar) it->alojar(w);
    colocar(w);
  }
  QWidget* w = it->ventana;
  w->show();
  w->raise();
  return w;
}

QWidget* Formularios::abierto(const QString& nombre) const {
  auto it = entradas_.constFind(nombre);
  return it == entradas_.constEnd() ? nullptr : it->ventana.data();
}

void Formularios::cerrar(const QString& nombre) {
  auto it = entradas_.find(nombre);
  if (it == entradas_.end() || !it->ventana) return;
  QPointer<QWidget> w = it->ventana;
  it->ventana = nullptr;
  w->close();
  delete w.data();
}

void Formularios::cerrarTodos() {
  for (const QString& nombre : entradas_.keys()) cerrar(nombre);
}

}  // namespace plat
