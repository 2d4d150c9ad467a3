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

#include "platform/recuperacion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
// version does not know are ignored by it (3.x has SHA1 fixed). The shell statements of
// sentenciasClave() are these same lines.
const char* const kAjustesCifrado[] = {
    "PRAGMA cipher_page_size = 4096;",
    "PRAGMA kdf_iter = 64000;",
    "PRAGMA fast_kdf_iter = 2;",
    "PRAGMA cipher_use_hmac = ON;",
    "PRAGMA cipher_hmac_pgno = le;",
    "PRAGMA cipher_hmac_salt_mask = \"x'3a'\";",
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1;",
    "PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;",
    "PRAGMA cipher_plaintext_header_size = 0;",
};

QString texto(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

void fijar(Error* e, int codigo, const QString& mensaje, const QString& sentencia) {
  if (e) *e = Error{codigo, mensaje, sentencia, {}};
}

void fijarMotor(Error* e, sqlite3* db, const QString& sentencia) {
  if (e) *e = errorDelMotor(db, sentencia);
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
    for (const char* ajuste : kAjustesCifrado) {
      if (!exec(db, ajuste, e)) {
        sqlite3_close(db);
        return nullptr;
      }
    }
  }
  if (sqlite3_create_collation_v2(db, kColacionEs, SQLITE_UTF8, nullptr, compararEs, nullptr) != SQLITE_OK) {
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
               QStringLiteral("abrir ") + ruta, {}};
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
      QString d = n + QStringLiteral(" TEXT COLLATE NOCASE");
      if (c.tamano > 0) d += QStringLiteral(" CHECK(length(%1) <= %2)").arg(n).arg(c.tamano);
      return d + noVacio;
    }
    case Tipo::Memo:
      return n + QStringLiteral(" TEXT COLLATE NOCASE") + noVacio;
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

// Flushes a file, or with O_DIRECTORY a folder's entries, to the disk.
bool sincronizar(const QString& ruta, int banderas = 0) {
  const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | banderas);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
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

// The key text the engine is given for a password.
QByteArray claveMotor(const QString& clave) { return clave.isEmpty() ? QByteArray() : claveCruda(clave); }

// Tables (and the history index) of a new file, inside the caller's transaction.
bool crearTablas(sqlite3* db, const QVector<Tabla>& tablas, Error* e) {
  for (const Tabla& t : tablas) {
    QStringList defs;
    for (const Campo& c : t.campos) defs << definicionColumna(c);
    const QString sql = QStringLiteral("CREATE TABLE %1 (%2)").arg(Database::citar(t.nombre), defs.join(QStringLiteral(", ")));
    if (!exec(db, sql, e)) return false;
    bool conFecha = false;
    for (const Campo& c : t.campos) conFecha = conFecha || c.nombre.compare(QLatin1String("Fecha"), Qt::CaseInsensitive) == 0;
    if (conFecha && t.nombre.compare(QLatin1String("Historia"), Qt::CaseInsensitive) == 0) {
      // The history screens read the newest rows of a time range.
      const QString idx = QStringLiteral("CREATE INDEX %1 ON %2 (\"Fecha\")")
                              .arg(Database::citar(t.nombre + QStringLiteral("_Fecha")), Database::citar(t.nombre));
      if (!exec(db, idx, e)) return false;
    }
  }
  return true;
}

// Expected tables or columns the file lacks ("Tabla" or "Tabla.Columna").
QStringList faltantesDe(sqlite3* db, const QVector<Tabla>& esperadas) {
  QStringList r;
  for (const Tabla& t : esperadas) {
    Error e;
    const QStringList cols = columnasDe(db, t.nombre, &e);
    if (cols.isEmpty()) {
      r << t.nombre;
      continue;
    }
    for (const Campo& c : t.campos) {
      bool esta = false;
      for (const QString& n : cols) esta = esta || n.compare(c.nombre, Qt::CaseInsensitive) == 0;
      if (!esta) r << t.nombre + QLatin1Char('.') + c.nombre;
    }
  }
  return r;
}

