#include "platform/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QTime>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clave.h"
#include "platform/definiciontablas.h"

#include <limits>
#include <utility>

namespace plat::db {

namespace {

// Long enough for a short write of another operation to finish, short enough that a file held
// by someone else fails clearly instead of freezing the program.
constexpr int kEsperaBloqueoMs = 2000;

// The engine may hand back null strings; these become an empty QString.
QString texto(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Every error setter accepts a null Error*, so callers may pass none and still get the false or
// nullopt result.
void fijar(Error* e, int codigo, const QString& mensaje, const QString& sentencia) {
  if (e) *e = errorPropio(codigo, mensaje, sentencia);
}

void fijarMotor(Error* e, sqlite3* db, const QString& sentencia) {
  if (e) *e = errorDelMotor(db, sentencia);
}

// The byte-wise fast path below is valid only when both sides are plain ASCII.
bool esAscii(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Letter case ignored, Spanish letters included (á = Á, ñ = Ñ; á and a stay different).
int compararEs(void*, int n1, const void* p1, int n2, const void* p2) {
  const char* a = static_cast<const char*>(p1);
  const char* b = static_cast<const char*>(p2);
  // Only A–Z are folded, by adding 32. Example: "abc" against "ABD" compares 'c' (99) with 'd'
  // (100) and gives -1.
  if (esAscii(a, n1) && esAscii(b, n2)) {
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
      int x = static_cast<unsigned char>(a[i]);
      int y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common prefix, the shorter value sorts first, so "ab" comes before "abc".
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
  }
  // Any non-ASCII byte sends both sides through QString's case-insensitive comparison. The result
  // is reduced to -1, 0 or 1.
  const int r = QString::compare(QString::fromUtf8(a, n1), QString::fromUtf8(b, n2), Qt::CaseInsensitive);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

class Sentencia {
public:
  Sentencia() = default;
  Sentencia(const Sentencia&) = delete;
  Sentencia& operator=(const Sentencia&) = delete;
  // Finalizing a null statement does nothing, so a Sentencia that was never prepared, or whose
  // handle was taken away, destructs without effect.
  ~Sentencia() { sqlite3_finalize(st_); }

  bool preparar(sqlite3* db, const QString& sql, Error* e) {
    sql_ = sql;
    // With no connection, errorDelMotor reports that the database is not open.
    if (!db) {
      fijarMotor(e, db, sql);
      return false;
    }
    const QByteArray u = sql.toUtf8();
    const char* resto = nullptr;
    // The length includes the terminating NUL. resto is set to the text after the first statement.
    if (sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()) + 1, &st_, &resto) != SQLITE_OK) {
      fijarMotor(e, db, sql);
      return false;
    }
    // The engine yields no statement, yet reports success, when the text holds only blanks or
    // comments.
    if (!st_) {
      fijar(e, SQLITE_MISUSE, QStringLiteral("sentencia vacía"), sql);
      return false;
    }
    // Anything but blanks after the first statement is refused, so one call runs exactly one
    // statement.
    if (resto && !QByteArray(resto).trimmed().isEmpty()) {
      fijar(e, SQLITE_MISUSE, QStringLiteral("se admite una sola sentencia"), sql);
      return false;
    }
    return true;
  }
  bool enlazar(const QVariantList& valores, Error* e);
  sqlite3_stmt* get() const { return st_; }
  const QString& sql() const { return sql_; }

  // The handle is public so that SentenciaRepetida can take it over with std::exchange.
  sqlite3_stmt* st_ = nullptr;

private:
  QString sql_;
};

int enlazarValor(sqlite3_stmt* st, int i, const QVariant& v) {
  // A null QVariant binds SQL NULL whatever its type.
  if (v.isNull()) return sqlite3_bind_null(st, i);
  auto enlazarTexto = [&](const QString& s) {
    const QByteArray u = s.toUtf8();
    // An empty string is bound as zero-length text rather than NULL. SQLITE_TRANSIENT makes the
    // engine copy the bytes, because u dies with the lambda.
    return sqlite3_bind_text(st, i, u.isEmpty() ? "" : u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
  };
  // Every integer type is bound as 64-bit.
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
    // The engine copies the blob, because b is destroyed at the end of this case.
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return sqlite3_bind_blob(st, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
      const QDateTime t = v.toDateTime();
      // An invalid date-time binds NULL instead of empty text.
      return t.isValid() ? enlazarTexto(textoFecha(t)) : sqlite3_bind_null(st, i);
    }
    case QMetaType::QDate: {
      const QDate d = v.toDate();
      // A date alone is stored as that day at 00:00:00, in the same text form as a date-time.
      return d.isValid() ? enlazarTexto(textoFecha(QDateTime(d, QTime(0, 0)))) : sqlite3_bind_null(st, i);
    }
    case QMetaType::QTime: {
      // A time alone is a date column's time on the zero day, as the program always stored it.
      const QTime t = v.toTime();
      return t.isValid() ? enlazarTexto(QStringLiteral("1899-12-30 ") + t.toString(QStringLiteral("HH:mm:ss")))
                         : sqlite3_bind_null(st, i);
    }
    default:
      // Any other type is bound as its text form.
      return enlazarTexto(v.toString());
  }
}

bool Sentencia::enlazar(const QVariantList& valores, Error* e) {
  // A count mismatch is reported before anything is bound, so the statement never runs with
  // parameters left unbound.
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
  // Each storage class maps to one QVariant type: integer to qlonglong, float to double, text to
  // QString, blob to QByteArray. NULL gives an invalid QVariant.
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, c)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(st, c));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      // The byte count is taken after the text pointer, so it measures the UTF-8 form that was
      // just fetched.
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
  // With row ids, column 0 is left out of both the names and the rows.
  const int primera = rowids ? 1 : 0;
  const int n = sqlite3_column_count(st);
  for (int c = primera; c < n; ++c) nombres << texto(sqlite3_column_name(st, c));
  int rc;
  // The loop ends at the first code other than SQLITE_ROW. The caller compares that code with
  // SQLITE_DONE to tell a complete read from an error.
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
  // The handle is closed even when opening fails, since the engine can hand one back together with
  // the error.
  if (sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db, flags, nullptr) != SQLITE_OK) {
    fijarMotor(e, db, paso);
    sqlite3_close(db);
    return nullptr;
  }
  // Extended codes let the Error carry codes such as SQLITE_CANTOPEN_ISDIR, which textoCodigo
  // names on its own.
  sqlite3_extended_result_codes(db, 1);
  // A lock held elsewhere is waited on for up to esperaBloqueoMs before the engine reports busy.
  sqlite3_busy_timeout(db, esperaBloqueoMs);
  // An empty password opens a plain file: no key and no cipher settings.
  if (!clave.isEmpty()) {
    const QByteArray llave = claveCruda(clave);
    if (llave.isEmpty()) {
      fijar(e, SQLITE_NOMEM, QStringLiteral("no se pudo derivar la clave"), paso);
      sqlite3_close(db);
      return nullptr;
    }
    // The key is set before any statement reads the file. The cipher settings follow it, and any
    // setting that fails closes the connection.
    if (sqlite3_key(db, llave.constData(), static_cast<int>(llave.size())) != SQLITE_OK) {
      fijarMotor(e, db, paso);
      sqlite3_close(db);
      return nullptr;
    }
    for (const char* ajuste : ajustesCifrado()) {
      if (!exec(db, ajuste, e)) {
        sqlite3_close(db);
        return nullptr;
      }
    }
  }
  // Statements that name kColacionEs can only run on a connection where it is registered, so it is
  // added to each new connection.
  if (sqlite3_create_collation_v2(db, kColacionEs, SQLITE_UTF8, nullptr, compararEs, nullptr) != SQLITE_OK) {
    fijarMotor(e, db, paso);
    sqlite3_close(db);
    return nullptr;
  }
  // In EXCLUSIVE locking mode, the lock taken by the first write transaction is kept until the
  // connection closes. synchronous FULL syncs on each commit, and secure_delete overwrites deleted
  // content.
  if (!exec(db, exclusivo ? "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;"
                           : "PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;", e)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Takes the exclusive lock for the connection's life and proves the key by reading the schema.
// A file opened only to be read cannot be locked that way: each read takes its own shared lock.
bool tomarArchivo(sqlite3* db, bool soloLectura, Error* e) {
  // A read-only file only proves the key by reading the schema. A wrong key fails here.
  if (soloLectura) return exec(db, "SELECT count(*) FROM sqlite_master", e);
  // BEGIN EXCLUSIVE followed by COMMIT takes the file lock, and in the exclusive locking mode set
  // by conectar that lock outlives the commit. The read in between proves the key.
  if (!exec(db, "BEGIN EXCLUSIVE", e)) return false;
  if (!exec(db, "SELECT count(*) FROM sqlite_master", e) || !exec(db, "COMMIT", e)) {
    // The rollback leaves no open transaction behind before the caller closes the handle.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

QStringList columnasDe(sqlite3* db, const QString& tabla, Error* e) {
  Sentencia st;
  // table_info returns no rows, rather than an error, for an unknown table. Column 1 of each row
  // is the column name.
  if (!st.preparar(db, QStringLiteral("PRAGMA table_info(%1)").arg(Database::citar(tabla)), e)) return {};
  QStringList nombres;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
    nombres << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
  if (rc != SQLITE_DONE) {
    fijarMotor(e, db, st.sql());
    return {};
  }
  // Having no columns is how an unknown table shows, so the error is set while the empty list is
  // returned.
  if (nombres.isEmpty()) fijar(e, SQLITE_ERROR, QStringLiteral("no existe la tabla: ") + tabla, st.sql());
  return nombres;
}

}  // namespace

QString textoCodigo(int codigo) {
  // The program's own codes and a few extended codes get their own texts first. Everything else
  // falls back to the primary code.
  switch (codigo) {
    case kArchivoNoEncontrado: return QStringLiteral("no se encontró el archivo");
    case kArchivoExistente: return QStringLiteral("el archivo ya existe");
    case SQLITE_CANTOPEN_ISDIR: return QStringLiteral("la ruta es una carpeta, no un archivo");
    case SQLITE_IOERR_NOMEM: return QStringLiteral("no hay memoria suficiente");
    default: break;
  }
  // The primary code is the low byte: SQLITE_IOERR_READ (266) & 0xff gives 10, SQLITE_IOERR.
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

// Program-made errors carry no engine message.
Error errorPropio(int codigo, const QString& mensaje, const QString& paso) { return Error{codigo, mensaje, paso, {}}; }

Error noEncontrado(const QString& ruta) {
  return errorPropio(kArchivoNoEncontrado, QStringLiteral("no se encontró el archivo ") + ruta, QStringLiteral("abrir ") + ruta);
}

// Without a connection the error is SQLITE_MISUSE. Otherwise it uses the connection's last
// extended code and keeps the engine's own message apart from the Spanish text.
Error errorDelMotor(sqlite3* db, const QString& sentencia) {
  if (!db) return Error{SQLITE_MISUSE, QStringLiteral("la base de datos no está abierta"), sentencia, {}};
  const int codigo = sqlite3_extended_errcode(db);
  return Error{codigo, textoCodigo(codigo), sentencia, texto(sqlite3_errmsg(db))};
}

QString textoFecha(const QDateTime& t) {
  // An invalid date-time becomes empty text.
  if (!t.isValid()) return QString();
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Accepts "yyyy-MM-dd HH:mm:ss" or a date alone, which is read as midnight. Anything else gives an
// invalid QDateTime.
QDateTime fechaDeTexto(const QString& s) {
  const QString t = s.trimmed();
  QDateTime r = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!r.isValid()) {
    const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) r = QDateTime(d, QTime(0, 0));
  }
  return r;
}


QVariant Recordset::valor(int columna) const {
  // A position off the rows or a column off the row gives a null QVariant instead of failing.
  if (pos_ < 0 || pos_ >= filas_.size()) return {};
  const auto& fila = filas_[pos_];
  if (columna < 0 || columna >= fila.size()) return {};
  return fila[columna];
}

QVariant Recordset::valor(const QString& columna) const {
  // Names are matched ignoring case, and the first match wins. An unknown name gives a null
  // QVariant.
  for (int i = 0; i < nombres_.size(); ++i)
    if (nombres_[i].compare(columna, Qt::CaseInsensitive) == 0) return valor(i);
  return {};
}

Database::Database() = default;

Database::~Database() { cerrar(); }

// The moved-from object keeps a null handle, so its destructor closes nothing.
Database::Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)), ruta_(std::move(o.ruta_)) {}

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    // The object's own connection is closed before it takes the other one's.
    cerrar();
    db_ = std::exchange(o.db_, nullptr);
    ruta_ = std::move(o.ruta_);
  }
  return *this;
}

