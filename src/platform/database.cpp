#include "platform/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QTime>
#include <sodium.h>
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <utility>

namespace plat::db {

namespace {

// Long enough for a short write of another operation to finish, short enough that a file held
// by someone else fails clearly instead of freezing the program.
constexpr int kEsperaBloqueoMs = 2000;

// Key derivation: fixed numbers (not the library's current defaults), since the same password
// must give the same key forever.
constexpr unsigned char kSal[16] = {0x7a, 0x65, 0x76, 0x2d, 0x64, 0x61, 0x74, 0x6f,
                                    0x73, 0x2d, 0x63, 0x6c, 0x61, 0x76, 0x65, 0x31};
constexpr unsigned long long kOpsDerivacion = 2;
constexpr size_t kMemDerivacion = 64u * 1024u * 1024u;

// Cipher settings written out so that a later SQLCipher reads the files the same way. The raw
// key skips SQLCipher's own PBKDF2; the HMAC key still comes from it with 2 rounds. Settings a
// version does not know are ignored by it (3.x has SHA1 fixed).
const char* const kAjustesCifrado =
    "PRAGMA cipher_page_size = 4096;"
    "PRAGMA kdf_iter = 64000;"
    "PRAGMA fast_kdf_iter = 2;"
    "PRAGMA cipher_use_hmac = ON;"
    "PRAGMA cipher_hmac_pgno = le;"
    "PRAGMA cipher_hmac_salt_mask = \"x'3a'\";"
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;"
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;"
    "PRAGMA cipher_plaintext_header_size = 0;";

QString texto(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

void fijar(Error* e, int codigo, const QString& mensaje, const QString& sentencia) {
  if (e) *e = Error{codigo, mensaje, sentencia};
}

void fijarMotor(Error* e, sqlite3* db, const QString& sentencia) {
  if (!db) {
    fijar(e, SQLITE_MISUSE, QStringLiteral("la base de datos no está abierta"), sentencia);
    return;
  }
  fijar(e, sqlite3_extended_errcode(db), texto(sqlite3_errmsg(db)), sentencia);
}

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

bool esAscii(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Letter case ignored, Spanish letters included (á = Á, ñ = Ñ; á and a stay different).
int compararEs(void*, int n1, const void* p1, int n2, const void* p2) {
  const char* a = static_cast<const char*>(p1);
  const char* b = static_cast<const char*>(p2);
  if (esAscii(a, n1) && esAscii(b, n2)) {
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
      int x = static_cast<unsigned char>(a[i]);
      int y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return x < y ? -1 : 1;
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
  }
  const int r = QString::compare(QString::fromUtf8(a, n1), QString::fromUtf8(b, n2), Qt::CaseInsensitive);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

class Sentencia {
public:
  Sentencia() = default;
  Sentencia(const Sentencia&) = delete;
  Sentencia& operator=(const Sentencia&) = delete;
  ~Sentencia() { sqlite3_finalize(st_); }

  bool preparar(sqlite3* db, const QString& sql, Error* e) {
    sql_ = sql;
    if (!db) {
      fijarMotor(e, db, sql);
      return false;
    }
    const QByteArray u = sql.toUtf8();
    const char* resto = nullptr;
    if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()) + 1, &st_, &resto) != SQLITE_OK) {
      fijarMotor(e, db, sql);
      return false;
    }
    if (!st_) {
      fijar(e, SQLITE_MISUSE, QStringLiteral("sentencia vacía"), sql);
      return false;
    }
    if (resto && !QByteArray(resto).trimmed().isEmpty()) {
      fijar(e, SQLITE_MISUSE, QStringLiteral("se admite una sola sentencia"), sql);
      return false;
    }
    return true;
  }
  bool enlazar(const QVariantList& valores, Error* e);
  sqlite3_stmt* get() const { return st_; }
  const QString& sql() const { return sql_; }

private:
  sqlite3_stmt* st_ = nullptr;
  QString sql_;
};

int enlazarValor(sqlite3_stmt* st, int i, const QVariant& v) {
  if (v.isNull()) return sqlite3_bind_null(st, i);
  auto enlazarTexto = [&](const QString& s) {
    const QByteArray u = s.toUtf8();
    return sqlite3_bind_text(st, i, u.isEmpty() ? "" : u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  };
  switch (v.typeId()) {
    case QMetaType::Bool:
      return sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return sqlite3_bind_blob(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      return t.isValid() ? enlazarTexto(textoFecha(t)) : sqlite3_bind_null(st, i);
    }
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      return d.isValid() ? enlazarTexto(textoFecha(QDateTime(d, QTime(0, 0)))) : sqlite3_bind_null(st, i);
    }
    case QMetaType::QTime: {
      // A time alone is a date column's time on the zero day, as the program always stored it.
      const QTime t = v.toTime();
      return t.isValid() ? enlazarTexto(QStringLiteral("1899-12-30 ") + t.toString(QStringLiteral("HH:mm:ss")))
                         : sqlite3_bind_null(st, i);
    }
    default:
      return enlazarTexto(v.toString());
  }
}

bool Sentencia::enlazar(const QVariantList& valores, Error* e) {
  const int esperados = sqlite3_bind_parameter_count(st_);
  if (esperados != valores.size()) {
    fijar(e, SQLITE_RANGE,
          QStringLiteral("se esperaban %1 valores y se dieron %2").arg(esperados).arg(valores.size()), sql_);
    return false;
  }
  for (int i = 0; i < valores.size(); ++i) {
    if (enlazarValor(st_, i + 1, valores[i]) != SQLITE_OK) {
      fijarMotor(e, sqlite3_db_handle(st_), sql_);
      return false;
    }
  }
  return true;
}

QVariant leerColumna(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, c));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(st, c)));
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
      return QVariant(QByteArray(p, sqlite3_column_bytes(st, c)));
    }
    default:
      return QVariant();
  }
}