// Keeps the original under a name of its own: "<ruta>.<yyyyMMdd-HHmmss>[-n].bak", never one
// that exists. A hard link when the file system has them (instant, nothing copied).
QString apartarOriginal(const QString& ruta, Error* e) {
  const QString sello = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QByteArray origen = QFile::encodeName(ruta);
  for (int n = 1; n < 1000; ++n) {
    const QString copia = ruta + QLatin1Char('.') + sello + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                          QStringLiteral(".bak");
    if (QFileInfo::exists(copia)) continue;
    if (::link(origen.constData(), QFile::encodeName(copia).constData()) == 0) return copia;
    if (errno == EEXIST) continue;
    if (QFile::copy(ruta, copia) && sincronizar(copia)) return copia;
    QFile::remove(copia);
    break;
  }
  fijar(e, SQLITE_CANTOPEN, QStringLiteral("no se pudo guardar una copia del archivo original"), ruta);
  return QString();
}

// Writes a new file at `temporal` with the tables and rows read, in row id order; tells what it
// lacks of `esperadas`.
bool escribirReconstruido(const QString& temporal, const QString& clave, const LecturaPaginas& l,
                          const QVector<Tabla>& esperadas, qint64* conservadas, QStringList* faltantes, Error* e) {
  sqlite3* nueva = conectar(temporal, clave, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, e);
  if (!nueva) return false;
  auto fallar = [&] {
    sqlite3_close(nueva);
    return false;
  };
  // Rows already stored are copied as they are, even if a rule came later.
  if (!exec(nueva, "PRAGMA ignore_check_constraints = ON", e) || !exec(nueva, "BEGIN EXCLUSIVE", e)) return fallar();
  if (!l.esquemaLeido && !crearTablas(nueva, esperadas, e)) return fallar();
  for (const TablaLeida& t : l.tablas) {
    if (l.esquemaLeido && !exec(nueva, t.sql, e)) return fallar();
    const QStringList cols = columnasDe(nueva, t.nombre, e);
    if (cols.isEmpty()) return fallar();
    QStringList citadas, marcas{QStringLiteral("?")};
    for (const QString& c : cols) {
      citadas << Database::citar(c);
      marcas << QStringLiteral("?");
    }
    Sentencia ins;
    if (!ins.preparar(nueva, QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (%3)")
                                 .arg(Database::citar(t.nombre), citadas.join(QStringLiteral(", ")),
                                      marcas.join(QStringLiteral(", "))), e))
      return fallar();
    for (int i = 0; i < t.filas.size(); ++i) {
      QVariantList valores{QVariant(static_cast<qlonglong>(t.rowids[i]))};
      for (int c = 0; c < cols.size(); ++c) valores << (c < t.filas[i].size() ? t.filas[i][c] : QVariant());
      sqlite3_reset(ins.get());
      if (!ins.enlazar(valores, e)) return fallar();
      if (sqlite3_step(ins.get()) != SQLITE_DONE) {
        fijarMotor(e, nueva, ins.sql());
        return fallar();
      }
      ++*conservadas;
    }
  }
  for (const QString& idx : l.indices)
    if (!exec(nueva, idx, e)) return fallar();
  if (!exec(nueva, "COMMIT", e)) return fallar();
  *faltantes = faltantesDe(nueva, esperadas);
  if (sqlite3_close(nueva) != SQLITE_OK) {
    fijar(e, SQLITE_ERROR, QStringLiteral("no se pudo cerrar el archivo reparado"), temporal);
    return false;
  }
  return true;
}

