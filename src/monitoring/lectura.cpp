/*
 * Turns a reading into display text: a formatted number, a marker's fixed code, or an empty string
 * when there is no value.
 */
#include "monitoring/lectura.h"

#include "platform/conversions.h"

namespace mon {

QString Lectura::texto() const {
  switch (tipo) {
    case Tipo::Numero: return plat::conv::formatoLectura(valor);
    case Tipo::Err: return QStringLiteral("ERR");
    case Tipo::Pf: return QStringLiteral("PF");
    case Tipo::Out: return QStringLiteral("OUT");
    case Tipo::SinValor: break;
  }
  return QString();
}

}  // namespace mon
