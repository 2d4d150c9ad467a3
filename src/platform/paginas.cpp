/*
 * Reads a possibly damaged database file one page at a time and hands out a page's content only
 * once it passes every check. The constructor settles the page size and, for an encrypted file,
 * the cipher key and the salt whose derived HMAC key verifies some page. pagina() then uses leer()
 * to read, verify, decrypt and check the b-tree structure, keeping per page only whether it was
 * good. Inside the constructor, elegirSal must come last, because it needs paginas_ and the key.
 */
#include "platform/paginas.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace plat::db {

FuentePaginas::FuentePaginas(const QString& ruta, const QByteArray& claveMotor, const QByteArray& salGuardada) {
  // Read a page at a time, when needed: several large files may be repaired at once, and a
  // sector the disk cannot read is one unreadable page, not the end of the program.
  archivo_.setFileName(ruta);
  if (!archivo_.open(QIODevice::ReadOnly)) return;
  largo_ = archivo_.size();
  datos_ = archivo_.read(100);
  cifrado_ = !claveMotor.isEmpty();
  if (!cifrado_) {
    // A plain file says its own page size and reserve.
    if (datos_.size() >= 100 && datos_.startsWith(QByteArray("SQLite format 3\0", 16))) {
      const auto* h = reinterpret_cast<const unsigned char*>(datos_.constData());
      const quint32 t = be16(h + 16);
      tamano_ = t == 1 ? 65536 : int(t);
      reserva_ = h[20];
    }
    // A size below 512, a size that is not a power of two, or a reserve leaving under 480 usable
    // bytes falls back to 4096 with no reserve. For example, 4096 with reserve 48 is kept, while
    // 1000 is replaced.
    if (tamano_ < 512 || (tamano_ & (tamano_ - 1)) || reserva_ >= tamano_ - 480) tamano_ = kPagina, reserva_ = 0;
  } else {
    tamano_ = kPagina;
    reserva_ = kReserva;
    // Only a key written as x' followed by 64 hex digits and a closing quote gives the 32-byte
    // cipher key. Any other form leaves clave_ empty, so no HMAC key is derived and no page
    // verifies.
    if (claveMotor.size() == 67 && claveMotor.startsWith("x'") && claveMotor.endsWith('\''))
      clave_ = QByteArray::fromHex(claveMotor.mid(2, 64));
  }
  // Rounds up, so a cut tail counts as a page: a 10000-byte file with 4096-byte pages has 3, and
  // bruto reads the last one short, so leer rejects it.
  paginas_ = int((largo_ + tamano_ - 1) / tamano_);
  estado_.fill(0, paginas_ + 1);
  if (cifrado_) elegirSal(salGuardada);
}

const unsigned char* FuentePaginas::pagina(quint32 n, QByteArray& buf) {
  if (n < 1 || n > quint32(paginas_) || estado_[n] == 2 || esPaginaBloqueo(n)) return nullptr;
  const bool ok = leer(n, buf);
  // Counted once, on the first read. An all-zero page is marked unreadable but is not added to
  // ilegibles_, because leer flagged it through cero_.
  if (estado_[n] == 0) {
    estado_[n] = ok ? 1 : 2;
    if (ok) ++validas_;
    else if (!cero_) ++ilegibles_;
    cero_ = false;
  }
  return ok ? reinterpret_cast<const unsigned char*>(buf.constData()) : nullptr;
}

QByteArray FuentePaginas::claveHmacDe(const QByteArray& sal) const {
  if (sal.size() != kSal || clave_.size() != 32) return {};
  QByteArray salHmac = sal;
  for (char& c : salHmac) c = char(c ^ kMascaraSal);
  QByteArray r(32, '\0');
  PKCS5_PBKDF2_HMAC_SHA1(clave_.constData(), 32, reinterpret_cast<const unsigned char*>(salHmac.constData()), kSal,
                         kIterHmac, 32, reinterpret_cast<unsigned char*>(r.data()));
  return r;
}

QByteArray FuentePaginas::bruto(quint32 n) {
  if (!archivo_.seek(qint64(n - 1) * tamano_)) return {};
  return archivo_.read(tamano_);
}