// Puts `temporal` in the place of `ruta`, the original kept aside first.
bool reemplazar(const QString& ruta, const QString& temporal, bool apartar, Reparacion& r) {
  if (apartar) {
    r.copia = apartarOriginal(ruta, &r.error);
    if (r.copia.isEmpty()) return false;
  }
  if (std::rename(QFile::encodeName(temporal).constData(), QFile::encodeName(ruta).constData()) != 0) {
    fijar(&r.error, SQLITE_CANTOPEN, QStringLiteral("no se pudo reemplazar el archivo"), ruta);
    return false;
  }
  sincronizar(QFileInfo(ruta).absolutePath(), O_DIRECTORY);
  return true;
}

// Rebuilds a damaged file from what a page-by-page read reaches. A file none of whose pages
// can be read with the key is left as it is: that is a wrong key or not one of our files.
void reconstruir(const QString& ruta, const QString& clave, const QVector<Tabla>& esperadas, Reparacion& r) {
  QVector<TablaEsperada> formas;
  for (const Tabla& t : esperadas) formas.push_back({t.nombre, static_cast<int>(t.campos.size())});
  const LecturaPaginas l = leerPaginas(ruta, claveMotor(clave), formas);
  if (!l.esquemaLeido && esperadas.isEmpty()) {
    // Without the list of tables nothing read could be put back: the file stays as it is.
    fijar(&r.error, SQLITE_CORRUPT, QStringLiteral("no se pudo leer la lista de tablas del archivo"), ruta);
    r.estado = Reparacion::Estado::Fallo;
    return;
  }
  r.paginasIlegibles = l.paginasIlegibles;
  r.filasSinTabla = l.filasSinTabla;
  if (l.paginasValidas == 0) {
    r.estado = Reparacion::Estado::Ilegible;
    return;
  }
  if (l.filasSinTabla > 0) {
    // Rows that can be read but not told which table they belong to: the file is kept as it
    // is rather than replaced by one without them.
    fijar(&r.error, SQLITE_CORRUPT,
          QStringLiteral("%1 filas legibles no se pudieron asignar a su tabla").arg(l.filasSinTabla), ruta);
    r.estado = Reparacion::Estado::Fallo;
    return;
  }
  r.completo = l.paginasIlegibles == 0 && l.celdasRotas == 0 && l.esquemaLeido;
  for (const TablaLeida& t : l.tablas) r.completo = r.completo && t.completa;
  const QString temporal = ruta + QStringLiteral(".reparando");
  qint64 conservadas = 0;
  QStringList faltantes;
  if (!escribirReconstruido(temporal, clave, l, esperadas, &conservadas, &faltantes, &r.error) ||
      !reemplazar(ruta, temporal, true, r)) {
    QFile::remove(temporal);
    QFile::remove(temporal + QStringLiteral("-journal"));
    r.estado = Reparacion::Estado::Fallo;
    return;
  }
  r.filasConservadas = conservadas;
  r.faltantes = faltantes;
  r.estado = Reparacion::Estado::Reparado;
}

}  // namespace

