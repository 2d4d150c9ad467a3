#pragma once
// The login form: login and password, "Aceptar" and "Cancelar".
#include <QWidget>
#include <functional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

class QLineEdit;
class QPushButton;

namespace mon {

class VentanaUsuarios : public QWidget {
  Q_OBJECT
public:
  // `alCambiarUsuario` runs after a successful login, before the form closes (the main window
  // shows the new user's name).
  VentanaUsuarios(EstadoPrograma& e, Servicios& s, std::function<void()> alCambiarUsuario, QWidget* padre = nullptr);

  void aceptar();

  QLineEdit* txtLogin() const { return txtLogin_; }
  QLineEdit* txtPassword() const { return txtPassword_; }
  QPushButton* cmdAceptar() const { return cmdAceptar_; }
  QPushButton* cmdCancelar() const { return cmdCancelar_; }

private:
  EstadoPrograma& e_;
  Servicios& s_;
  std::function<void()> alCambiarUsuario_;
  QLineEdit* txtLogin_;
  QLineEdit* txtPassword_;
  QPushButton* cmdAceptar_;
  QPushButton* cmdCancelar_;
};

}  // namespace mon
