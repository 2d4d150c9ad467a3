/*
 * Counts how many structures claim each page of the file before any row is read. From each root,
 * mapear walks the interior table pages (type 5) and claims their children, and for each leaf
 * table page (type 13) it claims the pages of every cell's overflow chain through reclamarCadena.
 * After that, each page that marcarListaLibre marked in libre gets one more claim, so
 * marcarListaLibre has to run before mapear for free pages to count. reclamar stops each count at
 * 2, which stands for two or more.
 */
#include "platform/arbol.h"

namespace plat::db {

bool Arbol::reclamar(quint32 n) {
  // The count stops at 2, so a quint8 cannot wrap however many structures point at one page.
  if (reclamos[n] < 2) ++reclamos[n];
  // True only when this call moved the count from 0 to 1. A page reached a second time is never
  // pushed again, so the stack and the work stay within the page count.
  return reclamos[n] == 1;
}

void Arbol::mapear(const QVector<quint32>& raices) {
  // Indexed by page number, which starts at 1, hence the extra slot.
  QVector<char> esRaiz(f.paginas() + 1, 0);
  for (quint32 r : raices) esRaiz[r] = 1;
  for (quint32 raiz : raices) {
    QVector<quint32> pila{raiz};
    while (!pila.isEmpty()) {
      const quint32 n = pila.takeLast();
      const unsigned char* s = f.pagina(n, pag);
      if (!s) continue;
      // Page 1 holds the 100-byte file header before its page header.
      const int h = n == 1 ? 100 : 0;
      if (s[h] == 5) {
        hijosDe(s, h, [&](quint32 c) {
          // A pointer into another tree's root is that tree's, not a second claim on it.
          if (enArchivo(c) && !esRaiz[c] && reclamar(c)) pila << c;
        });
      } else if (s[h] == 13) {
        // The cell count is the big-endian 16-bit value at header bytes 3–4.
        for (quint32 i = 0, cuantas = be16(s + h + 3); i < cuantas; ++i) {
          Celda c;
          if (!celdaEn(s, h, f.util(), i, quint32(f.paginas()), c)) continue;
          reclamarCadena(c);
        }
      }
    }
  }
  // Free pages are claimed after the trees, so a page that is also in a tree reaches 2.
  for (int n = 1; n <= f.paginas(); ++n)
    if (libre[n]) reclamar(quint32(n));
}

void Arbol::reclamarCadena(const Celda& c) {
  quint32 sig = c.desborde;
  // Each overflow page holds a 4-byte next pointer and then util-4 payload bytes. Example: largo
  // 10000, local 1000, util 4096: 9000, then 4908, then 816 bytes remain, so 3 pages are claimed.
  for (qint64 falta = c.largo - c.local; sig && falta > 0; falta -= f.util() - 4) {
    // A page that was already claimed ends the chain here and is not followed a second time.
    if (!enArchivo(sig) || !reclamar(sig)) return;
    const unsigned char* o = f.pagina(sig, desborde);
    if (!o) return;
    sig = be32(o);
  }
}

void Arbol::marcarListaLibre(const unsigned char* p1) {
  quint32 tronco = be32(p1 + 32);
  // A trunk page spends 8 bytes on the next-trunk pointer and the leaf count, so util/4 - 2 leaf
  // numbers fit in it; 4096 gives 1022.
  const int maxHojas = f.util() / 4 - 2;
  // The number of passes is bounded by the page count, so a trunk chain that loops still ends.
  for (int vueltas = 0; tronco && vueltas < f.paginas(); ++vueltas) {
    // A trunk that is already in libre means the chain loops back on itself.
    if (!enArchivo(tronco) || libre[tronco]) return;
    libre[tronco] = 1;
    const unsigned char* t = f.pagina(tronco, pag);
    if (!t) return;
    const quint32 n = be32(t + 4);
    if (n > quint32(maxHojas)) return;
    for (quint32 i = 0; i < n; ++i)
      if (const quint32 hojaLibre = be32(t + 8 + 4 * i); enArchivo(hojaLibre)) libre[hojaLibre] = 1;
    tronco = be32(t);
  }
}

}  // namespace plat::db