void Database::cerrar() {
  // sqlite3_close_v2 defers the real close until outstanding statements are finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

QString Database::citar(const QString& identificador) {
  // Inner double quotes are doubled: a"b becomes "a""b".
  QString r = identificador;
  r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + r + QLatin1Char('"');
}

bool Error::ocupado() const {
  // Only the low byte is compared, so extended busy and locked codes count too.
  const int primario = codigo & 0xff;
  return primario == SQLITE_BUSY || primario == SQLITE_LOCKED;
}

bool Error::claveNoSirve() const { return (codigo & 0xff) == SQLITE_NOTADB; }

std::optional<Database> Database::abrir(const QString& ruta, const QString& clave, Error* error, int esperaBloqueoMs) {
  // existeArchivo is false for a folder as well, and QFileInfo::exists separates that case from a
  // missing path.
  if (!existeArchivo(ruta)) {
    // A folder in its place: it cannot be used, but nothing was deleted.
    if (QFileInfo::exists(ruta))
      fijar(error, SQLITE_CANTOPEN, QStringLiteral("en lugar del archivo hay una carpeta"), QStringLiteral("abrir ") + ruta);
    else if (error)
      *error = noEncontrado(ruta);
    return std::nullopt;
  }
  // A file that takes no writes (its permissions, a read-only mount) is still read.
  const bool soloLectura = ::access(QFile::encodeName(ruta).constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
  sqlite3* db = conectar(ruta, clave, soloLectura ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, !soloLectura, error,
                         esperaBloqueoMs < 0 ? kEsperaBloqueoMs : esperaBloqueoMs);
  if (!db) {
    // Vanished between the check and the open.
    if (!existeArchivo(ruta) && error) *error = noEncontrado(ruta);
    return std::nullopt;
  }
  if (!tomarArchivo(db, soloLectura, error)) {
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
  // Any existing path, folder included, is refused, so creation never writes over something that
  // is already there.
  if (QFileInfo::exists(ruta)) {
    fijar(error, kArchivoExistente, QStringLiteral("el archivo ya existe: ") + ruta, QStringLiteral("crear ") + ruta);
    return std::nullopt;
  }
  sqlite3* db = conectar(ruta, clave, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, error);
  // On any failure the connection is closed and both the new file and its rollback journal are
  // removed, so a failed creation leaves nothing behind.
  auto fallar = [&]() -> std::optional<Database> {
    sqlite3_close(db);
    QFile::remove(ruta);
    QFile::remove(ruta + QStringLiteral("-journal"));
    return std::nullopt;
  };
  if (!db) return fallar();
  // All creation statements share one exclusive transaction, so a partly created set of tables is
  // never committed.
  if (!exec(db, "BEGIN EXCLUSIVE", error)) return fallar();
  for (const QString& sql : sentenciasCreacion(tablas))
    if (!exec(db, sql, error)) return fallar();
  if (!exec(db, "COMMIT", error)) return fallar();
  Database d;
  d.db_ = db;
  d.ruta_ = ruta;
  return d;
}

SentenciaRepetida::SentenciaRepetida(Database& db, const QString& sql, Error* error) : sql_(sql) {
  Sentencia st;
  // The prepared handle is taken over, and the temporary Sentencia then finalizes null. If
  // preparing fails, st_ stays null and ejecutar reports SQLITE_MISUSE.
  if (st.preparar(db.handle(), sql, error)) st_ = std::exchange(st.st_, nullptr);
}

SentenciaRepetida::~SentenciaRepetida() { sqlite3_finalize(st_); }

int SentenciaRepetida::ejecutar(const QVariantList& valores, Error* error) {
  if (!st_) {
    fijar(error, SQLITE_MISUSE, QStringLiteral("sentencia no preparada"), sql_);
    return SQLITE_MISUSE;
  }
  // The reset ends any earlier run before the new values are bound.
  sqlite3_reset(st_);
  if (sqlite3_bind_parameter_count(st_) != valores.size()) {
    fijar(error, SQLITE_RANGE, QStringLiteral("cantidad de valores distinta de la sentencia"), sql_);
    return SQLITE_RANGE;
  }
  for (int i = 0; i < valores.size(); ++i) {
    if (const int rc = enlazarValor(st_, i + 1, valores[i]); rc != SQLITE_OK) {
      fijarMotor(error, sqlite3_db_handle(st_), sql_);
      return rc;
    }
  }
  // SQLITE_DONE means success. Any other result is replaced by the connection's extended code.
  int rc = sqlite3_step(st_);
  if (rc != SQLITE_DONE) {
    rc = sqlite3_extended_errcode(sqlite3_db_handle(st_));
    fijarMotor(error, sqlite3_db_handle(st_), sql_);
  }
  // The reset after the step releases the statement between calls.
  sqlite3_reset(st_);
  return rc;
}

bool Database::ejecutar(const QString& sql, const QVariantList& valores, Error* error) {
  Sentencia st;
  if (!st.preparar(db_, sql, error) || !st.enlazar(valores, error)) return false;
  int rc;
  // Any rows are stepped through and discarded, so every statement runs to its end.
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
  // The rowid comes first so that leerFilas keeps it apart from the row, and rows come in rowid
  // order.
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
  // An unknown table gives an empty list, with the error already set by columnasDe.
  const QStringList cols = columnasDe(db_, tabla, error);
  if (cols.isEmpty()) return false;
  // Keyed by column position: a repeated position keeps its last value, and columns are emitted in
  // position order. Example: {(2,a),(0,b),(2,c)} inserts column 0 = b and column 2 = c.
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
  // With no values, the table's defaults fill the new row.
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
  // Editing needs a recordset from abrirTabla that is positioned on a row with a known row id.
  if (rs.tabla_.isEmpty() || rs.pos_ < 0 || rs.pos_ >= rs.filas_.size() || rs.pos_ >= rs.rowids_.size()) {
    fijar(error, SQLITE_MISUSE, QStringLiteral("no hay fila actual de una tabla"), paso);
    return false;
  }
  // With nothing to change, it succeeds without touching the file.
  if (valores.isEmpty()) return true;
  QStringList asignaciones;
  QVariantList ligados;
  for (const auto& [nombre, v] : valores) {
    bool existe = false;
    // Names are checked against the recordset's columns, ignoring case.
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
  // Anything other than one changed row means the row was removed since the recordset was read.
  if (sqlite3_changes(db_) != 1) {
    fijar(error, SQLITE_NOTFOUND, QStringLiteral("la fila ya no existe"), sql);
    return false;
  }
  // The copy gets the values as stored (after the column's conversions).
  auto fila = consultar(QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(citar(rs.tabla_)),
                        {QVariant(static_cast<qlonglong>(id))}, error);
  // Returns false when the stored row cannot be read back.
  if (!fila || fila->filas_.isEmpty()) return false;
  // Fields are copied back only where a column name matches exactly.
  for (int c = 0; c < fila->nombres_.size(); ++c) {
    for (int i = 0; i < rs.nombres_.size(); ++i)
      if (rs.nombres_[i] == fila->nombres_[c] && i < rs.filas_[rs.pos_].size()) rs.filas_[rs.pos_][i] = fila->filas_[0][c];
  }
  return true;
}

QStringList Database::columnas(const QString& tabla, Error* error) { return columnasDe(db_, tabla, error); }

QStringList Database::tablas(Error* error) {
  // The engine's own sqlite_ tables are left out, and the tables are listed in creation order.
  auto rs = consultar(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                     "ORDER BY rowid"),
                      {}, error);
  QStringList r;
  if (!rs) return r;
  for (const auto& f : rs->filas()) r << f.value(0).toString();
  return r;
}

// BEGIN IMMEDIATE takes the write lock at once, so a busy file shows here rather than at the first
// write.
bool Database::comenzar(Error* error) { return ejecutar(QStringLiteral("BEGIN IMMEDIATE"), {}, error); }

bool Database::confirmar(Error* error) { return ejecutar(QStringLiteral("COMMIT"), {}, error); }

void Database::deshacer() {
  // Autocommit is off only inside a transaction, so outside one this call does nothing.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool existeArchivo(const QString& ruta) {
  const QFileInfo fi(ruta);
  return fi.exists() && !fi.isDir();
}

bool esDano(int codigo) {
  const int primario = codigo & 0xff;
  // Only positive codes count, and SQLITE_OK never does.
  return codigo > 0 && (primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB || primario == SQLITE_IOERR ||
                        primario == SQLITE_NOMEM);  // SQLCipher reports a page it cannot decrypt in any of these
}

}  // namespace plat::db