QString textoCodigo(int codigo) {
  switch (codigo) {
    case kArchivoNoEncontrado: return QStringLiteral("no se encontró el archivo");
    case kArchivoExistente: return QStringLiteral("el archivo ya existe");
    case SQLITE_CANTOPEN_ISDIR: return QStringLiteral("la ruta es una carpeta, no un archivo");
    case SQLITE_IOERR_NOMEM: return QStringLiteral("no hay memoria suficiente");
    default: break;
  }
  switch (codigo & 0xff) {
    case SQLITE_OK: return QString();
    case SQLITE_PERM: return QStringLiteral("no hay permiso para usar el archivo");
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT: return QStringLiteral("la operación se interrumpió");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("el archivo está en uso por otro programa");
    case SQLITE_NOMEM: return QStringLiteral("no hay memoria suficiente");
    case SQLITE_READONLY: return QStringLiteral("el archivo es de solo lectura");
    case SQLITE_IOERR: return QStringLiteral("falló la lectura o escritura en el disco");
    case SQLITE_CORRUPT: return QStringLiteral("el archivo de la base de datos está dañado");
    case SQLITE_NOTFOUND: return QStringLiteral("no se encontró lo pedido en la base de datos");
    case SQLITE_FULL: return QStringLiteral("el disco está lleno");
    case SQLITE_CANTOPEN: return QStringLiteral("no se pudo abrir el archivo");
    case SQLITE_PROTOCOL: return QStringLiteral("no se pudo tomar el archivo (bloqueo)");
    case SQLITE_SCHEMA: return QStringLiteral("la estructura de la base de datos cambió durante la operación");
    case SQLITE_TOOBIG: return QStringLiteral("el dato es demasiado grande");
    case SQLITE_CONSTRAINT: return QStringLiteral("un dato no cumple las reglas de la tabla");
    case SQLITE_MISMATCH: return QStringLiteral("un dato no es del tipo de su columna");
    case SQLITE_MISUSE:
    case SQLITE_RANGE: return QStringLiteral("uso incorrecto de la base de datos");
    case SQLITE_NOLFS: return QStringLiteral("el archivo es demasiado grande para este sistema");
    case SQLITE_AUTH: return QStringLiteral("acceso no autorizado");
    case SQLITE_FORMAT:
    case SQLITE_NOTADB: return QStringLiteral("el archivo no es una base de datos o su clave no es la de esta instalación");
    case SQLITE_ERROR: return QStringLiteral("la base de datos rechazó la sentencia");
    default: return QStringLiteral("error de la base de datos (código %1)").arg(codigo);
  }
}

Error errorDelMotor(sqlite3* db, const QString& sentencia) {
  if (!db) return Error{SQLITE_MISUSE, QStringLiteral("la base de datos no está abierta"), sentencia, {}};
  const int codigo = sqlite3_extended_errcode(db);
  return Error{codigo, textoCodigo(codigo), sentencia, texto(sqlite3_errmsg(db))};
}

QStringList sentenciasClave(const QString& clave) {
  if (clave.isEmpty()) return {};
  const QByteArray llave = claveCruda(clave);
  if (llave.isEmpty()) return {};
  QStringList r{QStringLiteral("PRAGMA key = \"%1\";").arg(QString::fromLatin1(llave))};
  for (const char* ajuste : kAjustesCifrado) r << QString::fromLatin1(ajuste);
  return r;
}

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

bool Error::claveNoSirve() const { return (codigo & 0xff) == SQLITE_NOTADB; }

