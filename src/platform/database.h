#pragma once
// A thin layer over SQLCipher's C API: the file database engine the program stores its data in.
//
// Every operation opens its file, works and closes it: a Database object is short-lived.
// Open never creates a file, so a vanished file is reported as its own error.
//
// Files are encrypted with a 256-bit key derived once per process from the password; an empty
// password means a plain, unencrypted file. Text columns compare without regard to letter case
// (Spanish letters included); dates are stored as sortable text. Nothing here throws.
#include <QString>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

struct sqlite3;

namespace plat::db {

// The engine's "file not found" error number that the program tells apart from all others.
constexpr int kArchivoNoEncontrado = 3024;
// Creating over an existing file.
constexpr int kArchivoExistente = 3204;

struct Error {
  int codigo = 0;            // kArchivoNoEncontrado, or the engine's own code
  QString mensaje;           // engine message
  QString sentencia;         // the statement or step that failed
  bool archivoNoEncontrado() const { return codigo == kArchivoNoEncontrado; }
  bool ocupado() const;      // another connection holds the file (busy or locked)
};

enum class Tipo { Texto, Memo, Fecha, Entero, Simple, Booleano };

struct Campo {
  QString nombre;
  Tipo tipo = Tipo::Texto;
  int tamano = 0;               // for Texto: maximum length in characters
  bool permiteVacio = true;     // Texto/Memo: whether "" may be stored
};

struct Tabla {
  QString nombre;
  QVector<Campo> campos;
};

// Sortable date-time text stored in Fecha columns.
QString textoFecha(const QDateTime& t);          // "yyyy-MM-dd HH:mm:ss"; "" when invalid
QDateTime fechaDeTexto(const QString& texto);    // also "yyyy-MM-dd"; invalid when unreadable

// Derives and keeps the file key of a password (tens of milliseconds, once per process and
// password), so that it can be done at start-up instead of on the first open. Opening does it
// anyway when needed. False when the key could not be derived (out of memory).
bool prepararClave(const QString& clave);

class Database;

// Rows in creation order (table) or a query's result, copied into memory.
class Recordset {
public:
  bool vacio() const { return filas_.isEmpty(); }
  int cantidad() const { return filas_.size(); }
  bool eof() const { return pos_ >= filas_.size() || filas_.isEmpty(); }
  bool bof() const { return pos_ < 0 || filas_.isEmpty(); }
  void primero() { pos_ = 0; }
  void siguiente() { ++pos_; }
  void ultimo() { pos_ = filas_.size() - 1; }

  int columnas() const { return nombres_.size(); }
  const QStringList& nombres() const { return nombres_; }
  // Value of the current row by 0-based position or by column name (letter case ignored);
  // an invalid QVariant for a null, a missing column or no current row.
  QVariant valor(int columna) const;
  QVariant valor(const QString& columna) const;
  const QVector<QVector<QVariant>>& filas() const { return filas_; }

private:
  friend class Database;
  QStringList nombres_;
  QVector<QVector<QVariant>> filas_;
  QVector<qint64> rowids_;   // table recordsets only
  QString tabla_;            // table recordsets only
  int pos_ = 0;
};

class Database {
public:
  Database();
  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing file for exclusive use with the password. A missing file gives
  // kArchivoNoEncontrado and is not created; a wrong password is an error.
  // A file already in use elsewhere fails after a short wait with the engine's "locked" error;
  // `esperaBloqueoMs` shortens or lengthens that wait (negative: the usual 2 s).
  static std::optional<Database> abrir(const QString& ruta, const QString& clave, Error* error,
                                       int esperaBloqueoMs = -1);
  // Creates a new file (fails with kArchivoExistente if it exists) with the password and the
  // given tables. A table named Historia also gets an index on its Fecha column.
  static std::optional<Database> crear(const QString& ruta, const QString& clave,
                                       const QVector<Tabla>& tablas, Error* error);
  // Repairs the file in place: checks it and, when damaged, rebuilds it keeping every row's
  // row id (creation order) and every row that can still be read; the damaged original is kept
  // beside it as "<ruta>.bak". Returns false with the error when it could not (the file is then
  // left as it was).
  static bool reparar(const QString& ruta, const QString& clave, Error* error);

  void cerrar();
  QString ruta() const { return ruta_; }

  // Runs one statement with bound values (positional "?"; their number must match). Null
  // QVariants bind NULL; QDateTime/QDate bind date text, QTime binds "1899-12-30 HH:mm:ss".
  bool ejecutar(const QString& sql, const QVariantList& valores = {}, Error* error = nullptr);
  // Query result rows, copied.
  std::optional<Recordset> consultar(const QString& sql, const QVariantList& valores = {}, Error* error = nullptr);
  // Every row of a table in creation order (with their row ids for editing).
  std::optional<Recordset> abrirTabla(const QString& tabla, Error* error = nullptr);
  // Appends a row: values by column position; a missing position is null. Unknown positions fail.
  bool agregar(const QString& tabla, const QVector<std::pair<int, QVariant>>& valores, Error* error = nullptr);
  // Changes columns (by name) of the current row of a table recordset, in the file and in the copy.
  bool editar(Recordset& rs, const QVector<std::pair<QString, QVariant>>& valores, Error* error = nullptr);
  // Column names of a table, in order.
  QStringList columnas(const QString& tabla, Error* error = nullptr);
  QStringList tablas(Error* error = nullptr);

  bool comenzar(Error* error = nullptr);     // BEGIN IMMEDIATE
  bool confirmar(Error* error = nullptr);    // COMMIT
  void deshacer();                           // ROLLBACK

  // "name" with inner quotes doubled, for identifiers that come from the configuration.
  static QString citar(const QString& identificador);

  sqlite3* handle() const { return db_; }

private:
  sqlite3* db_ = nullptr;
  QString ruta_;
};

}  // namespace plat::db
