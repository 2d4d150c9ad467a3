#pragma once
// The program's windows are single instances addressed by name ("frmConsulta", "frmTarjas"...):
// showing one creates it when it is not open, closing it discards it, and the next show builds
// it afresh. Factories are registered by main, so rooms open each other's windows by name only.
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace plat {

// Where a window of frame size `marco` opens over the window `sobre` (frame, global): centred
// over it, then moved down to the top of `libre` (the part of `sobre` below its toolbar) when it
// would cover the toolbar and the screen area `pantalla` has room below; always kept on screen.
QPoint posicionCentrada(QSize marco, const QRect& sobre, const QRect& libre, const QRect& pantalla);

class Formularios {
public:
  using Fabrica = std::function<QWidget*()>;
  // `alojar` places a new window (e.g. as a child of the main window); empty = top-level.
  void registrar(const QString& nombre, Fabrica fabrica, std::function<void(QWidget*)> alojar = {});
  // A new top-level window that has no position of its own opens centred over `ventana`, clear
  // of the part above `libre` (its toolbar; rectangle in `ventana`'s coordinates).
  void centrarSobre(std::function<QWidget*()> ventana, std::function<QRect()> libre);

  // Shows the window (building it first when it is not open), raises it and returns it;
  // nullptr when no factory is registered under that name.
  QWidget* mostrar(const QString& nombre);
  // The open window, or nullptr.
  QWidget* abierto(const QString& nombre) const;
  template <typename T>
  T* abierto(const QString& nombre) const { return qobject_cast<T*>(abierto(nombre)); }
  // Closes and discards the window when it is open.
  void cerrar(const QString& nombre);
  // Closes every open window.
  void cerrarTodos();

private:
  struct Entrada {
    Fabrica fabrica;
    std::function<void(QWidget*)> alojar;
    QPointer<QWidget> ventana;
  };
  void colocar(QWidget* w) const;

  QHash<QString, Entrada> entradas_;
  std::function<QWidget*()> centro_;
  std::function<QRect()> libre_;
};

}  // namespace plat
