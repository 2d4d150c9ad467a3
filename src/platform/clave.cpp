#include "platform/clave.h"

#include <QHash>
#include <QMutex>
#include <sodium.h>

namespace plat::db {

namespace {

// Key derivation: fixed numbers (not the library's current defaults), since the same password
// must give the same key forever.
constexpr unsigned char kSal[16] = {0x7a, 0x65, 0x76, 0x2d, 0x64, 0x61, 0x74, 0x6f,
                                    0x73, 0x2d, 0x63, 0x6c, 0x61, 0x76, 0x65, 0x31};
constexpr unsigned long long kOpsDerivacion = 2;
constexpr size_t kMemDerivacion = 64u * 1024u * 1024u;

// Cipher settings written out so that a later SQLCipher reads the files the same way. The raw
// key skips SQLCipher's own PBKDF2; the HMAC key still comes from it with 2 rounds. Settings a
// version does not know are ignored by it (3.x has SHA1 fixed). The shell statements of
// sentenciasClave() are these same lines.
const char* const kAjustes[] = {
    "PRAGMA cipher_page_size = 4096;",
    "PRAGMA kdf_iter = 64000;",
    "PRAGMA fast_kdf_iter = 2;",
    "PRAGMA cipher_use_hmac = ON;",
    "PRAGMA cipher_hmac_pgno = le;",
    "PRAGMA cipher_hmac_salt_mask = \"x'3a'\";",
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;",
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;",
    "PRAGMA cipher_plaintext_header_size = 0;",
};

}  // namespace

// Raw key in SQLCipher's "x'<hex>'" form, derived once per password.
QByteArray claveCruda(const QString& clave) {
  static QMutex mutex;
  static QHash<QString, QByteArray> cache;
  QMutexLocker bloqueo(&mutex);
  auto it = cache.constFind(clave);
  if (it != cache.constEnd()) return *it;
  if (sodium_init() < 0) return {};
  unsigned char llave[32];
  const QByteArray pw = clave.toUtf8();
  if (crypto_pwhash(llave, sizeof llave, pw.constData(), static_cast<unsigned long long>(pw.size()), kSal,
                    kOpsDerivacion, kMemDerivacion, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  QByteArray forma = "x'" + QByteArray(reinterpret_cast<const char*>(llave), sizeof llave).toHex() + "'";
  sodium_memzero(llave, sizeof llave);
  cache.insert(clave, forma);
  return forma;
}

std::span<const char* const> ajustesCifrado() { return kAjustes; }

QByteArray claveMotor(const QString& clave) { return clave.isEmpty() ? QByteArray() : claveCruda(clave); }

QStringList sentenciasClave(const QString& clave) {
  if (clave.isEmpty()) return {};
  const QByteArray llave = claveCruda(clave);
  if (llave.isEmpty()) return {};
  QStringList r{QStringLiteral("PRAGMA key = \"%1\";").arg(QString::fromLatin1(llave))};
  for (const char* ajuste : kAjustes) r << QString::fromLatin1(ajuste);
  return r;
}

bool prepararClave(const QString& clave) { return clave.isEmpty() || !claveCruda(clave).isEmpty(); }

}  // namespace plat::db
