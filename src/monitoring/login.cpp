#include "monitoring/login.h"

#include <QLoggingCategory>

#include "monitoring/basesdatos.h"
#include "platform/contrasena.h"
#include "platform/profile.h"

namespace mon {

namespace {

Q_LOGGING_CATEGORY(lcLogin, "zevurivov.login")

void errorIngreso(Servicios& s, const QString& texto) {
  s.prompter->mensaje(texto, plat::Critico, QStringLiteral("Error ingreso de datos"));
}

}  // namespace

ResultadoLogin IntentarLogin(EstadoPrograma& e, Servicios& s, const QString& login, const QString& password,
                             const std::function<void()>& alCambiarUsuario) {
  std::optional<db::Recordset> rs, anteriores;
  {
    OperacionBD op(s, archivoUsuarios(s), QStringLiteral("Usuarios"));
    rs = op.consultar(QStringLiteral("SELECT \"Numero\", \"Login\", \"Clave\", \"Nombre\", rowid FROM \"Tabla1\" "
                                     "WHERE \"Login\" COLLATE ES = ? ORDER BY rowid"),
                      {login.trimmed()});
    // The user's position in the table, which his number must equal.
    if (rs && !rs->vacio()) {
      rs->primero();
      anteriores = op.consultar(QStringLiteral("SELECT COUNT(*) FROM \"Tabla1\" WHERE rowid < ?"), {rs->valor(4)});
    }
  }
  if (!rs) return ResultadoLogin::SinBaseDatos;
  if (rs->vacio()) {
    errorIngreso(s, QStringLiteral("Login no existe"));
    return ResultadoLogin::LoginNoExiste;
  }
  rs->primero();
  // The stored value is a salted hash; a user without one never logs in. Blanks around the
  // typed password are dropped there, as the users tool drops them.
  const QString hash = rs->valor(2).toString();
  if (!hash.isEmpty() && !plat::hashAdmisible(hash))
    qCWarning(lcLogin, "el hash de la contraseña de %s no es uno que el sistema escriba; no se comprueba",
              qUtf8Printable(rs->valor(1).toString()));
  if (!plat::verificarContrasena(hash, password)) {
    errorIngreso(s, QStringLiteral("Password incorrecta"));
    return ResultadoLogin::PasswordIncorrecta;
  }

  // The number goes into IndiceUsuario and selects the user's row by position, now and at every
  // later start: one that is not a whole number equal to that position would name another
  // user, or nobody, on processes and alarms.
  const QVariant numero = rs->valor(0);
  const bool entero = numero.typeId() == QMetaType::LongLong || numero.typeId() == QMetaType::Int;
  const qint64 indice = entero ? numero.toLongLong() : -1;
  qint64 posicion = -1;
  if (anteriores && !anteriores->vacio()) {
    anteriores->primero();
    posicion = anteriores->valor(0).toLongLong();
  }
  if (indice < 0 || indice >= kMaxUsuarios || indice != posicion) {
    s.prompter->mensaje(QStringLiteral("El usuario «%1» tiene un número de usuario dañado en la base de datos de usuarios "
                                       "(Usuarios.dat): «%2». No se cambió el usuario. Consulte con su proveedor del Software.")
                            .arg(rs->valor(1).toString(), numero.isValid() ? numero.toString() : QStringLiteral("vacío")),
                        plat::Critico, QStringLiteral("Error de sistema"));
    return ResultadoLogin::NumeroDanado;
  }

  e.IndiceUsuario = QString::number(indice);
  // A user added since start-up is not in the loaded table yet: take his row, so his name goes
  // with processes and alarms at once.
  Usuario& u = e.Usuarios[static_cast<size_t>(indice)];
  u.cargado = true;
  u.numero = indice;
  u.login = rs->valor(1).toString();
  u.nombre = rs->valor(3).toString();
  if (alCambiarUsuario) alCambiarUsuario();
  if (!plat::EscribirIni(e.ArchivoConfiguracion, QStringLiteral("Configuracion"), QStringLiteral("IndiceUsuario"),
                         e.IndiceUsuario))
    qCWarning(lcLogin, "no se pudo escribir IndiceUsuario en %s", qUtf8Printable(e.ArchivoConfiguracion));
  return ResultadoLogin::Aceptado;
}

}  // namespace mon
