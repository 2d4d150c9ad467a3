#include "platform/recuperacion.h"

#include <QStringList>

#include "platform/arbol.h"

namespace plat::db {

struct LectorDanado::Datos : Arbol {
  using Arbol::Arbol;
};

LectorDanado::LectorDanado(const QString& ruta, const QByteArray& claveMotor, const QByteArray& salGuardada)
    : d_(std::make_unique<Datos>(ruta, claveMotor, salGuardada)) {}

LectorDanado::~LectorDanado() = default;

int LectorDanado::paginas() const { return d_->f.paginas(); }
bool LectorDanado::comprobable() const { return d_->f.comprobable(); }
bool LectorDanado::sinSal() const { return d_->f.sinSal(); }

EsquemaGuardado LectorDanado::esquema() {
  EsquemaGuardado r;
  Datos& d = *d_;
  QByteArray p1;
  const unsigned char* s = d.f.pagina(1, p1);
  if (!s) return r;
  d.marcarListaLibre(s);
  bool registros = true;
  r.leido = d.recorrer(1, kEsquema, [&](quint32 n, const unsigned char* hoja, bool) {
    d.celdas(n, hoja, [&](qint64, const QVector<QVariant>& v, bool) {
      // type, name, tbl_name, rootpage, sql
      if (v.size() != 5) {
        registros = false;
        return true;
      }
      const QString tipo = v[0].toString();
      const ObjetoGuardado o{v[1].toString(), v[2].toString(), quint32(v[3].toLongLong()), v[4].toString()};
      if (tipo == QLatin1String("table")) {
        if (o.nombre.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) d.internas << o.raiz;
        else r.tablas << o;
      }
      return true;
    });
  });
  r.leido = r.leido && registros;
  return r;
}

bool LectorDanado::esRaizLibre(quint32 n) {
  Datos& d = *d_;
  if (!d.apuntadasLeidas) {
    d.apuntadasLeidas = true;
    d.apuntada.fill(0, d.f.paginas() + 1);
    for (int p = 1; p <= d.f.paginas(); ++p) {
      const unsigned char* s = d.f.pagina(quint32(p), d.pag);
      const int h = p == 1 ? 100 : 0;
      if (!s || s[h] != 5) continue;
      hijosDe(s, h, [&](quint32 hijo) {
        if (d.enArchivo(hijo)) d.apuntada[hijo] = 1;
      });
    }
  }
  if (!d.enArchivo(n) || d.apuntada[n] || d.dueno[n] != kSinDueno || d.libre[n]) return false;
  const unsigned char* s = d.f.pagina(n, d.pag);
  return s && esTablaBtree(s[n == 1 ? 100 : 0]);
}

ResumenLectura LectorDanado::leer(const QVector<TablaDestino>& tablas, DestinoFilas& destino, bool tablasCiertas) {
  Datos& d = *d_;
  ResumenLectura r;
  r.completas.fill(false, tablas.size());
  bool seguir = true;
  auto apartar = [&](const QString& donde, quint32 n, qint64 rowid, const QVector<QVariant>& v) {
    seguir = seguir && destino.apartada(donde, n, rowid, v);
    return seguir;
  };
  auto cabe = [](const TablaDestino& t, int valores) {
    return valores == t.columnas || (t.admiteMenos && valores > 0 && valores < t.columnas);
  };

  // Every known root is taken before any tree is walked: a pointer from one tree into another's
  // root then stops there instead of carrying the other's rows along. Then every page's claims
  // are learnt before any row is read.
  QVector<quint32> raices(tablas.size(), 0);
  QVector<quint32> todas;
  auto tomar = [&](quint32 raiz, qint32 quien) {
    if (!d.enArchivo(raiz)) return false;
    d.reclamar(raiz);
    if (d.dueno[raiz] != kSinDueno) return false;  // two tables with one root: the first has it
    d.dueno[raiz] = quien;
    todas << raiz;
    return true;
  };
  if (d.dueno[1] == kEsquema) {
    d.dueno[1] = kSinDueno;
    tomar(1, kEsquema);
  }
  for (int i = 0; i < tablas.size(); ++i) {
    r.completas[i] = tablasCiertas && !tablas[i].raiz;  // not in the file at all
    if (tomar(tablas[i].raiz, i)) raices[i] = tablas[i].raiz;
  }
  QVector<quint32> internas;
  for (quint32 raiz : d.internas)
    if (tomar(raiz, kInterna)) internas << raiz;
  d.mapear(todas);
  for (quint32 raiz : internas) d.recorrer(raiz, kInterna, [](quint32, const unsigned char*, bool) {});

  for (int i = 0; i < tablas.size() && seguir; ++i) {
    if (!raices[i]) continue;
    const TablaDestino& t = tablas[i];
    r.completas[i] = d.recorrer(raices[i], i, [&](quint32 n, const unsigned char* hoja, bool incierta) {
      if (!seguir) return;
      d.celdas(n, hoja, [&](qint64 rowid, const QVector<QVariant>& v, bool dudosa) {
        if (!incierta && !dudosa && cabe(t, int(v.size())) && destino.fila(i, rowid, v)) return true;
        return apartar(t.nombre, n, rowid, v);
      });
    });
  }

  // Leaves no tree reached: cut off by a damaged interior page, or (with page 1 lost) every
  // leaf. A row goes to the one unfinished table of its shape when the file's tables are all
  // known (a table the program no longer expects may share the shape), else it is set aside;
  // so does a leaf something else claims. The free list's own pages are deleted rows.
  QByteArray hoja;
  for (int n = 1; n <= d.f.paginas() && seguir; ++n) {
    if (d.dueno[n] != kSinDueno || (d.libre[n] && !d.dudosa(quint32(n)))) continue;
    const unsigned char* s = d.f.pagina(quint32(n), hoja);
    if (!s || s[n == 1 ? 100 : 0] != 13) continue;
    d.dueno[n] = kSuelta;
    const bool reclamada = d.reclamos[n] > 0;
    d.celdas(quint32(n), s, [&](qint64 rowid, const QVector<QVariant>& v, bool dudosa) {
      int candidata = -1;
      QStringList nombres;
      for (int i = 0; i < tablas.size(); ++i) {
        if (r.completas[i] || tablas[i].columnas != v.size()) continue;
        candidata = i;
        nombres << tablas[i].nombre;
      }
      if (tablasCiertas && !reclamada && !dudosa && nombres.size() == 1 && destino.fila(candidata, rowid, v)) return true;
      return apartar(nombres.join(QStringLiteral(", ")), quint32(n), rowid, v);
    });
  }
  r.detenida = !seguir;
  r.celdasRotas = d.rotas;
  r.paginas = d.f.paginas();
  r.paginasValidas = d.f.validas();
  r.paginasIlegibles = d.f.ilegibles() + d.ausentes;
  return r;
}

}  // namespace plat::db
