#pragma once
// A thin layer over SQLCipher's C API: the file database engine the program stores its data in.
//
// Every operation opens its file, works and closes it: a Database object is short-lived.
// Open never creates a file, so a vanished file is reported as its own error.
//
// Files are encrypted with a 256-bit key derived once per process from the password; an empty
// password means a plain, unencrypted file. Text columns are stored with the engine's own NOCASE,
// so the standard tools read and write them; the program's statements compare texts with
// `COLLATE ES` (letter case ignored, Spanish letters included), which every connection of the
// program has. Dates are stored as sortable text. Nothing here throws.
#include <QString>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

#include "platform/clave.h"

struct sqlite3;
struct sqlite3_stmt;

namespace plat::db {

// The engine's "file not found" error number that the program tells apart from all others.
constexpr int kArchivoNoEncontrado = 3024;
// Creating over an existing file.
constexpr int kArchivoExistente = 3204;

struct Error {
  int codigo = 0;            // kArchivoNoEncontrado, or the engine's own code
  QString mensaje;           // in Spanish words, for the operator
  QString sentencia;         // the statement or step that failed
  QString motor;             // the engine's own text, for standard error only
  bool archivoNoEncontrado() const { return codigo == kArchivoNoEncontrado; }
  bool ocupado() const;      // another connection holds the file (busy or locked)
  bool claveNoSirve() const; // the key does not fit (or the file is no database at all)
};

// A file there that is not a folder.
bool existeArchivo(const QString& ruta);
// An engine result code that says the file, or a page of it, is damaged: a repair is due.
bool esDano(int codigo);

// The Spanish words for an engine result code (extended codes included).
QString textoCodigo(int codigo);
// The last error of a connection: Spanish words from its code, the engine's text kept apart.
Error errorDelMotor(sqlite3* db, const QString& sentencia);
// An error the program finds itself, in the same form: a code, Spanish words, the failed step.
Error errorPropio(int codigo, const QString& mensaje, const QString& paso);
// A file that is not there (or is a folder) when it is to be opened or repaired.
Error noEncontrado(const QString& ruta);

// The program's Spanish comparison: statements write `"Columna" COLLATE ES = ?`.
inline constexpr const char* kColacionEs = "ES";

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
  // Its root page in every file the program makes with it, when that never depends on the
  // configuration: where repair looks for its rows when the file's list of tables is lost.
  quint32 raiz = 0;
};

// Sortable date-time text stored in Fecha columns.
QString textoFecha(const QDateTime& t);          // "yyyy-MM-dd HH:mm:ss"; "" when invalid
QDateTime fechaDeTexto(const QString& texto);    // also "yyyy-MM-dd"; invalid when unreadable

class Database;

// What the check and repair of one file found and did.
struct Reparacion {
  enum class Estado {
    Sano,       // nothing to mend
    Reparado,   // rebuilt from what could be read; the original kept in `copia`
    Recreado,   // it was empty (0 bytes): made again with its tables
    NoCifrado,  // a plain database file, not written with the key: left as it is
    Ilegible,   // no page checks out with the key (another installation's file, or not a
                // database): left as it is
    SinComprobar,  // page 1 and its salt lost with no record of them: no page can be checked,
                   // so nothing is rebuilt from them; left as it is
    Fallo       // the check or the repair could not be done (locked, disk full...): left as it is
  };
  Estado estado = Estado::Sano;
  qint64 filasConservadas = 0;   // Reparado: rows in the rebuilt file
  int paginasIlegibles = 0;      // pages that could not be read
  qint64 filasSinTabla = 0;      // Reparado: readable rows no table could take with certainty...
  QString tablaSinTabla;         // ...kept in this table of the repaired file
  bool completo = true;          // Reparado: every page was read, so no row was left out
  QString copia;                 // Reparado: where the original was put
  QStringList faltantes;         // expected tables or columns ("Tabla", "Tabla.Columna") it lacks
  Error error;                   // Fallo: why
};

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

// One statement prepared once and run for many rows (copies of whole tables).
class SentenciaRepetida {
public:
  SentenciaRepetida(Database& db, const QString& sql, Error* error);
  ~SentenciaRepetida();
  SentenciaRepetida(const SentenciaRepetida&) = delete;
  SentenciaRepetida& operator=(const SentenciaRepetida&) = delete;
  bool ok() const { return st_ != nullptr; }
  // Runs it with these values: the engine's result code (SQLITE_DONE when it went well; 0
  // when the values could not be bound), with the error when it is not.
  int ejecutar(const QVariantList& valores, Error* error);

private:
  sqlite3_stmt* st_ = nullptr;
  QString sql_;
};

class Database {
public:
  Database();
  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens an existing file for exclusive use with the password; one that takes no writes (its
  // permissions, a read-only mount) is opened to be read, shared, and writes to it fail. A missing
  // file gives kArchivoNoEncontrado and is not created; a wrong password is an error.
  // A file already in use elsewhere fails after a short wait with the engine's "locked" error;
  // `esperaBloqueoMs` shortens or lengthens that wait (negative: the usual 2 s).
  static std::optional<Database> abrir(const QString& ruta, const QString& clave, Error* error,
                                       int esperaBloqueoMs = -1);
  // Creates a new file (fails with kArchivoExistente if it exists) with the password and the
  // given tables. A table named Historia also gets an index on its Fecha column.
  static std::optional<Database> crear(const QString& ruta, const QString& clave,
                                       const QVector<Tabla>& tablas, Error* error);
  // Checks a file and, when damaged, rebuilds it in place with every row a page-by-page read
  // still reaches: in its table with its row id (creation order) when it certainly belongs
  // there, else in the table `tablaSinTabla` names. The original is kept beside it as
  // "<ruta>.<yyyyMMdd-HHmmss>[-n].bak", never over an earlier copy. A cheap check (completa
  // false) only proves the key and reads the schema; the full one reads every page. `esperadas`
  // is the layout the caller needs: what a sound file lacks of it is reported, and a rebuilt
  // file has it whole, from these definitions. Ends in time bounded by the file's size, in
  // memory that does not grow with it, whatever the damage (implemented in reparacion.cpp).
  static Reparacion reparar(const QString& ruta, const QString& clave, const QVector<Tabla>& esperadas, bool completa);
  // The full check without an expected layout: true when sound or rebuilt.
  static bool reparar(const QString& ruta, const QString& clave, Error* error);
  // Files of earlier builds declared text columns with the program's own collation, which the
  // standard tools lack. Rebuilds those tables and their indexes with NOCASE in one transaction,
  // keeping every row and row id; a file already in today's form is only looked at. Returns
  // false with the error when it could not (the file is then left as it was).
  static bool actualizarEsquema(const QString& ruta, const QString& clave, Error* error);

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