bool exec(sqlite3* db, const char* sql, Error* e) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  fijarMotor(e, db, QString::fromUtf8(sql));
  return false;
}

bool exec(sqlite3* db, const QString& sql, Error* e) { return exec(db, sql.toUtf8().constData(), e); }

// Copies a result's column names and rows. With rowids, column 0 is the row id and is kept
// apart from the row. Returns the engine's last step code (SQLITE_DONE when all were read).
int leerFilas(sqlite3_stmt* st, QStringList& nombres, QVector<QVector<QVariant>>& filas, QVector<qint64>* rowids) {
  const int primera = rowids ? 1 : 0;
  const int n = sqlite3_column_count(st);
  for (int c = primera; c < n; ++c) nombres << texto(sqlite3_column_name(st, c));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (rowids) rowids->push_back(sqlite3_column_int64(st, 0));
    QVector<QVariant> fila(n - primera);
    for (int c = primera; c < n; ++c) fila[c - primera] = leerColumna(st, c);
    filas.push_back(std::move(fila));
  }
  return rc;
}

// Opens a connection with the key, the collation and the durability settings. Locking stays
// normal unless exclusivo; the caller takes the lock.
sqlite3* conectar(const QString& ruta, const QString& clave, int flags, bool exclusivo, Error* e,
                  int esperaBloqueoMs = kEsperaBloqueoMs) {
  sqlite3* db = nullptr;
  const QString paso = QStringLiteral("abrir ") + ruta;
  if (sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db, flags, nullptr) != SQLITE_OK) {
    fijarMotor(e, db, paso);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, esperaBloqueoMs);
  if (!clave.isEmpty()) {
    const QByteArray llave = claveCruda(clave);
    if (llave.isEmpty()) {
      fijar(e, SQLITE_NOMEM, QStringLiteral("no se pudo derivar la clave"), paso);
      sqlite3_close(db);
      return nullptr;
    }
    if (sqlite3_key(db, llave.constData(), static_cast<int>(llave.size())) != SQLITE_OK) {
      fijarMotor(e, db, paso);
      sqlite3_close(db);
      return nullptr;
    }
    if (!exec(db, kAjustesCifrado, e)) {
      sqlite3_close(db);
      return nullptr;
    }
  }
  if (sqlite3_create_collation_v2(db, "ES", SQLITE_UTF8, nullptr, compararEs, nullptr) != SQLITE_OK) {
    fijarMotor(e, db, paso);
    sqlite3_close(db);
    return nullptr;
  }
  if (!exec(db, exclusivo ? "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL;" : "PRAGMA synchronous = FULL;", e)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Takes the exclusive lock for the connection's life and proves the key by reading the schema.
bool tomarArchivo(sqlite3* db, Error* e) {
  if (!exec(db, "BEGIN EXCLUSIVE", e)) return false;
  if (!exec(db, "SELECT count(*) FROM sqlite_master", e) || !exec(db, "COMMIT", e)) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

Error noEncontrado(const QString& ruta) {
  return Error{kArchivoNoEncontrado, QStringLiteral("no se encontró el archivo ") + ruta,
               QStringLiteral("abrir ") + ruta};
}

bool existeArchivo(const QString& ruta) {
  const QFileInfo fi(ruta);
  return fi.exists() && !fi.isDir();
}

QString definicionColumna(const Campo& c) {
  const QString n = Database::citar(c.nombre);
  const QString noVacio = c.permiteVacio ? QString() : QStringLiteral(" CHECK(%1 <> '')").arg(n);
  switch (c.tipo) {
    case Tipo::Texto: {
      QString d = n + QStringLiteral(" TEXT COLLATE ES");
      if (c.tamano > 0) d += QStringLiteral(" CHECK(length(%1) <= %2)").arg(n).arg(c.tamano);
      return d + noVacio;
    }
    case Tipo::Memo:
      return n + QStringLiteral(" TEXT COLLATE ES") + noVacio;
    case Tipo::Fecha:
      // Fixed-form digits: plain byte order is date order, and keeps the index fast.
      return n + QStringLiteral(" TEXT");
    case Tipo::Entero:
      // Checks see the value before the column converts it ('12' is still text), while
      // comparisons with the column convert: so CAST equality rather than typeof().
      return n + QStringLiteral(" INTEGER CHECK(%1 IS NULL OR (CAST(%1 AS INTEGER) = %1 AND %1 BETWEEN -32768 AND 32767))").arg(n);
    case Tipo::Simple:
      return n + QStringLiteral(" REAL CHECK(%1 IS NULL OR CAST(%1 AS REAL) = %1)").arg(n);
    case Tipo::Booleano:
      return n + QStringLiteral(" INTEGER CHECK(%1 IS NULL OR %1 IN (0, 1))").arg(n);
  }
  return n;
}

void sincronizarCarpeta(const QString& ruta) {
  const int fd = ::open(QFile::encodeName(QFileInfo(ruta).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

QStringList columnasDe(sqlite3* db, const QString& tabla, Error* e) {
  Sentencia st;
  if (!st.preparar(db, QStringLiteral("PRAGMA table_info(%1)").arg(Database::citar(tabla)), e)) return {};
  QStringList nombres;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
    nombres << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
  if (rc != SQLITE_DONE) {
    fijarMotor(e, db, st.sql());
    return {};
  }
  if (nombres.isEmpty()) fijar(e, SQLITE_ERROR, QStringLiteral("no existe la tabla: ") + tabla, st.sql());
  return nombres;
}

bool esDano(int rc) {
  const int primario = rc & 0xff;
  return primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB || primario == SQLITE_IOERR ||
         primario == SQLITE_NOMEM;  // SQLCipher reports a page it cannot decrypt in any of these
}

// Copies a table's readable rows with their row ids. Past a damaged stretch, reading goes on
// from the first row id whose page can be reached. Returns false only when writing fails.
bool copiarTabla(sqlite3* vieja, sqlite3* nueva, const QString& tabla, bool* perdidas, Error* e) {
  const QStringList cols = columnasDe(vieja, tabla, e);
  if (cols.isEmpty()) {
    *perdidas = true;
    return true;
  }
  QStringList citadas, marcas;
  for (const QString& c : cols) {
    citadas << Database::citar(c);
    marcas << QStringLiteral("?");
  }
  const QString t = Database::citar(tabla);
  Sentencia sel, ins, busca;
  if (!ins.preparar(nueva, QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (?, %3)")
                               .arg(t, citadas.join(QStringLiteral(", ")), marcas.join(QStringLiteral(", "))), e))
    return false;
  if (!sel.preparar(vieja, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ? ORDER BY rowid")
                               .arg(citadas.join(QStringLiteral(", ")), t), e) ||
      !busca.preparar(vieja, QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1").arg(t), e)) {
    *perdidas = true;
    return true;
  }
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // Whether a seek to row id r reaches readable pages.
  auto alcanzable = [&](qint64 r, bool* fin) {
    sqlite3_reset(busca.get());
    sqlite3_bind_int64(busca.get(), 1, r);
    const int rc = sqlite3_step(busca.get());
    *fin = rc == SQLITE_DONE;
    sqlite3_reset(busca.get());
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  };
  qint64 desde = kMin;
  for (;;) {
    sqlite3_reset(sel.get());
    sqlite3_bind_int64(sel.get(), 1, desde);
    int rc;
    bool alguna = false;
    qint64 ultima = desde;
    while ((rc = sqlite3_step(sel.get())) == SQLITE_ROW) {
      for (int c = 0; c <= cols.size(); ++c) sqlite3_bind_value(ins.get(), c + 1, sqlite3_column_value(sel.get(), c));
      if (sqlite3_step(ins.get()) != SQLITE_DONE) {
        fijarMotor(e, nueva, ins.sql());
        return false;
      }
      sqlite3_reset(ins.get());
      ultima = sqlite3_column_int64(sel.get(), 0);
      alguna = true;
    }
    sqlite3_reset(sel.get());
    if (rc == SQLITE_DONE) return true;
    *perdidas = true;
    if (!esDano(rc)) return true;
    if (alguna && ultima == kMax) return true;
    const qint64 base = alguna ? ultima + 1 : desde;
    // Doubling steps find a readable row id past the damage; halving finds the first one.
    qint64 malo = 0, bueno = -1;
    bool fin = false;
    for (qint64 paso = 1; paso > 0 && base <= kMax - paso; paso *= 2) {
      if (alcanzable(base + paso, &fin)) {
        bueno = paso;
        break;
      }
      malo = paso;
    }
    if (bueno < 0) return true;
    while (bueno - malo > 1) {
      const qint64 medio = malo + (bueno - malo) / 2;
      bool f = false;
      if (alcanzable(base + medio, &f)) bueno = medio;
      else malo = medio;
    }
    alcanzable(base + bueno, &fin);
    if (fin) return true;
    desde = base + bueno;
  }
}

bool reconstruir(const QString& ruta, const QString& clave, Error* e) {
  const QString temporal = ruta + QStringLiteral(".reparando");
  QFile::remove(temporal);
  sqlite3* vieja = conectar(ruta, clave, SQLITE_OPEN_READWRITE, false, e);
  if (!vieja) return false;
  sqlite3* nueva = conectar(temporal, clave, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, e);
  auto fallar = [&]() {
    if (nueva) sqlite3_close(nueva);
    sqlite3_close(vieja);
    QFile::remove(temporal);
    QFile::remove(temporal + QStringLiteral("-journal"));
    return false;
  };
  if (!nueva) return fallar();

  struct Objeto {
    QString tipo, nombre, sql;
  };
  QVector<Objeto> objetos;
  {
    Sentencia st;
    if (!st.preparar(vieja, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                           "AND name NOT LIKE 'sqlite_%' ORDER BY rowid"), e))
      return fallar();
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
      objetos.push_back({texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))),
                         texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1))),
                         texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2)))});
    if (rc != SQLITE_DONE) {
      fijarMotor(e, vieja, st.sql());
      return fallar();
    }
  }
  // Rows already stored are copied as they are, even if a rule came later.
  if (!exec(nueva, "PRAGMA ignore_check_constraints = ON", e) || !exec(nueva, "BEGIN EXCLUSIVE", e))
    return fallar();
  bool perdidas = false;
  for (const Objeto& o : objetos) {
    if (o.tipo != QLatin1String("table")) continue;
    if (!exec(nueva, o.sql, e)) return fallar();
    if (!copiarTabla(vieja, nueva, o.nombre, &perdidas, e)) return fallar();
  }
  for (const Objeto& o : objetos) {
    if (o.tipo == QLatin1String("table")) continue;
    if (!exec(nueva, o.sql, e)) return fallar();
  }
  if (!exec(nueva, "COMMIT", e)) return fallar();
  if (sqlite3_close(nueva) != SQLITE_OK) {
    fijar(e, SQLITE_ERROR, QStringLiteral("no se pudo cerrar el archivo reparado"), temporal);
    nueva = nullptr;
    return fallar();
  }
  nueva = nullptr;
  sqlite3_close(vieja);
  if (perdidas) qWarning("Reparación de %s: filas ilegibles omitidas", qUtf8Printable(ruta));
  const QString copia = ruta + QStringLiteral(".bak");
  QFile::remove(copia);
  if (!QFile::copy(ruta, copia)) {
    fijar(e, SQLITE_CANTOPEN, QStringLiteral("no se pudo guardar la copia del archivo dañado"), copia);
    QFile::remove(temporal);
    return false;
  }
  if (std::rename(QFile::encodeName(temporal).constData(), QFile::encodeName(ruta).constData()) != 0) {
    fijar(e, SQLITE_CANTOPEN, QStringLiteral("no se pudo reemplazar el archivo"), ruta);
    QFile::remove(temporal);
    return false;
  }
  sincronizarCarpeta(ruta);
  return true;
}

}  // namespace