std::optional<Database> Database::abrir(const QString& ruta, const QString& clave, Error* error, int esperaBloqueoMs) {
  if (!existeArchivo(ruta)) {
    // A folder in its place: it cannot be used, but nothing was deleted.
    if (QFileInfo::exists(ruta))
      fijar(error, SQLITE_CANTOPEN, QStringLiteral("en lugar del archivo hay una carpeta"), QStringLiteral("abrir ") + ruta);
    else if (error)
      *error = noEncontrado(ruta);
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
  if (!exec(db, "BEGIN EXCLUSIVE", error) || !crearTablas(db, tablas, error)) return fallar();
  if (!exec(db, "COMMIT", error)) return fallar();
  Database d;
  d.db_ = db;
  d.ruta_ = ruta;
  return d;
}

bool Database::reparar(const QString& ruta, const QString& clave, Error* error) {
  const Reparacion r = reparar(ruta, clave, {}, true);
  if (r.estado == Reparacion::Estado::Sano || r.estado == Reparacion::Estado::Reparado) return true;
  if (error) {
    *error = r.error;
    if (r.estado == Reparacion::Estado::Ilegible || r.estado == Reparacion::Estado::NoCifrado)
      *error = Error{SQLITE_NOTADB, QStringLiteral("ninguna página del archivo se puede leer con la clave"), ruta, QString()};
  }
  return false;
}

Reparacion Database::reparar(const QString& ruta, const QString& clave, const QVector<Tabla>& esperadas, bool completa) {
  Reparacion r;
  if (!existeArchivo(ruta)) {
    r.estado = Reparacion::Estado::Fallo;
    r.error = noEncontrado(ruta);
    return r;
  }
  // Left by a repair that was cut short: the original is still in its place.
  QFile::remove(ruta + QStringLiteral(".reparando"));
  QFile::remove(ruta + QStringLiteral(".reparando-journal"));

  if (QFileInfo(ruta).size() == 0 && !esperadas.isEmpty()) {
    // An empty file holds nothing: it is made again with its tables (the engine would take it
    // for a database without any).
    const QString temporal = ruta + QStringLiteral(".reparando");
    auto nueva = crear(temporal, clave, esperadas, &r.error);
    const bool creada = nueva.has_value();
    nueva.reset();
    if (!creada || !reemplazar(ruta, temporal, false, r)) {
      QFile::remove(temporal);
      r.estado = Reparacion::Estado::Fallo;
      return r;
    }
    r.estado = Reparacion::Estado::Recreado;
    return r;
  }

  bool danado = false;
  {
    Error e;
    auto db = abrir(ruta, clave, &e);
    if (!db) {
      if (!esDano(e.codigo)) {
        r.estado = Reparacion::Estado::Fallo;
        r.error = e;
        return r;
      }
      QFile f(ruta);
      if (!clave.isEmpty() && f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16)) {
        r.estado = Reparacion::Estado::NoCifrado;
        r.error = e;
        return r;
      }
      danado = true;
      r.error = e;
    } else if (completa) {
      Sentencia st;
      // Also compares every index with its table: a stale page written back passes the quick check.
      if (st.preparar(db->db_, QStringLiteral("PRAGMA integrity_check"), &e)) {
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
          danado = texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))) != QLatin1String("ok");
        else
          fijarMotor(&e, db->db_, st.sql());
        if (rc != SQLITE_ROW && !esDano(rc)) {
          r.estado = Reparacion::Estado::Fallo;
          r.error = e;
          return r;
        }
        danado = danado || rc != SQLITE_ROW;
      } else if (esDano(e.codigo)) {
        danado = true;
      } else {
        r.estado = Reparacion::Estado::Fallo;
        r.error = e;
        return r;
      }
    }
    if (db && !danado) {
      r.faltantes = faltantesDe(db->db_, esperadas);
      return r;
    }
  }
  reconstruir(ruta, clave, esperadas, r);
  return r;
}

namespace {

// A statement of the stored schema with the program's own collation named outside quotes and
// comments replaced by the engine's NOCASE; *cambio tells whether there was any.
QString sinColacionPropia(const QString& sql, bool* cambio) {
  *cambio = false;
  QString r;
  r.reserve(sql.size() + 16);
  const int n = static_cast<int>(sql.size());
  auto esLetra = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); };
  int i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
      const QChar cierre = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      int j = i + 1;
      for (; j < n; ++j) {
        if (sql[j] != cierre) continue;
        if (cierre != QLatin1Char(']') && j + 1 < n && sql[j + 1] == cierre) {
          ++j;  // doubled quote inside
          continue;
        }
        break;
      }
      r += sql.mid(i, std::min(j, n - 1) - i + 1);
      i = j + 1;
      continue;
    }
    if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      const int fin = sql.indexOf(QLatin1Char('\n'), i);
      const int j = fin < 0 ? n : fin;
      r += sql.mid(i, j - i);
      i = j;
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
      const int fin = sql.indexOf(QStringLiteral("*/"), i + 2);
      const int j = fin < 0 ? n : fin + 2;
      r += sql.mid(i, j - i);
      i = j;
      continue;
    }
    if (esLetra(c) && (i == 0 || !esLetra(sql[i - 1]))) {
      int j = i;
      while (j < n && esLetra(sql[j])) ++j;
      const QString palabra = sql.mid(i, j - i);
      r += palabra;
      i = j;
      if (palabra.compare(QLatin1String("COLLATE"), Qt::CaseInsensitive) != 0) continue;
      int k = i;
      while (k < n && sql[k].isSpace()) ++k;
      const QString bare = QString::fromLatin1(kColacionEs);
      const bool citado = k < n && sql[k] == QLatin1Char('"');
      const int desde = citado ? k + 1 : k;
      if (sql.mid(desde, bare.size()).compare(bare, Qt::CaseInsensitive) != 0) continue;
      const int tras = desde + static_cast<int>(bare.size());
      if (citado ? (tras >= n || sql[tras] != QLatin1Char('"')) : (tras < n && esLetra(sql[tras]))) continue;
      r += sql.mid(i, k - i) + QStringLiteral("NOCASE");
      i = citado ? tras + 1 : tras;
      *cambio = true;
      continue;
    }
    r += c;
    ++i;
  }
  return r;
}

}  // namespace

