#include "platform/formularios.h"

namespace plat {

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
