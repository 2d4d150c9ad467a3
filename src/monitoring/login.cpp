#include "monitoring/login.h"

#include <cstdio>

#include "monitoring/basesdatos.h"
#include "platform/contrasena.h"
#include "platform/profile.h"

namespace mon {

namespace {

void errorIngreso(Servicios& s, const QString& texto) {
  s.prompter->mensaje(texto, plat::Critico, QStringLiteral("Error ingreso de datos"));
}

}  // namespace

ResultadoLogin IntentarLogin(EstadoPrograma& e, Servicios& s, const QString& login, const QString& password,
                             const std::function<void()>& alCambiarUsuario) {
  std::optional<db::Recordset> rs;
  {
    OperacionBD op(s, archivoUsuarios(s), QStringLiteral("Usuarios"));
    rs = op.consultar(QStringLiteral("SELECT \"Numero\", \"Login\", \"Clave\", \"Nombre\" FROM \"Tabla1\" "
                                     "WHERE \"Login\" COLLATE ES = ? ORDER BY rowid"),
                      {login.trimmed()});
  }
  if (!rs) return ResultadoLogin::SinBaseDatos;
  if (rs->vacio()) {
    errorIngreso(s, QStringLiteral("Login no existe"));
    return ResultadoLogin::LoginNoExiste;
  }
  rs->primero();
  // The stored value is a salted hash; a user without one never logs in.
  if (!plat::verificarContrasena(rs->valor(2).toString(), password.trimmed())) {
    errorIngreso(s, QStringLiteral("Password incorrecta"));
    return ResultadoLogin::PasswordIncorrecta;
  }

  const QVariant numero = rs->valor(0);
  e.IndiceUsuario = numero.isValid() ? numero.toString() : QString();
  // A user added since start-up is not in the loaded table yet: take his row, so his name goes
  // with processes and alarms at once. A number outside the table selects no user at all.
  const int indice = e.IndiceUsuario.isEmpty() ? -1 : e.IndiceUsuario.toInt();
  if (numero.isValid() && indice >= 0 && indice < kMaxUsuarios && QString::number(indice) == e.IndiceUsuario) {
    Usuario& u = e.Usuarios[static_cast<size_t>(indice)];
    u.cargado = true;
    u.numero = indice;
    u.login = rs->valor(1).toString();
    u.nombre = rs->valor(3).toString();
  }
  if (alCambiarUsuario) alCambiarUsuario();
  if (!plat::EscribirIni(e.ArchivoConfiguracion, QStringLiteral("Configuracion"), QStringLiteral("IndiceUsuario"),
                         e.IndiceUsuario))
    std::fprintf(stderr, "zevurivov: no se pudo escribir IndiceUsuario en %s\n", qUtf8Printable(e.ArchivoConfiguracion));
  return ResultadoLogin::Aceptado;
}

}  // namespace mon
