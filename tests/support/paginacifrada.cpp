/*
 * Decrypts one 4096-byte page of a database file and encrypts it back in place. The constructor
 * derives the AES key from the password and an HMAC key from the file's head. abrir keeps the
 * ciphered page in original_, and cerrar takes the IV and reserved tail from it, so each cerrar
 * must follow an abrir of the same page. Page n starts at (n − 1) × 4096; page 3 starts at 8192.
 */
#include "support/paginacifrada.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/clave.h"

namespace prueba {

namespace {
constexpr int kPagina = 4096;
constexpr int kReserva = 48;
constexpr int kIv = 16;
}  // namespace

QByteArray leerArchivo(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribirEn(const QString& ruta, qint64 desde, const QByteArray& bytes) {
  QFile f(ruta);
  return f.open(QIODevice::ReadWrite) && f.seek(desde) && f.write(bytes) == bytes.size();
}

PaginaCifrada::PaginaCifrada(const QString& ruta, const QString& clave) : ruta_(ruta) {
  clave_ = QByteArray::fromHex(plat::db::claveMotor(clave).mid(2, 64));
  // The salt is the file's first 16 bytes, each XORed with 0x3a. It feeds two rounds of
  // PBKDF2-HMAC-SHA1 that yield the 32-byte HMAC key.
  QByteArray sal = leerArchivo(ruta).left(16);
  for (char& c : sal) c = char(c ^ 0x3a);
  claveHmac_.resize(32);
  PKCS5_PBKDF2_HMAC_SHA1(clave_.constData(), 32, reinterpret_cast<const unsigned char*>(sal.constData()), 16, 2, 32,
                         reinterpret_cast<unsigned char*>(claveHmac_.data()));
}

QByteArray PaginaCifrada::abrir(quint32 n) {
  original_ = leerArchivo(ruta_).mid(qint64(n - 1) * kPagina, kPagina);
  return aes(original_, false);
}

bool PaginaCifrada::cerrar(quint32 n, const QByteArray& clara) {
  QByteArray p = aes(clara, true);
  // The check covers the ciphered 4048 bytes plus the 16-byte IV (4096 − 48 + 16 = 4064 bytes) and
  // then the page number, low byte first. Its SHA-1 result is written at offset 4064, right after
  // the IV.
  QByteArray datos = p.left(kPagina - kReserva + kIv);
  const unsigned char num[4] = {uchar(n), uchar(n >> 8), uchar(n >> 16), uchar(n >> 24)};
  datos.append(reinterpret_cast<const char*>(num), 4);
  unsigned int largo = 0;
  HMAC(EVP_sha1(), claveHmac_.constData(), 32, reinterpret_cast<const unsigned char*>(datos.constData()),
       size_t(datos.size()), reinterpret_cast<unsigned char*>(p.data() + kPagina - kReserva + kIv), &largo);
  return escribirEn(ruta_, qint64(n - 1) * kPagina, p);
}

QByteArray PaginaCifrada::aes(const QByteArray& entrada, bool cifrar) {
  // Starting from the stored page keeps its 48-byte tail as it was. Only the first 4048 bytes (253
  // AES blocks, so no padding) go through AES-256-CBC, with the IV read at offset 4048.
  QByteArray salida = original_;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int a = 0, b = 0;
  EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(clave_.constData()),
                    reinterpret_cast<const unsigned char*>(original_.constData()) + kPagina - kReserva, cifrar ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_CipherUpdate(c, reinterpret_cast<unsigned char*>(salida.data()), &a,
                   reinterpret_cast<const unsigned char*>(entrada.constData()), kPagina - kReserva);
  EVP_CipherFinal_ex(c, reinterpret_cast<unsigned char*>(salida.data()) + a, &b);
  EVP_CIPHER_CTX_free(c);
  return salida;
}

}  // namespace prueba
