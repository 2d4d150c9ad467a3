/*
 * Builds the fixed-size login form from twips-based geometry. A click on "Aceptar", or Return in
 * the password box, passes both fields to IntentarLogin, and the result decides which fields are
 * cleared and whether the form closes. "Cancelar" just closes it, and either way the form deletes
 * itself on close.
 */
#include "monitoring/ventanausuarios.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "monitoring/login.h"
#include "platform/pantalla.h"
#include "platform/prompter.h"

#include <algorithm>

namespace mon {

namespace {

using plat::enTwips;
using plat::px;

// Each label is bold at 9.75 points in a 1455×300 twip box placed at the given twip coordinates.
QLabel* etiqueta(QWidget* padre, const QString& nombre, const QString& texto, int x, int y) {
  auto* l = new QLabel(texto, padre);
  l->setObjectName(nombre);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSizeF(9.75);
  l->setFont(f);
  l->setGeometry(enTwips(x, y, 1455, 300));
  return l;
}

}  // namespace

VentanaUsuarios::VentanaUsuarios(EstadoPrograma& e, Servicios& s, std::function<void()> alCambiarUsuario, QWidget* padre)
    : QWidget(padre, Qt::Window), e_(e), s_(s), alCambiarUsuario_(std::move(alCambiarUsuario)) {
  setObjectName(QStringLiteral("frmUsuarios"));
  setWindowTitle(QStringLiteral("Cambio de Usuario del sistema"));
  setAttribute(Qt::WA_DeleteOnClose);
  setGeometry(px(5250), px(4500), px(3930), px(1605));
  // The size is fixed here and fixed again after any widening for the title.
  setFixedSize(size());

  etiqueta(this, QStringLiteral("Label1"), QStringLiteral("Login:"), 255, 330);
  txtLogin_ = new QLineEdit(this);
  txtLogin_->setObjectName(QStringLiteral("txtLogin"));
  txtLogin_->setGeometry(enTwips(1815, 180, 1665, 345));
  etiqueta(this, QStringLiteral("Label2"), QStringLiteral("Password:"), 255, 720);
  txtPassword_ = new QLineEdit(this);
  txtPassword_->setObjectName(QStringLiteral("txtPassword"));
  txtPassword_->setGeometry(enTwips(1800, 615, 1665, 345));
  txtPassword_->setEchoMode(QLineEdit::Password);
  txtPassword_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"

  cmdAceptar_ = new QPushButton(QStringLiteral("Aceptar"), this);
  cmdAceptar_->setObjectName(QStringLiteral("cmdAceptar"));
  cmdAceptar_->setGeometry(enTwips(480, 1140, 1260, 375));
  cmdCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cmdCancelar_->setObjectName(QStringLiteral("cmdCancelar"));
  cmdCancelar_->setGeometry(enTwips(2115, 1140, 1260, 375));
  // Wide enough for its whole title beside the window manager's buttons; the controls stay
  // centred as designed.
  const int ancho = std::max(width(), plat::anchoTitulo(windowTitle()));
  const int corrimiento = (ancho - width()) / 2;
  for (QWidget* hijo : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) hijo->move(hijo->pos() + QPoint(corrimiento, 0));
  setFixedSize(ancho, height());
  connect(cmdAceptar_, &QPushButton::clicked, this, &VentanaUsuarios::aceptar);
  connect(cmdCancelar_, &QPushButton::clicked, this, &QWidget::close);
  // Return in the password box acts like "Aceptar".
  connect(txtPassword_, &QLineEdit::returnPressed, this, &VentanaUsuarios::aceptar);
}

void VentanaUsuarios::aceptar() {
  // The password is cleared in every case. An unknown login also clears the login and focuses it,
  // a wrong password refocuses the password, and success closes the form. A missing database or a
  // damaged number leaves the form open.
  switch (IntentarLogin(e_, s_, txtLogin_->text(), txtPassword_->text(), alCambiarUsuario_)) {
    case ResultadoLogin::LoginNoExiste:
      txtPassword_->clear();
      txtLogin_->clear();
      txtLogin_->setFocus();
      break;
    case ResultadoLogin::PasswordIncorrecta:
      txtPassword_->clear();
      txtPassword_->setFocus();
      break;
    case ResultadoLogin::Aceptado:
      txtPassword_->clear();
      close();
      break;
    case ResultadoLogin::SinBaseDatos:
    case ResultadoLogin::NumeroDanado:
      txtPassword_->clear();
      break;
  }
}

}  // namespace mon