QString textoFecha(const QDateTime& t) {
  if (!t.isValid()) return QString();
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime fechaDeTexto(const QString& s) {
  const QString t = s.trimmed();
  QDateTime r = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!r.isValid()) {
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) r = QDateTime(d, QTime(0, 0));
  }
  return r;
}

bool prepararClave(const QString& clave) { return clave.isEmpty() || !claveCruda(clave).isEmpty(); }

QVariant Recordset::valor(int columna) const {
  if (pos_ < 0 || pos_ >= filas_.size()) return {};
  const auto& fila = filas_[pos_];
  if (columna < 0 || columna >= fila.size()) return {};
  return fila[columna];
}

QVariant Recordset::valor(const QString& columna) const {
  for (int i = 0; i < nombres_.size(); ++i)
    if (nombres_[i].compare(columna, Qt::CaseInsensitive) == 0) return valor(i);
  return {};
}

Database::Database() = default;

Database::~Database() { cerrar(); }

Database::Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)), ruta_(std::move(o.ruta_)) {}

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    cerrar();
    db_ = std::exchange(o.db_, nullptr);
    ruta_ = std::move(o.ruta_);
  }
  return *this;
}

void Database::cerrar() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

QString Database::citar(const QString& identificador) {
  QString r = identificador;
  r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + r + QLatin1Char('"');
}

