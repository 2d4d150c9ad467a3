#pragma once
// The program's windows are single instances addressed by name ("frmConsulta", "frmTarjas"...):
// showing one creates it when it is not open, closing it discards it, and the next show builds
// it afresh. Factories are registered by main, so rooms open each other's windows by name only.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace plat {

class Formularios {
public:
  using Fabrica = std::function<QWidget*()>;
  // `alojar` places a new window (e.g. as a child of the main window); empty = top-level.
  void registrar(const QString& nombre, Fabrica fabrica, std::function<void(QWidget*)> alojar = {});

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
  QHash<QString, Entrada> entradas_;
};

}  // namespace plat
