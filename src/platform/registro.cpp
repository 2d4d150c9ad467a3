/*
 * Reads table-leaf cells and records in the SQLite file format from a page's clear bytes, checking
 * every length against the end of its buffer before reading. celdaEn finds a cell through the
 * page's cell pointer array and splits its payload into the part on the leaf and the first
 * overflow page; once the payload is gathered, decodificarRegistro turns it into values. Each
 * returns false instead of reading past its input.
 */
#include "platform/registro.h"

#include <cstring>

#include "platform/paginas.h"

namespace plat::db {

namespace {

// SQLite varint at p (at most 9 bytes, not past fin); 0 bytes read when it runs off the end.
int varint(const unsigned char* p, const unsigned char* fin, quint64* v) {
  // Each of the first eight bytes adds 7 bits, its high bit meaning more follow; a ninth adds all
  // 8 bits. Example: 0x81 0x00 gives (1<<7)|0 = 128, two bytes read.
  quint64 r = 0;
  for (int i = 0; i < 9; ++i) {
    if (i >= fin - p) return 0;
    if (i == 8) {
      *v = (r << 8) | p[i];
      return 9;
    }
    r = (r << 7) | (p[i] & 0x7f);
    if (!(p[i] & 0x80)) {
      *v = r;
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

bool decodificarRegistro(const QByteArray& carga, QVector<QVariant>& valores) {
  const auto* p = reinterpret_cast<const unsigned char*>(carga.constData());
  const auto* fin = p + carga.size();
  quint64 cab = 0;
  const int n = varint(p, fin, &cab);
  // The header size counts its own varint, so it must be at least that varint's length and within
  // the payload.
  if (!n || cab > quint64(carga.size()) || cab < quint64(n)) return false;
  const unsigned char* t = p + n;
  const unsigned char* cuerpo = p + cab;
  valores.clear();
  while (t < p + cab) {
    quint64 tipo = 0;
    const int k = varint(t, p + cab, &tipo);
    if (!k) return false;
    t += k;
    auto entero = [&](int bytes) -> bool {
      if (fin - cuerpo < bytes) return false;
      // Big-endian two's complement: a high first bit starts from -1, so the single byte 0xFF
      // gives -1.
      qint64 v = (cuerpo[0] & 0x80) ? -1 : 0;
      for (int i = 0; i < bytes; ++i) v = qint64((quint64(v) << 8) | cuerpo[i]);
      cuerpo += bytes;
      valores.push_back(QVariant(qlonglong(v)));
      return true;
    };
    switch (tipo) {
      case 0: valores.push_back(QVariant()); break;
      case 1: if (!entero(1)) return false; break;
      case 2: if (!entero(2)) return false; break;
      case 3: if (!entero(3)) return false; break;
      case 4: if (!entero(4)) return false; break;
      // Serial type 5 takes 6 bytes and type 6 takes 8.
      case 5: if (!entero(6)) return false; break;
      case 6: if (!entero(8)) return false; break;
      case 7: {
        if (fin - cuerpo < 8) return false;
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | cuerpo[i];
        double d;
        std::memcpy(&d, &bits, 8);
        cuerpo += 8;
        valores.push_back(QVariant(d));
        break;
      }
      // Types 8 and 9 are the constants 0 and 1 and take no body bytes; 10 and 11 are reserved.
      case 8: valores.push_back(QVariant(qlonglong(0))); break;
      case 9: valores.push_back(QVariant(qlonglong(1))); break;
      case 10:
      case 11: return false;
      default: {
        // From 12 up, odd is text and even is blob, of (tipo-12)/2 bytes; 19 is 3-byte text.
        const quint64 largo = (tipo - 12) / 2;
        if (largo > quint64(fin - cuerpo)) return false;
        const char* c = reinterpret_cast<const char*>(cuerpo);
        if (tipo % 2) valores.push_back(QVariant(QString::fromUtf8(c, qsizetype(largo))));
        else valores.push_back(QVariant(QByteArray(c, qsizetype(largo))));
        cuerpo += largo;
      }
    }
  }
  // The body must be used exactly; leftover bytes mean the record did not decode whole.
  return cuerpo == fin;
}

bool celdaEn(const unsigned char* s, int h, int u, quint32 i, quint32 paginas, Celda& c) {
  const unsigned char* fin = s + u;
  const unsigned char* p = s + be16(s + h + 8 + 2 * i);
  quint64 largo = 0, rowid = 0;
  int k = varint(p, fin, &largo);
  if (k) {
    p += k;
    k = varint(p, fin, &rowid);
    p += k;
  }
  // A payload larger than the whole file could hold is rejected.
  if (!k || largo > quint64(paginas) * quint64(u)) return false;
  const qint64 x = u - 35;
  qint64 local = qint64(largo);
  // With u=4096: x=4061, m=4084*32/255-23=489; for largo 5000, kk=489+4511%4092=908 ≤ x, so
  // local=908.
  if (qint64(largo) > x) {
    const qint64 m = qint64(u - 12) * 32 / 255 - 23;
    const qint64 kk = m + (qint64(largo) - m) % (u - 4);
    local = kk <= x ? kk : m;
  }
  // The leaf part and, when it overflows, the 4-byte overflow page number after it must end within
  // the page.
  if (local > fin - p || (qint64(largo) > local && local + 4 > fin - p)) return false;
  c = Celda{qint64(rowid), qint64(largo), local, p, qint64(largo) > local ? be32(p + local) : 0};
  return true;
}

}  // namespace plat::db