bool Error::ocupado() const {
  const int primario = codigo & 0xff;
  return primario == SQLITE_BUSY || primario == SQLITE_LOCKED;
}

std::optional<Database> Database::abrir(const QString& ruta, const QString& clave, Error* error, int esperaBloqueoMs) {
  if (!existeArchivo(ruta)) {
    if (error) *error = noEncontrado(ruta);
    return std::nullopt;
  }
  sqlite3* db = conectar(ruta, clave, SQLITE_OPEN_READWRITE, true, error,
                         esperaBloqueoMs < 0 ? kEsperaBloqueoMs : esperaBloqueoMs);
  if (!db) {
    // Vanished between the check and the open.
    if (!existeArchivo(ruta) && error) *error = noEncontrado(ruta);
    return std::nullopt;
  }
  if (!tomarArchivo(db, error)) {
    sqlite3_close(db);
    return std::nullopt;
  }
  Database d;
  d.db_ = db;
  d.ruta_ = ruta;
  return d;
}

std::optional<Database> Database::crear(const QString& ruta, const QString& clave, const QVector<Tabla>& tablas,
                                        Error* error) {
  if (QFileInfo::exists(ruta)) {
    fijar(error, kArchivoExistente, QStringLiteral("el archivo ya existe: ") + ruta, QStringLiteral("crear ") + ruta);
    return std::nullopt;
  }
  sqlite3* db = conectar(ruta, clave, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, error);
  auto fallar = [&]() -> std::optional<Database> {
    sqlite3_close(db);
    QFile::remove(ruta);
    QFile::remove(ruta + QStringLiteral("-journal"));
    return std::nullopt;
  };
  if (!db) return fallar();
  if (!exec(db, "BEGIN EXCLUSIVE", error)) return fallar();
  for (const Tabla& t : tablas) {
    QStringList defs;
    for (const Campo& c : t.campos) defs << definicionColumna(c);
    const QString sql = QStringLiteral("CREATE TABLE %1 (%2)").arg(citar(t.nombre), defs.join(QStringLiteral(", ")));
    if (!exec(db, sql, error)) return fallar();
    bool conFecha = false;
    for (const Campo& c : t.campos) conFecha = conFecha || c.nombre.compare(QLatin1String("Fecha"), Qt::CaseInsensitive) == 0;
    if (conFecha && t.nombre.compare(QLatin1String("Historia"), Qt::CaseInsensitive) == 0) {
      // The history screens read the newest rows of a time range.
      const QString idx = QStringLiteral("CREATE INDEX %1 ON %2 (\"Fecha\")").arg(citar(t.nombre + QStringLiteral("_Fecha")), citar(t.nombre));
      if (!exec(db, idx, error)) return fallar();
    }
  }
  if (!exec(db, "COMMIT", error)) return fallar();
  Database d;
  d.db_ = db;
  d.ruta_ = ruta;
  return d;
}