bool FuentePaginas::hmacValido(quint32 n, const QByteArray& pagina) const {
  if (claveHmac_.isEmpty()) return false;
  if (pagina.size() != tamano_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(pagina.constData());
  // The tag covers the page from after page 1's clear salt up to the end of the IV, followed by n
  // as four little-endian bytes. For page 2 that is bytes 0–4063, for page 1 bytes 16–4063, and
  // the 20 stored bytes compared start right after the IV, at 4064.
  const int inicio = n == 1 ? kSal : 0;
  const int largo = tamano_ - kReserva - inicio + kIv;
  QByteArray buf(reinterpret_cast<const char*>(p + inicio), largo);
  const unsigned char num[4] = {uchar(n), uchar(n >> 8), uchar(n >> 16), uchar(n >> 24)};
  buf.append(reinterpret_cast<const char*>(num), 4);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLargo = 0;
  if (!HMAC(EVP_sha1(), claveHmac_.constData(), 32, reinterpret_cast<const unsigned char*>(buf.constData()),
            size_t(buf.size()), md, &mdLargo))
    return false;
  return mdLargo >= unsigned(kHmac) && std::memcmp(md, p + tamano_ - kReserva + kIv, kHmac) == 0;
}

void FuentePaginas::elegirSal(const QByteArray& salGuardada) {
  // The file's own salt is tried first, then the kept one. The first salt under which any page
  // verifies is chosen, which can mean reading every page once.
  for (const QByteArray& sal : {datos_.left(kSal), salGuardada}) {
    claveHmac_ = claveHmacDe(sal);
    if (claveHmac_.isEmpty()) continue;
    for (int n = 1; n <= paginas_; ++n)
      if (hmacValido(quint32(n), bruto(quint32(n)))) return;
  }
  claveHmac_.clear();
}

bool FuentePaginas::leer(quint32 n, QByteArray& salida) {
  const QByteArray pagina = bruto(n);
  if (pagina.size() != tamano_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(pagina.constData());
  bool ceros = true;
  for (int i = 0; i < tamano_ && ceros; ++i) ceros = p[i] == 0;
  if (ceros) {
    cero_ = true;  // a page the engine never wrote holds nothing to lose
    return false;
  }
  if (salida.size() != tamano_) salida = QByteArray(tamano_, '\0');
  auto* s = reinterpret_cast<unsigned char*>(salida.data());
  if (!cifrado_) {
    std::memcpy(s, p, size_t(tamano_));
  } else {
    if (!hmacValido(n, pagina)) return false;
    const int inicio = n == 1 ? kSal : 0;
    const int largo = tamano_ - kReserva - inicio;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    // AES-256-CBC without padding, with the first 16 reserved bytes as the IV. On page 2 it
    // decrypts 4048 bytes from offset 0, and on page 1 4032 bytes from offset 16; both are whole
    // 16-byte blocks.
    const bool ok = c && EVP_DecryptInit_ex(c, EVP_aes_256_cbc(), nullptr,
                                            reinterpret_cast<const unsigned char*>(clave_.constData()),
                                            p + tamano_ - kReserva) == 1 &&
                    EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
                    EVP_DecryptUpdate(c, s + inicio, &a, p + inicio, largo) == 1 &&
                    EVP_DecryptFinal_ex(c, s + inicio + a, &b) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return false;
    if (n == 1) std::memcpy(s, "SQLite format 3", 16);
  }
  return estructuraValida(n, s);
}

bool FuentePaginas::estructuraValida(quint32 n, const unsigned char* s) const {
  const int h = n == 1 ? 100 : 0;
  const int tipo = s[h];
  // Overflow and freelist pages have no header of their own; they are checked where they are used.
  if (tipo != 2 && tipo != 5 && tipo != 10 && tipo != 13) return n != 1;
  const int cab = (tipo == 2 || tipo == 5) ? 12 : 8;
  const int fijo = (tipo == 2 || tipo == 5) ? 4 : 1;
  const quint32 celdas = be16(s + h + 3);
  // The cell pointer array must fit in the usable bytes: a leaf page 2 with 3 cells needs 8 + 6 =
  // 14. Each pointer must then lie at or after the header and leave room for its cell's fixed
  // start.
  if (h + cab + 2 * qint64(celdas) > util()) return false;
  for (quint32 i = 0; i < celdas; ++i) {
    const quint32 off = be16(s + h + cab + 2 * i);
    if (off < quint32(h + cab) || qint64(off) + fijo > util()) return false;
  }
  return true;
}

}  // namespace plat::db
