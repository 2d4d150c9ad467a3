#include "platform/recuperacion.h"

#include <QFile>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace plat::db {

namespace {

// The cipher layout the files are written with (see the settings sent on every open): 4096-byte
// pages ending in a 16-byte IV and a 20-byte SHA1 HMAC, padded to 48 reserved bytes; page 1 keeps
// the 16-byte salt in clear at its start.
constexpr int kPagina = 4096;
constexpr int kReserva = 48;
constexpr int kIv = 16;
constexpr int kHmac = 20;
constexpr int kSal = 16;
constexpr int kIterHmac = 2;
constexpr unsigned char kMascaraSal = 0x3a;

quint32 be16(const unsigned char* p) { return (quint32(p[0]) << 8) | p[1]; }
quint32 be32(const unsigned char* p) {
  return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

// SQLite varint at p (at most 9 bytes, not past fin); 0 bytes read when it runs off the end.
int varint(const unsigned char* p, const unsigned char* fin, quint64* v) {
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

class FuentePaginas {
public:
  FuentePaginas(const QString& ruta, const QByteArray& claveMotor, const QByteArray& salGuardada) {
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
      if (tamano_ < 512 || (tamano_ & (tamano_ - 1)) || reserva_ >= tamano_ - 480) tamano_ = kPagina, reserva_ = 0;
    } else {
      tamano_ = kPagina;
      reserva_ = kReserva;
      if (claveMotor.size() == 67 && claveMotor.startsWith("x'") && claveMotor.endsWith('\''))
        clave_ = QByteArray::fromHex(claveMotor.mid(2, 64));
    }
    paginas_ = int((largo_ + tamano_ - 1) / tamano_);
    estado_.fill(0, paginas_ + 1);
    if (cifrado_) elegirSal(salGuardada);
  }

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
  const unsigned char* pagina(quint32 n, QByteArray& buf) {
    if (n < 1 || n > quint32(paginas_) || estado_[n] == 2 || esPaginaBloqueo(n)) return nullptr;
    const bool ok = leer(n, buf);
    if (estado_[n] == 0) {
      estado_[n] = ok ? 1 : 2;
      if (ok) ++validas_;
      else if (!cero_) ++ilegibles_;
      cero_ = false;
    }
    return ok ? reinterpret_cast<const unsigned char*>(buf.constData()) : nullptr;
  }

  // The page at the engine's lock bytes (1 GiB into the file) is never written.
  bool esPaginaBloqueo(quint32 n) const { return qint64(n - 1) * tamano_ == (qint64(1) << 30); }

private:
  QByteArray claveHmacDe(const QByteArray& sal) const {
    if (sal.size() != kSal || clave_.size() != 32) return {};
    QByteArray salHmac = sal;
    for (char& c : salHmac) c = char(c ^ kMascaraSal);
    QByteArray r(32, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(clave_.constData(), 32, reinterpret_cast<const unsigned char*>(salHmac.constData()), kSal,
                           kIterHmac, 32, reinterpret_cast<unsigned char*>(r.data()));
    return r;
  }
  // The page as stored; shorter than a page when the file is cut or the disk fails.
  QByteArray bruto(quint32 n) {
    if (!archivo_.seek(qint64(n - 1) * tamano_)) return {};
    return archivo_.read(tamano_);
  }

  bool hmacValido(quint32 n, const QByteArray& pagina) const {
    if (claveHmac_.isEmpty()) return false;
    if (pagina.size() != tamano_) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(pagina.constData());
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

  // The salt some page checks out with: the file's own, else the one kept of it (page 1 lost).
  // With neither, no page is taken: a page that only looks right may be garbled, or of another
  // installation's file.
  void elegirSal(const QByteArray& salGuardada) {
    for (const QByteArray& sal : {datos_.left(kSal), salGuardada}) {
      claveHmac_ = claveHmacDe(sal);
      if (claveHmac_.isEmpty()) continue;
      for (int n = 1; n <= paginas_; ++n)
        if (hmacValido(quint32(n), bruto(quint32(n)))) return;
    }
    claveHmac_.clear();
  }

  bool leer(quint32 n, QByteArray& salida) {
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

  // A b-tree page whose header and cell pointers fit inside it, and every cell's fixed start
  // too (an interior table cell begins with its 4-byte child pointer).
  bool estructuraValida(quint32 n, const unsigned char* s) const {
    const int h = n == 1 ? 100 : 0;
    const int tipo = s[h];
    // Overflow and freelist pages have no header of their own; they are checked where they are used.
    if (tipo != 2 && tipo != 5 && tipo != 10 && tipo != 13) return n != 1;
    const int cab = (tipo == 2 || tipo == 5) ? 12 : 8;
    const int fijo = (tipo == 2 || tipo == 5) ? 4 : 1;
    const quint32 celdas = be16(s + h + 3);
    if (h + cab + 2 * qint64(celdas) > util()) return false;
    for (quint32 i = 0; i < celdas; ++i) {
      const quint32 off = be16(s + h + cab + 2 * i);
      if (off < quint32(h + cab) || qint64(off) + fijo > util()) return false;
    }
    return true;
  }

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

// A record's values, or false when it does not decode whole.
bool decodificar(const QByteArray& carga, QVector<QVariant>& valores) {
  const auto* p = reinterpret_cast<const unsigned char*>(carga.constData());
  const auto* fin = p + carga.size();
  quint64 cab = 0;
  const int n = varint(p, fin, &cab);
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
      case 8: valores.push_back(QVariant(qlonglong(0))); break;
      case 9: valores.push_back(QVariant(qlonglong(1))); break;
      case 10:
      case 11: return false;
      default: {
        const quint64 largo = (tipo - 12) / 2;
        if (largo > quint64(fin - cuerpo)) return false;
        const char* c = reinterpret_cast<const char*>(cuerpo);
        if (tipo % 2) valores.push_back(QVariant(QString::fromUtf8(c, qsizetype(largo))));
        else valores.push_back(QVariant(QByteArray(c, qsizetype(largo))));
        cuerpo += largo;
      }
    }
  }
  return cuerpo == fin;
}

// Who read a page: a table (its index, 0 and up) or one of these.
constexpr qint32 kSinDueno = -1;
constexpr qint32 kEsquema = -2;
constexpr qint32 kInterna = -5;   // the engine's own tables
constexpr qint32 kSuelta = -6;    // a leaf no tree reached

bool esTablaBtree(int tipo) { return tipo == 5 || tipo == 13; }

// One cell of a table leaf: its row id, payload size, the part of it on the leaf and the first
// overflow page (0 when it has none); false when the cell does not fit its page.
struct Celda {
  qint64 rowid = 0;
  qint64 largo = 0;
  qint64 local = 0;
  const unsigned char* carga = nullptr;
  quint32 desborde = 0;
};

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
  if (!k || largo > quint64(paginas) * quint64(u)) return false;
  const qint64 x = u - 35;
  qint64 local = qint64(largo);
  if (qint64(largo) > x) {
    const qint64 m = qint64(u - 12) * 32 / 255 - 23;
    const qint64 kk = m + (qint64(largo) - m) % (u - 4);
    local = kk <= x ? kk : m;
  }
  if (local > fin - p || (qint64(largo) > local && local + 4 > fin - p)) return false;
  c = Celda{qint64(rowid), qint64(largo), local, p, qint64(largo) > local ? be32(p + local) : 0};
  return true;
}

}  // namespace

struct LectorDanado::Datos {
  Datos(const QString& ruta, const QByteArray& clave, const QByteArray& sal)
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
  bool reclamar(quint32 n) {
    if (reclamos[n] < 2) ++reclamos[n];
    return reclamos[n] == 1;
  }

  // Claims of every tree from these roots (each root already claimed once), then of the free
  // list. Each page is followed once, so the work and the stack stay within the page count.
  void mapear(const QVector<quint32>& raices) {
    QVector<char> esRaiz(f.paginas() + 1, 0);
    for (quint32 r : raices) esRaiz[r] = 1;
    for (quint32 raiz : raices) {
      QVector<quint32> pila{raiz};
      while (!pila.isEmpty()) {
        const quint32 n = pila.takeLast();
        const unsigned char* s = f.pagina(n, pag);
        if (!s) continue;
        const int h = n == 1 ? 100 : 0;
        const quint32 cuantas = be16(s + h + 3);
        if (s[h] == 5) {
          auto hijo = [&](quint32 c) {
            // A pointer into another tree's root is that tree's, not a second claim on it.
            if (enArchivo(c) && !esRaiz[c] && reclamar(c)) pila << c;
          };
          hijo(be32(s + h + 8));
          for (quint32 i = 0; i < cuantas; ++i) hijo(be32(s + be16(s + h + 12 + 2 * i)));
        } else if (s[h] == 13) {
          for (quint32 i = 0; i < cuantas; ++i) {
            Celda c;
            if (!celdaEn(s, h, f.util(), i, quint32(f.paginas()), c)) continue;
            reclamarCadena(c);
          }
        }
      }
    }
    for (int n = 1; n <= f.paginas(); ++n)
      if (libre[n]) reclamar(quint32(n));
  }

  void reclamarCadena(const Celda& c) {
    quint32 sig = c.desborde;
    for (qint64 falta = c.largo - c.local; sig && falta > 0; falta -= f.util() - 4) {
      if (!enArchivo(sig) || !reclamar(sig)) return;
      const unsigned char* o = f.pagina(sig, desborde);
      if (!o) return;
      sig = be32(o);
    }
  }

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
        const quint32 celdas = be16(s + h + 3);
        auto hijo = [&](quint32 c) {
          if (!enArchivo(c)) ++ausentes;  // cut off the end of the file
          if (!enArchivo(c) || dueno[c] != kSinDueno) {
            completo = false;
            return;
          }
          // A tree with a page claimed twice may have lost the page it should name there.
          if (dudosa(c)) completo = false;
          dueno[c] = d;
          pila << std::pair{c, incierta};
        };
        hijo(be32(s + h + 8));  // right-most child, visited last
        for (quint32 i = celdas; i-- > 0;) hijo(be32(s + be16(s + h + 12 + 2 * i)));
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
      if (!ok || !decodificar(carga, v)) {
        ++rotas;
        continue;
      }
      if (!alCelda(c.rowid, v, dudoso)) return;
    }
  }

  // The free list from page 1's header: its pages hold no live rows unless a tree claims them too.
  void marcarListaLibre(const unsigned char* p1) {
    quint32 tronco = be32(p1 + 32);
    const int maxHojas = f.util() / 4 - 2;
    for (int vueltas = 0; tronco && vueltas < f.paginas(); ++vueltas) {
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
      } else if (tipo == QLatin1String("index") && !o.sql.isEmpty()) {
        r.indices << o;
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
      const quint32 celdas = be16(s + h + 3);
      auto marcar = [&](quint32 hijo) {
        if (hijo >= 1 && hijo <= quint32(d.f.paginas())) d.apuntada[hijo] = 1;
      };
      marcar(be32(s + h + 8));
      for (quint32 i = 0; i < celdas; ++i) marcar(be32(s + be16(s + h + 12 + 2 * i)));
    }
  }
  if (n < 1 || n > quint32(d.f.paginas()) || d.apuntada[n] || d.dueno[n] != kSinDueno || d.libre[n]) return false;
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