bool Database::reparar(const QString& ruta, const QString& clave, Error* error) {
  bool danado = false;
  {
    auto db = abrir(ruta, clave, error);
    if (!db) return false;
    Error e;
    Sentencia st;
    int rc = SQLITE_CORRUPT;
    if (st.preparar(db->db_, QStringLiteral("PRAGMA quick_check"), &e)) {
      rc = sqlite3_step(st.get());
      if (rc == SQLITE_ROW)
        danado = texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))) != QLatin1String("ok");
      else
        fijarMotor(&e, db->db_, st.sql());
    } else {
      rc = e.codigo;
    }
    if (rc != SQLITE_ROW) {
      if (!esDano(rc)) {
        if (error) *error = e;
        return false;
      }
      danado = true;
    }
  }
  if (!danado) return true;
  return reconstruir(ruta, clave, error);
}

bool Database::ejecutar(const QString& sql, const QVariantList& valores, Error* error) {
  Sentencia st;
  if (!st.preparar(db_, sql, error) || !st.enlazar(valores, error)) return false;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    fijarMotor(error, db_, sql);
    return false;
  }
  return true;
}

std::optional<Recordset> Database::consultar(const QString& sql, const QVariantList& valores, Error* error) {
  Sentencia st;
  if (!st.preparar(db_, sql, error) || !st.enlazar(valores, error)) return std::nullopt;
  Recordset rs;
  if (leerFilas(st.get(), rs.nombres_, rs.filas_, nullptr) != SQLITE_DONE) {
    fijarMotor(error, db_, sql);
    return std::nullopt;
  }
  return rs;
}