bool Database::actualizarEsquema(const QString& ruta, const QString& clave, Error* error) {
  auto base = abrir(ruta, clave, error);
  if (!base) return false;
  sqlite3* db = base->db_;
  struct Objeto {
    QString tipo, nombre, tabla, sql;  // sql with NOCASE in place of the program's collation
  };
  QVector<Objeto> objetos;
  // The tables to rebuild: those whose own statement or an index's names the collation.
  QStringList tablas;
  {
    Sentencia st;
    if (!st.preparar(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                        "ORDER BY rowid"), error))
      return false;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      Objeto o;
      o.tipo = texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
      o.nombre = texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
      o.tabla = texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2)));
      bool cambio = false;
      o.sql = sinColacionPropia(texto(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3))), &cambio);
      if (cambio && !tablas.contains(o.tabla)) tablas << o.tabla;
      objetos.push_back(o);
    }
    if (rc != SQLITE_DONE) {
      fijarMotor(error, db, st.sql());
      return false;
    }
  }
  if (tablas.isEmpty()) return true;

  // Rows already stored are copied as they are, even those a later rule would refuse.
  if (!exec(db, "PRAGMA ignore_check_constraints = ON", error)) return false;
  auto fallar = [&]() {
    base->deshacer();
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = OFF", nullptr, nullptr, nullptr);
    return false;
  };
  if (!exec(db, "BEGIN IMMEDIATE", error)) return fallar();
  for (const QString& tabla : tablas) {
    QString tablaSql;
    QStringList dependientes;  // indexes and triggers, made again after the copy
    for (const Objeto& o : objetos) {
      if (o.tabla != tabla) continue;
      if (o.tipo == QLatin1String("table")) tablaSql = o.sql;
      else dependientes << o.sql;
    }
    const QStringList cols = columnasDe(db, tabla, error);
    if (tablaSql.isEmpty() || cols.isEmpty()) return fallar();
    QString anterior = tabla + QStringLiteral("_anterior");
    auto ocupado = [&](const QString& n) {
      for (const Objeto& o : objetos)
        if (o.nombre.compare(n, Qt::CaseInsensitive) == 0) return true;
      return false;
    };
    while (ocupado(anterior)) anterior += QLatin1Char('_');
    QStringList citadas;
    for (const QString& c : cols) citadas << citar(c);
    const QString lista = citadas.join(QStringLiteral(", "));
    if (!exec(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(citar(tabla), citar(anterior)), error) ||
        !exec(db, tablaSql, error) ||
        !exec(db, QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3 ORDER BY rowid")
                      .arg(citar(tabla), lista, citar(anterior)), error) ||
        !exec(db, QStringLiteral("DROP TABLE %1").arg(citar(anterior)), error))
      return fallar();
    for (const QString& d : dependientes)
      if (!exec(db, d, error)) return fallar();
  }
  if (!exec(db, "COMMIT", error)) return fallar();
  exec(db, "PRAGMA ignore_check_constraints = OFF", nullptr);
  return true;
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
