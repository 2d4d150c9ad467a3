#pragma once
// The tree walker of a damaged file: which pages each tree, overflow chain and the free list
// claim, learnt before any row is read, and the walk of a table's tree that hands on its leaves.
// Each page is followed once: work and stack stay within the page count.
#include <QByteArray>
#include <QVector>

#include <utility>

#include "platform/paginas.h"
#include "platform/registro.h"

namespace plat::db {

// Who read a page: a table (its index, 0 and up) or one of these.
constexpr qint32 kSinDueno = -1;
constexpr qint32 kEsquema = -2;
constexpr qint32 kInterna = -5;   // the engine's own tables
constexpr qint32 kSuelta = -6;    // a leaf no tree reached

inline bool esTablaBtree(int tipo) { return tipo == 5 || tipo == 13; }

// Each child an interior table page names (header at `h`): its right-most child first, then its
// cells' children from the last, so that a stack pops them in the page's order.
template <typename F>
void hijosDe(const unsigned char* s, int h, F&& alHijo) {
  alHijo(be32(s + h + 8));
  for (quint32 i = be16(s + h + 3); i-- > 0;) alHijo(be32(s + be16(s + h + 12 + 2 * i)));
}

struct Arbol {
  Arbol(const QString& ruta, const QByteArray& clave, const QByteArray& sal)
      : f(ruta, clave, sal), dueno(f.paginas() + 1, kSinDueno), reclamos(f.paginas() + 1, 0), libre(f.paginas() + 1, 0) {}

  FuentePaginas f;
  QVector<qint32> dueno;
  // How many claims each page has (2: two or more): a tree's pointer or a table's root, an
  // overflow chain, the free list. Learnt for the whole file before any row is read; a page
  // claimed twice gives its rows to no table.
  QVector<quint8> reclamos;
  QVector<char> libre;       // named by the free list
  QVector<char> apuntada;    // 1: some readable interior table page points at it
  bool apuntadasLeidas = false;
  QVector<quint32> internas;  // roots of the engine's own tables
  int ausentes = 0;           // pointers past the end of the file
  qint64 rotas = 0;
  QByteArray pag, hoja, desborde;

  bool enArchivo(quint32 n) const { return n >= 1 && n <= quint32(f.paginas()); }
  bool dudosa(quint32 n) const { return reclamos[n] >= 2; }
  // True for the first claim on n.
  bool reclamar(quint32 n);

  // Claims of every tree from these roots (each root already claimed once), then of the free
  // list. Each page is followed once, so the work and the stack stay within the page count.
  void mapear(const QVector<quint32>& raices);

  void reclamarCadena(const Celda& c);

  // Walks a table tree from its root, marking its pages read for `d`, and hands each leaf to
  // `alHoja` with whether it lies under a page claimed twice. False when some page of it could
  // not be read or was read already.
  template <typename F>
  bool recorrer(quint32 raiz, qint32 d, F&& alHoja) {
    bool completo = true;
    QVector<std::pair<quint32, bool>> pila{{raiz, false}};
    dueno[raiz] = d;
    while (!pila.isEmpty()) {
      const auto [n, arriba] = pila.takeLast();
      const unsigned char* s = f.pagina(n, pag);
      if (!s) {
        completo = false;
        continue;
      }
      const bool incierta = arriba || dudosa(n);
      const int h = n == 1 ? 100 : 0;
      if (s[h] == 13) {
        std::swap(pag, hoja);
        alHoja(n, reinterpret_cast<const unsigned char*>(hoja.constData()), incierta);
      } else if (s[h] == 5) {
        hijosDe(s, h, [&](quint32 c) {
          if (!enArchivo(c)) ++ausentes;  // cut off the end of the file
          if (!enArchivo(c) || dueno[c] != kSinDueno) {
            completo = false;
            return;
          }
          // A tree with a page claimed twice may have lost the page it should name there.
          if (dudosa(c)) completo = false;
          dueno[c] = d;
          pila << std::pair{c, incierta};
        });
      } else {
        completo = false;
      }
    }
    return completo;
  }

  // The cells of a table leaf, each as (row id, record, whether a page of its overflow chain is
  // claimed twice) to `alCelda`; a cell whose payload cannot be read whole is counted as broken.
  template <typename F>
  void celdas(quint32 n, const unsigned char* s, F&& alCelda) {
    const int h = n == 1 ? 100 : 0;
    const int u = f.util();
    const quint32 cuantas = be16(s + h + 3);
    for (quint32 i = 0; i < cuantas; ++i) {
      Celda c;
      if (!celdaEn(s, h, u, i, quint32(f.paginas()), c)) {
        ++rotas;
        continue;
      }
      QByteArray carga(reinterpret_cast<const char*>(c.carga), qsizetype(c.local));
      bool ok = true, dudoso = false;
      quint32 sig = c.desborde;
      while (carga.size() < c.largo) {
        const unsigned char* o = enArchivo(sig) ? f.pagina(sig, desborde) : nullptr;
        if (!o) {
          ok = false;
          break;
        }
        // Not taken: a page the chain shares with a tree is still read there.
        dudoso = dudoso || dudosa(sig);
        const qint64 falta = c.largo - carga.size();
        carga.append(reinterpret_cast<const char*>(o + 4), qsizetype(std::min<qint64>(falta, u - 4)));
        sig = be32(o);
      }
      QVector<QVariant> v;
      if (!ok || !decodificarRegistro(carga, v)) {
        ++rotas;
        continue;
      }
      if (!alCelda(c.rowid, v, dudoso)) return;
    }
  }

  // The free list from page 1's header: its pages hold no live rows unless a tree claims them too.
  void marcarListaLibre(const unsigned char* p1);
};

}  // namespace plat::db
