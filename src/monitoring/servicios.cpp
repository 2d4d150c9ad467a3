/*
 * Resolves paths under the program folder and reads the database password from the system folder's
 * security file. It also wraps the prompter's message and input boxes so that MensajeActivo is
 * true while one is open.
 */
#include "monitoring/servicios.h"

#include "monitoring/estado.h"
#include "platform/profile.h"
#include "platform/programfolder.h"

namespace mon {

const char* const kClaveBDPredeterminada = "Kxt7519";

QString Servicios::ruta(const QString& relativa) const { return plat::resolverRuta(carpeta, relativa); }

// The flag is set before the box opens and cleared only after it returns, so the timers stay off
// the screen for as long as the operator has the box.
int mensaje(EstadoPrograma& e, Servicios& s, const QString& texto, int estilo, const QString& titulo) {
  e.MensajeActivo = true;
  const int r = s.prompter->mensaje(texto, estilo, titulo);
  e.MensajeActivo = false;
  return r;
}

QString entrada(EstadoPrograma& e, Servicios& s, const QString& texto, const QString& titulo) {
  e.MensajeActivo = true;
  const QString r = s.prompter->entrada(texto, titulo);
  e.MensajeActivo = false;
  return r;
}

QString leerClaveBD(const QString& carpetaSistema) {
  const QString archivo = plat::resolverRuta(carpetaSistema, QStringLiteral("Seguridad.ini"));
  const QString clave = plat::LeerIni(archivo, QStringLiteral("Seguridad"), QStringLiteral("ClaveBaseDatos"));
  // An empty result, whether the file or the key is missing or the key is blank, selects the
  // built-in password.
  return clave.isEmpty() ? QString::fromLatin1(kClaveBDPredeterminada) : clave;
}

}  // namespace mon
