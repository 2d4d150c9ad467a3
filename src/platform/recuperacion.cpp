#include "platform/recuperacion.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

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

class Archivo {
public:
  Archivo(const QString& ruta, const QByteArray& claveMotor) {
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
      prepararClaves(claveMotor);
    }
    paginas_ = int((largo_ + tamano_ - 1) / tamano_);
    estado_.fill(0, paginas_ + 1);
    cache_.resize(paginas_ + 1);
    if (cifrado_ && paginas_ > 0) decidirVerificacion();
  }

  int paginas() const { return paginas_; }
  int util() const { return tamano_ - reserva_; }
  int validas() const { return validas_; }
  int ilegibles() const { return ilegibles_; }

  // The clear content of page n (util() bytes), or nullptr when it cannot be read.
  const unsigned char* pagina(quint32 n) {
    if (n < 1 || n > quint32(paginas_)) return nullptr;
    if (estado_[n] == 0) {
      estado_[n] = leer(n, cache_[n]) ? 1 : 2;
      if (estado_[n] == 1) ++validas_;
      else if (!cero_) ++ilegibles_;
      cero_ = false;
    }
    return estado_[n] == 1 ? reinterpret_cast<const unsigned char*>(cache_[n].constData()) : nullptr;
  }

private:
  void prepararClaves(const QByteArray& claveMotor) {
    if (claveMotor.size() == 67 && claveMotor.startsWith("x'") && claveMotor.endsWith('\''))
      clave_ = QByteArray::fromHex(claveMotor.mid(2, 64));
    const QByteArray sal = datos_.left(kSal);
    if (sal.size() == kSal && clave_.size() == 32) {
      QByteArray salHmac = sal;
      for (char& c : salHmac) c = char(c ^ kMascaraSal);
      claveHmac_.resize(32);
      PKCS5_PBKDF2_HMAC_SHA1(clave_.constData(), 32, reinterpret_cast<const unsigned char*>(salHmac.constData()),
                             kSal, kIterHmac, 32, reinterpret_cast<unsigned char*>(claveHmac_.data()));
    }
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

  // With the salt itself damaged no page checks out; pages are then taken on the strength of
  // their structure alone.
  void decidirVerificacion() {
    if (claveHmac_.isEmpty()) {
      verificar_ = false;
      return;
    }
    for (int n = 1; n <= paginas_; ++n)
      if (hmacValido(quint32(n), bruto(quint32(n)))) return;
    verificar_ = false;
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
    salida = QByteArray(tamano_, '\0');
    auto* s = reinterpret_cast<unsigned char*>(salida.data());
    if (!cifrado_) {
      std::memcpy(s, p, size_t(tamano_));
    } else {
      if (clave_.size() != 32) return false;
      if (verificar_ && !hmacValido(n, pagina)) return false;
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

  // A b-tree page whose header and cell pointers fit inside it.
  bool estructuraValida(quint32 n, const unsigned char* s) const {
    const int h = n == 1 ? 100 : 0;
    const int tipo = s[h];
    // Overflow and freelist pages have no header of their own; they are checked where they are used.
    if (tipo != 2 && tipo != 5 && tipo != 10 && tipo != 13) return n != 1 && verificar_;
    const int cab = (tipo == 2 || tipo == 5) ? 12 : 8;
    const quint32 celdas = be16(s + h + 3);
    if (h + cab + 2 * qint64(celdas) > util()) return false;
    for (quint32 i = 0; i < celdas; ++i) {
      const quint32 off = be16(s + h + cab + 2 * i);
      if (off < quint32(h + cab) || off >= quint32(util())) return false;
    }
    return true;
  }

  QFile archivo_;
  qint64 largo_ = 0;
  QByteArray datos_;  // the first bytes: salt or plain header
  bool cifrado_ = false;
  bool verificar_ = true;
  bool cero_ = false;
  int tamano_ = kPagina;
  int reserva_ = 0;
  int paginas_ = 0;
  int validas_ = 0;
  int ilegibles_ = 0;
  QByteArray clave_, claveHmac_;
  QVector<char> estado_;  // 0 not read yet, 1 good, 2 unreadable
  QVector<QByteArray> cache_;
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

// Columns a CREATE TABLE text defines (0 when it does not compile on its own).
int columnasDeSql(const QString& sql) {
  sqlite3* db = nullptr;
  int n = 0;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      QByteArray nombre(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
      st = nullptr;
      const QByteArray consulta = "PRAGMA table_info(\"" + nombre.replace('"', "\"\"") + "\")";
      if (sqlite3_prepare_v2(db, consulta.constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) ++n;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

struct Celda {
  qint64 rowid = 0;
  QByteArray carga;
};

class Arbol {
public:
  explicit Arbol(Archivo& a) : a_(a), dueno_(a.paginas() + 1, -1) {}

  // Walks a table tree from its root; its leaves' pages in key order. False when some page of
  // it could not be read or was claimed twice.
  bool recorrer(quint32 raiz, int dueno, QVector<quint32>& hojas) {
    bool completo = true;
    QVector<quint32> pila{raiz};
    while (!pila.isEmpty()) {
      const quint32 n = pila.takeLast();
      if (n < 1 || n > quint32(a_.paginas()) || dueno_[n] != -1) {
        if (n > quint32(a_.paginas())) ++ausentes_;  // cut off the end of the file
        completo = false;
        continue;
      }
      dueno_[n] = dueno;
      const unsigned char* s = a_.pagina(n);
      if (!s) {
        completo = false;
        continue;
      }
      const int h = n == 1 ? 100 : 0;
      if (s[h] == 13) {
        hojas << n;
      } else if (s[h] == 5) {
        const quint32 celdas = be16(s + h + 3);
        pila << be32(s + h + 8);  // right-most child, visited last
        for (quint32 i = celdas; i-- > 0;) pila << be32(s + be16(s + h + 12 + 2 * i));
      } else {
        completo = false;
      }
    }
    return completo;
  }

  bool libre(quint32 n) const { return dueno_[n] == -1; }
  int ausentes() const { return ausentes_; }
  void tomar(quint32 n, int dueno) { dueno_[n] = dueno; }

  // The cells of a table leaf; a cell whose overflow chain breaks is left out.
  QVector<Celda> celdas(quint32 n, int* perdidas) {
    QVector<Celda> r;
    const unsigned char* s = a_.pagina(n);
    if (!s) return r;
    const int h = n == 1 ? 100 : 0;
    const int u = a_.util();
    const unsigned char* fin = s + u;
    const quint32 cuantas = be16(s + h + 3);
    for (quint32 i = 0; i < cuantas; ++i) {
      const unsigned char* c = s + be16(s + h + 8 + 2 * i);
      quint64 largo = 0, rowid = 0;
      int k = varint(c, fin, &largo);
      if (!k) { ++*perdidas; continue; }
      c += k;
      k = varint(c, fin, &rowid);
      if (!k) { ++*perdidas; continue; }
      c += k;
      if (largo > quint64(a_.paginas()) * quint64(u)) { ++*perdidas; continue; }
      const qint64 x = u - 35;
      qint64 local = qint64(largo);
      if (qint64(largo) > x) {
        const qint64 m = qint64(u - 12) * 32 / 255 - 23;
        const qint64 kk = m + (qint64(largo) - m) % (u - 4);
        local = kk <= x ? kk : m;
      }
      if (local > fin - c) { ++*perdidas; continue; }
      QByteArray carga(reinterpret_cast<const char*>(c), qsizetype(local));
      bool ok = true;
      if (qint64(largo) > local) {
        if (local + 4 > fin - c) { ++*perdidas; continue; }
        quint32 sig = be32(c + local);
        int vueltas = 0;
        while (ok && carga.size() < qint64(largo)) {
          const unsigned char* o = (++vueltas <= a_.paginas()) ? a_.pagina(sig) : nullptr;
          if (!o) {
            ok = false;
            break;
          }
          const qint64 falta = qint64(largo) - carga.size();
          carga.append(reinterpret_cast<const char*>(o + 4), qsizetype(std::min<qint64>(falta, u - 4)));
          sig = be32(o);
        }
      }
      if (!ok) { ++*perdidas; continue; }
      r.push_back({qint64(rowid), carga});
    }
    return r;
  }

private:
  Archivo& a_;
  QVector<int> dueno_;
  int ausentes_ = 0;
};

}  // namespace

LecturaPaginas leerPaginas(const QString& ruta, const QByteArray& claveMotor, const QVector<TablaEsperada>& esperadas) {
  LecturaPaginas r;
  Archivo a(ruta, claveMotor);
  r.paginas = a.paginas();
  if (r.paginas == 0) return r;
  Arbol arbol(a);
  int perdidas = 0;

  // The schema: rows of the tree rooted at page 1 (type, name, tbl_name, rootpage, sql).
  QVector<quint32> raices;  // 0: not known
  QVector<quint32> hojasEsquema;
  r.esquemaLeido = a.pagina(1) && arbol.recorrer(1, -2, hojasEsquema);
  if (r.esquemaLeido) {
    for (quint32 h : hojasEsquema) {
      for (const Celda& c : arbol.celdas(h, &perdidas)) {
        QVector<QVariant> v;
        if (!decodificar(c.carga, v) || v.size() < 5) {
          r.esquemaLeido = false;
          continue;
        }
        const QString tipo = v[0].toString(), nombre = v[1].toString();
        if (tipo == QLatin1String("index") && !v[4].isNull()) r.indices << v[4].toString();
        if (tipo != QLatin1String("table") || nombre.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) continue;
        TablaLeida t;
        t.nombre = nombre;
        t.sql = v[4].toString();
        t.columnas = columnasDeSql(t.sql);
        r.tablas << t;
        raices << quint32(v[3].toLongLong());
      }
    }
  }
  if (!r.esquemaLeido) {
    r.tablas.clear();
    r.indices.clear();
    raices.clear();
    for (const TablaEsperada& e : esperadas) {
      TablaLeida t;
      t.nombre = e.nombre;
      t.columnas = e.columnas;
      t.completa = false;
      r.tablas << t;
      raices << 0;
    }
  }

  // Rows by row id, table by table: first what each tree reaches, then orphan leaves.
  QVector<QMap<qint64, QByteArray>> porTabla(r.tablas.size());
  for (int i = 0; i < r.tablas.size(); ++i) {
    if (!raices[i]) continue;
    QVector<quint32> hojas;
    r.tablas[i].completa = arbol.recorrer(raices[i], i, hojas);
    for (quint32 h : hojas)
      for (const Celda& c : arbol.celdas(h, &perdidas)) porTabla[i].insert(c.rowid, c.carga);
  }
  for (int n = 1; n <= a.paginas(); ++n) {
    if (!arbol.libre(quint32(n))) continue;
    const unsigned char* s = a.pagina(quint32(n));
    if (!s || s[n == 1 ? 100 : 0] != 13) continue;
    const QVector<Celda> cs = arbol.celdas(quint32(n), &perdidas);
    if (cs.isEmpty()) continue;
    // A leaf's shape: the number of values in its records.
    QVector<QVariant> v;
    if (!decodificar(cs.first().carga, v)) {
      perdidas += cs.size();
      continue;
    }
    int candidata = -1, candidatas = 0;
    for (int i = 0; i < r.tablas.size(); ++i) {
      if (r.tablas[i].completa || (r.tablas[i].columnas && r.tablas[i].columnas != v.size())) continue;
      candidata = i;
      ++candidatas;
    }
    // No candidate: a leaf left over outside every table (its rows were never part of one).
    if (candidatas != 1) {
      if (candidatas > 1) r.filasSinTabla += cs.size();
      continue;
    }
    arbol.tomar(quint32(n), candidata);
    for (const Celda& c : cs)
      if (!porTabla[candidata].contains(c.rowid)) porTabla[candidata].insert(c.rowid, c.carga);
  }

  for (int i = 0; i < r.tablas.size(); ++i) {
    TablaLeida& t = r.tablas[i];
    for (auto it = porTabla[i].cbegin(); it != porTabla[i].cend(); ++it) {
      QVector<QVariant> v;
      if (!decodificar(it.value(), v) || (t.columnas && v.size() > t.columnas)) {
        ++perdidas;
        continue;
      }
      if (t.columnas) v.resize(t.columnas);
      t.rowids << it.key();
      t.filas << v;
    }
  }
  r.celdasRotas = perdidas;
  r.paginasValidas = a.validas();
  r.paginasIlegibles = a.ilegibles() + arbol.ausentes();
  return r;
}

}  // namespace plat::db
