#pragma once
// The page source of a damaged file: each page read when needed, decrypted and checked on its
// own; only a page that checks out is ever handed on.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

namespace plat::db {

inline quint32 be16(const unsigned char* p) { return (quint32(p[0]) << 8) | p[1]; }
inline quint32 be32(const unsigned char* p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

class FuentePaginas {
public:
  FuentePaginas(const QString& ruta, const QByteArray& claveMotor, const QByteArray& salGuardada);

  int paginas() const { return paginas_; }
  int util() const { return tamano_ - reserva_; }
  int validas() const { return validas_; }
  int ilegibles() const { return ilegibles_; }
  // Some page checks out: with the file's own salt, or with the one kept of it.
  bool comprobable() const { return !cifrado_ || !claveHmac_.isEmpty(); }
  // The file's first bytes, where the salt is, are gone (zeros or cut).
  bool sinSal() const { return datos_.size() < kSal || datos_.left(kSal).count('\0') == kSal; }

  // The clear content of page n (util() bytes) into `buf`, or nullptr when it cannot be read.
  // Nothing is kept between calls but whether the page was good: memory stays the same
  // whatever the file's size.
  const unsigned char* pagina(quint32 n, QByteArray& buf);

  // The page at the engine's lock bytes (1 GiB into the file) is never written.
  bool esPaginaBloqueo(quint32 n) const { return qint64(n - 1) * tamano_ == (qint64(1) << 30); }

private:
  // The cipher layout the files are written with (see the settings sent on every open): 4096-byte
  // pages ending in a 16-byte IV and a 20-byte SHA1 HMAC, padded to 48 reserved bytes; page 1 keeps
  // the 16-byte salt in clear at its start.
  static constexpr int kPagina = 4096;
  static constexpr int kReserva = 48;
  static constexpr int kIv = 16;
  static constexpr int kHmac = 20;
  static constexpr int kSal = 16;
  static constexpr int kIterHmac = 2;
  static constexpr unsigned char kMascaraSal = 0x3a;

  QByteArray claveHmacDe(const QByteArray& sal) const;
  // The page as stored; shorter than a page when the file is cut or the disk fails.
  QByteArray bruto(quint32 n);

  bool hmacValido(quint32 n, const QByteArray& pagina) const;

  // The salt some page checks out with: the file's own, else the one kept of it (page 1 lost).
  // With neither, no page is taken: a page that only looks right may be garbled, or of another
  // installation's file.
  void elegirSal(const QByteArray& salGuardada);

  bool leer(quint32 n, QByteArray& salida);

  // A b-tree page whose header and cell pointers fit inside it, and every cell's fixed start
  // too (an interior table cell begins with its 4-byte child pointer).
  bool estructuraValida(quint32 n, const unsigned char* s) const;

  QFile archivo_;
  qint64 largo_ = 0;
  QByteArray datos_;  // the first bytes: salt or plain header
  bool cifrado_ = false;
  bool cero_ = false;
  int tamano_ = kPagina;
  int reserva_ = 0;
  int paginas_ = 0;
  int validas_ = 0;
  int ilegibles_ = 0;
  QByteArray clave_, claveHmac_;
  QVector<char> estado_;  // 0 not read yet, 1 good, 2 unreadable
};

}  // namespace plat::db
