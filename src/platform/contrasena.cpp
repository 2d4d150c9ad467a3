/*
 * Hashes and checks passwords in libsodium's Argon2id string format at its interactive cost
 * limits. Both hashing and checking first trim the password through contrasenaNormalizada, so they
 * work on the same bytes. Before a stored hash reaches the verifier, hashAdmisible parses its
 * parameter header and rejects any other algorithm or version, any lane count but one, and any
 * cost above what hashContrasena writes. sodium_init runs once per process, through a
 * function-local static.
 */
#include "platform/contrasena.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace plat {

namespace {

bool iniciarSodium() {
  // The static is initialised once, even under concurrent first calls, and every later call
  // returns the stored result.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Reads "<nombre>=<digits>" at the start of `s` and moves past it.
bool leerParametro(std::string_view& s, std::string_view nombre, unsigned long long* valor) {
  // The name must be followed by '='. The size test keeps the index s[nombre.size()] inside the
  // view.
  if (s.substr(0, nombre.size()) != nombre || s.size() <= nombre.size() || s[nombre.size()] != '=') return false;
  s.remove_prefix(nombre.size() + 1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *valor);
  // from_chars fails when no digit follows or when the value overflows unsigned long long; either
  // case rejects the hash.
  if (r.ec != std::errc() || r.ptr == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(r.ptr - s.data()));
  return true;
}

}  // namespace

QString contrasenaNormalizada(const QString& contrasena) { return contrasena.trimmed(); }

QString hashContrasena(const QString& contrasena) {
  if (!iniciarSodium()) return QString();
  const QByteArray clave = contrasenaNormalizada(contrasena).toUtf8();
  char salida[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(salida, clave.constData(), static_cast<unsigned long long>(clave.size()),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return QString();
  return QString::fromLatin1(salida);
}

bool hashAdmisible(const QString& hash) {
  const QByteArray h = hash.trimmed().toLatin1();
  // The hash plus its terminating NUL must fit in the buffer that verificarContrasena copies it
  // into.
  if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES) return false;
  // "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<digest>"
  std::string_view s(h.constData(), static_cast<size_t>(h.size()));
  constexpr std::string_view prefijo = "$argon2id$v=19$";
  if (s.substr(0, prefijo.size()) != prefijo) return false;
  s.remove_prefix(prefijo.size());
  unsigned long long m = 0, t = 0, p = 0;
  if (!leerParametro(s, "m", &m) || s.empty() || s[0] != ',') return false;
  s.remove_prefix(1);
  if (!leerParametro(s, "t", &t) || s.empty() || s[0] != ',') return false;
  s.remove_prefix(1);
  if (!leerParametro(s, "p", &p) || s.empty() || s[0] != '$') return false;
  // m is written in KiB while the library's limit is in bytes, hence the division by 1024. The
  // salt and digest after the last '$' are left to crypto_pwhash_str_verify.
  return m >= 1 && m <= crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024 && t >= 1 && t <= crypto_pwhash_OPSLIMIT_INTERACTIVE &&
         p == 1;
}

bool verificarContrasena(const QString& hash, const QString& contrasena) {
  if (!iniciarSodium() || !hashAdmisible(hash)) return false;
  const QByteArray h = hash.trimmed().toLatin1();
  // The buffer is zero-filled so the copied string ends in a NUL. hashAdmisible already bounded
  // h.size() below the buffer size.
  char almacenado[crypto_pwhash_STRBYTES] = {};
  std::memcpy(almacenado, h.constData(), static_cast<size_t>(h.size()));
  const QByteArray clave = contrasenaNormalizada(contrasena).toUtf8();
  return crypto_pwhash_str_verify(almacenado, clave.constData(), static_cast<unsigned long long>(clave.size())) == 0;
}

}  // namespace plat