std::optional<Recordset> Database::abrirTabla(const QString& tabla, Error* error) {
  Sentencia st;
  if (!st.preparar(db_, QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(citar(tabla)), error))
    return std::nullopt;
  Recordset rs;
  rs.tabla_ = tabla;
  if (leerFilas(st.get(), rs.nombres_, rs.filas_, &rs.rowids_) != SQLITE_DONE) {
    fijarMotor(error, db_, st.sql());
    return std::nullopt;
  }
  return rs;
}

bool Database::agregar(const QString& tabla, const QVector<std::pair<int, QVariant>>& valores, Error* error) {
  const QStringList cols = columnasDe(db_, tabla, error);
  if (cols.isEmpty()) return false;
  QMap<int, QVariant> porColumna;
  for (const auto& [pos, v] : valores) {
    if (pos < 0 || pos >= cols.size()) {
      fijar(error, SQLITE_RANGE, QStringLiteral("no existe la columna %1 en %2").arg(pos).arg(tabla),
            QStringLiteral("agregar en ") + tabla);
      return false;
    }
    porColumna[pos] = v;
  }
  QString sql;
  QVariantList ligados;
  if (porColumna.isEmpty()) {
    sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(citar(tabla));
  } else {
    QStringList nombres, marcas;
    for (auto it = porColumna.cbegin(); it != porColumna.cend(); ++it) {
      nombres << citar(cols[it.key()]);
      marcas << QStringLiteral("?");
      ligados << it.value();
    }
    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(citar(tabla), nombres.join(QStringLiteral(", ")), marcas.join(QStringLiteral(", ")));
  }
  return ejecutar(sql, ligados, error);
}

