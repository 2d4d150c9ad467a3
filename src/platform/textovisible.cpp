/*
 * Finds control or format code points in text; the validator refuses any text holding one.
 */
#include "platform/textovisible.h"

#include <algorithm>

namespace plat {

bool tieneCaracteresOcultos(const QString& texto) {
  // UCS-4, so a surrogate pair is judged as one character.
  const QList<uint> puntos = texto.toUcs4();
  return std::any_of(puntos.cbegin(), puntos.cend(), [](uint c) {
    const QChar::Category k = QChar::category(char32_t(c));
    return k == QChar::Other_Control || k == QChar::Other_Format;
  });
}

QValidator::State ValidadorTextoVisible::validate(QString& texto, int&) const {
  return tieneCaracteresOcultos(texto) ? Invalid : Acceptable;
}

}  // namespace plat
