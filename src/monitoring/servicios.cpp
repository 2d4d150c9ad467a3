#include "monitoring/servicios.h"

#include "platform/profile.h"
#include "platform/programfolder.h"

namespace mon {

const char* const kClaveBDPredeterminada = "Kxt7519";

QString Servicios::ruta(const QString& relativa) const { return plat::resolverRuta(carpeta, relativa); }

QString leerClaveBD(const QString& carpetaSistema) {
  const QString archivo = plat::resolverRuta(carpetaSistema, QStringLiteral("Seguridad.ini"));
  const QString clave = plat::LeerIni(archivo, QStringLiteral("Seguridad"), QStringLiteral("ClaveBaseDatos"));
  return clave.isEmpty() ? QString::fromLatin1(kClaveBDPredeterminada) : clave;
}

}  // namespace mon