bool Database::editar(Recordset& rs, const QVector<std::pair<QString, QVariant>>& valores, Error* error) {
  const QString paso = QStringLiteral("editar ") + rs.tabla_;
  if (rs.tabla_.isEmpty() || rs.pos_ < 0 || rs.pos_ >= rs.filas_.size() || rs.pos_ >= rs.rowids_.size()) {
    fijar(error, SQLITE_MISUSE, QStringLiteral("no hay fila actual de una tabla"), paso);
    return false;
  }
  if (valores.isEmpty()) return true;
  QStringList asignaciones;
  QVariantList ligados;
  for (const auto& [nombre, v] : valores) {
    bool existe = false;
    for (const QString& n : rs.nombres_) existe = existe || n.compare(nombre, Qt::CaseInsensitive) == 0;
    if (!existe) {
      fijar(error, SQLITE_ERROR, QStringLiteral("no existe la columna: ") + nombre, paso);
      return false;
    }
    asignaciones << citar(nombre) + QStringLiteral(" = ?");
    ligados << v;
  }
  const qint64 id = rs.rowids_[rs.pos_];
  ligados << QVariant(static_cast<qlonglong>(id));
  const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(citar(rs.tabla_), asignaciones.join(QStringLiteral(", ")));
  if (!ejecutar(sql, ligados, error)) return false;
  if (sqlite3_changes(db_) != 1) {
    fijar(error, SQLITE_NOTFOUND, QStringLiteral("la fila ya no existe"), sql);
    return false;
  }
  // The copy gets the values as stored (after the column's conversions).
  auto fila = consultar(QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(citar(rs.tabla_)),
                        {QVariant(static_cast<qlonglong>(id))}, error);
  if (!fila || fila->filas_.isEmpty()) return false;
  for (int c = 0; c < fila->nombres_.size(); ++c) {
    for (int i = 0; i < rs.nombres_.size(); ++i)
      if (rs.nombres_[i] == fila->nombres_[c] && i < rs.filas_[rs.pos_].size()) rs.filas_[rs.pos_][i] = fila->filas_[0][c];
  }
  return true;
}

QStringList Database::columnas(const QString& tabla, Error* error) { return columnasDe(db_, tabla, error); }

QStringList Database::tablas(Error* error) {
  auto rs = consultar(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                     "ORDER BY rowid"),
                      {}, error);
  QStringList r;
  if (!rs) return r;
  for (const auto& f : rs->filas()) r << f.value(0).toString();
  return r;
}

bool Database::comenzar(Error* error) { return ejecutar(QStringLiteral("BEGIN IMMEDIATE"), {}, error); }

bool Database::confirmar(Error* error) { return ejecutar(QStringLiteral("COMMIT"), {}, error); }

void Database::deshacer() {
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace plat::db
