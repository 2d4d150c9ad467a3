#pragma once
// Changing the logged-in user: the login looked up in the users database, the password checked
// against its stored hash, and the new user taken into the state and the configuration file.
#include <QString>
#include <functional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace mon {

enum class ResultadoLogin {
  LoginNoExiste,         // "Login no existe" has been shown
  PasswordIncorrecta,    // "Password incorrecta" has been shown
  Aceptado,              // the user is the current one
  SinBaseDatos,          // the users database could not be read (reported by the error policy)
  NumeroDanado,          // the user's stored number is not his position in the table; reported,
                         // nothing changed
};

// Looks the login up (blanks around it removed, letter case ignored; the first row found wins),
// checks the password (blanks around it removed, exact) and, when it matches and the user's
// number is sound, sets IndiceUsuario to it, runs `alCambiarUsuario` (the status bar) and writes
// key `IndiceUsuario` of section `Configuracion`. Every message is shown here; none sets
// MensajeActivo.
ResultadoLogin IntentarLogin(EstadoPrograma& e, Servicios& s, const QString& login, const QString& password,
                             const std::function<void()>& alCambiarUsuario = {});

}  // namespace mon
