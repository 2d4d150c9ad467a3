#include "platform/contrasena.h"

#include <sodium.h>

namespace plat {

namespace {
bool iniciarSodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}
}  // namespace

QString hashContrasena(const QString& contrasena) {
  if (!iniciarSodium()) return QString();
  const QByteArray clave = contrasena.toUtf8();
  char salida[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(salida, clave.constData(), static_cast<unsigned long long>(clave.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return QString();
  return QString::fromLatin1(salida);
}

bool verificarContrasena(const QString& hash, const QString& contrasena) {
  if (!iniciarSodium()) return false;
  const QByteArray h = hash.trimmed().toLatin1();
  if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES) return false;
  char almacenado[crypto_pwhash_STRBYTES] = {};
  std::copy(h.begin(), h.end(), almacenado);
  const QByteArray clave = contrasena.toUtf8();
  return crypto_pwhash_str_verify(almacenado, clave.constData(), static_cast<unsigned long long>(clave.size())) == 0;
}

}  // namespace plat
