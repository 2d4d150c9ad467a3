// The check and repair of a damaged file: when to rebuild, the original set aside, the new file
// written from the program's own table definitions as rows stream out of the page reader, rows
// that no table can take with certainty kept in a table of their own, and the swap.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/database.h"
#include "platform/recuperacion.h"
#include "platform/resguardo.h"

namespace plat::db {

namespace {

// Where a repair keeps the readable rows no table could take with certainty.
const QString kTablaSinTabla = QStringLiteral("Recuperadas");
// Its first columns: where each row was found; its values follow in C1, C2...
constexpr int kColumnasOrigen = 3;

// Flushes a file, or with O_DIRECTORY a folder's entries, to the disk.
bool sincronizar(const QString& ruta, int banderas = 0) {
  const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | banderas);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A table of that name is not among `destinos` yet.
bool nuevaSinTabla(const QVector<TablaDestino>& destinos, const QString& nombre) {
  for (const TablaDestino& d : destinos)
    if (d.nombre.compare(nombre, Qt::CaseInsensitive) == 0) return false;
  return true;
}

// The record of page 1 of a file just made anew.
void renovarResguardo(const QString& ruta, const QString& clave) {
  if (auto db = Database::abrir(ruta, clave, nullptr)) guardarResguardo(*db);
}

// Expected tables or columns the file lacks ("Tabla" or "Tabla.Columna").
QStringList faltantesDe(Database& db, const QVector<Tabla>& esperadas) {
  QStringList r;
  for (const Tabla& t : esperadas) {
    const QStringList cols = db.columnas(t.nombre);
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
  if (e) *e = errorPropio(SQLITE_CANTOPEN, QStringLiteral("no se pudo guardar una copia del archivo original"), ruta);
  return QString();
}

// Puts `temporal` in the place of `ruta`, the original kept aside first.
bool reemplazar(const QString& ruta, const QString& temporal, bool apartar, Reparacion& r) {
  if (apartar) {
    r.copia = apartarOriginal(ruta, &r.error);
    if (r.copia.isEmpty()) return false;
  }
  if (std::rename(QFile::encodeName(temporal).constData(), QFile::encodeName(ruta).constData()) != 0) {
    r.error = errorPropio(SQLITE_CANTOPEN, QStringLiteral("no se pudo reemplazar el archivo"), ruta);
    return false;
  }
  sincronizar(QFileInfo(ruta).absolutePath(), O_DIRECTORY);
  return true;
}

// Lets a stored table definition create its table in the new file and do nothing else: no
// other file attached, no query run, nothing written but the engine's own list of tables.
int soloDefinir(void*, int accion, const char* objeto, const char*, const char* base, const char*) {
  if (base && std::strcmp(base, "main") != 0) return SQLITE_DENY;
  const bool lista = objeto && (sqlite3_stricmp(objeto, "sqlite_master") == 0 || sqlite3_stricmp(objeto, "sqlite_schema") == 0);
  switch (accion) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:  // the table's own, for its UNIQUE and PRIMARY KEY columns
    case SQLITE_READ:          // the columns its CHECK rules name
    case SQLITE_FUNCTION:      // named in CHECK rules, not called by the definition
      return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
      return lista ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

// Runs a CREATE TABLE text read from a damaged file, for a table the program has no definition
// of, only when it is exactly one such statement that does nothing else, and keeps the table
// only when rows can be put back in it as read, with their row ids. No index is ever built from
// the file's text: its expressions would run over every row, and an index holds no data.
bool definirGuardada(Database& db, const QString& nombre, const QString& sql) {
  if (!sql.simplified().left(13).toUpper().startsWith(QLatin1String("CREATE TABLE "))) return false;
  sqlite3* h = db.handle();
  const QByteArray u = sql.toUtf8();
  sqlite3_stmt* st = nullptr;
  const char* resto = nullptr;
  sqlite3_set_authorizer(h, soloDefinir, nullptr);
  bool ok = sqlite3_prepare_v2(h, u.constData(), int(u.size()) + 1, &st, &resto) == SQLITE_OK && st &&
            (!resto || QByteArray(resto).trimmed().isEmpty());
  ok = ok && sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  sqlite3_set_authorizer(h, nullptr, nullptr);
  if (!ok || db.columnas(nombre).isEmpty()) return false;
  if (db.consultar(QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(Database::citar(nombre)))) return true;
  db.ejecutar(QStringLiteral("DROP TABLE %1").arg(Database::citar(nombre)));
  return false;
}

// A column's stored default when it is a plain value (number, text, blob, NULL): what the engine
// reads for a row written before the column was added. Anything else is an expression from the
// file and is not run.
std::optional<QVariant> valorLiteral(QString t) {
  t = t.trimmed();
  while (t.size() >= 2 && t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) t = t.mid(1, t.size() - 2).trimmed();
  if (t.isEmpty() || t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return QVariant();
  if (t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return QVariant(qlonglong(1));
  if (t.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return QVariant(qlonglong(0));
  const bool blob = t.size() >= 3 && (t[0] == QLatin1Char('x') || t[0] == QLatin1Char('X')) && t[1] == QLatin1Char('\'');
  if ((blob || t.startsWith(QLatin1Char('\''))) && t.endsWith(QLatin1Char('\'')) && t.size() >= 2) {
    const QString dentro = t.mid(blob ? 2 : 1, t.size() - (blob ? 3 : 2));
    if (blob) {
      static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
      if (!hex.match(dentro).hasMatch()) return std::nullopt;
      return QVariant(QByteArray::fromHex(dentro.toLatin1()));
    }
    QString v = dentro;
    if (v.remove(QStringLiteral("''")).contains(QLatin1Char('\''))) return std::nullopt;
    return QVariant(QString(dentro).replace(QStringLiteral("''"), QStringLiteral("'")));
  }
  bool ok = false;
  if (const qlonglong n = t.toLongLong(&ok); ok) return QVariant(n);
  if (const double d = t.toDouble(&ok); ok) return QVariant(d);
  return std::nullopt;
}

// The stored default of each column of `tabla`, in order; no value for a column whose default is
// an expression.
QVector<std::optional<QVariant>> defectosDe(Database& db, const QString& tabla) {
  QVector<std::optional<QVariant>> r;
  auto rs = db.consultar(QStringLiteral("PRAGMA table_info(%1)").arg(Database::citar(tabla)));
  if (!rs) return r;
  for (const auto& f : rs->filas()) r << (f.value(4).isNull() ? std::optional<QVariant>(QVariant()) : valorLiteral(f.value(4).toString()));
  return r;
}

// Rows as they come out of the reader: into their table with their row id, or into the table
// of rows without one.
class Sumidero : public DestinoFilas {
public:
  Sumidero(Database& db, const QVector<TablaDestino>& tablas) : db_(db) {
    for (const TablaDestino& t : tablas) {
      QStringList cols = t.columnas > 0 ? db.columnas(t.nombre) : QStringList();
      QStringList citadas, marcas{QStringLiteral("?")};
      for (const QString& c : cols) {
        citadas << Database::citar(c);
        marcas << QStringLiteral("?");
      }
      // A table that cannot take rows as read has its rows set aside; the others go on.
      Error e;
      inserciones_.push_back(cols.isEmpty() ? nullptr
                                            : std::make_unique<SentenciaRepetida>(
                                                  db, QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (%3)")
                                                          .arg(Database::citar(t.nombre), citadas.join(QStringLiteral(", ")),
                                                               marcas.join(QStringLiteral(", "))),
                                                  &e));
      columnas_.push_back(int(cols.size()));
      defectos_.push_back(t.admiteMenos ? defectosDe(db, t.nombre) : QVector<std::optional<QVariant>>());
    }
  }

  bool fila(int tabla, qint64 rowid, const QVector<QVariant>& valores) override {
    SentenciaRepetida* ins = inserciones_[tabla].get();
    if (!ins || !ins->ok()) return false;
    QVariantList v{QVariant(qlonglong(rowid))};
    for (int c = 0; c < columnas_[tabla]; ++c) {
      if (c < valores.size()) {
        v << valores[c];
        continue;
      }
      // A row older than this column: its stored default, as the engine reads it.
      const std::optional<QVariant> defecto = defectos_[tabla].value(c);
      if (!defecto) return false;
      v << *defecto;
    }
    Error e;
    const int rc = ins->ejecutar(v, &e);
    if (rc == SQLITE_DONE) {
      ++conservadas_;
      return true;
    }
    // A row id already taken keeps the row that has it; anything else stops the repair.
    if ((rc & 0xff) != SQLITE_CONSTRAINT) fallar(e);
    return false;
  }

  bool apartada(const QString& donde, quint32 pagina, qint64 rowid, const QVector<QVariant>& valores) override {
    if (!error_.mensaje.isEmpty() || !prepararSinTabla(int(valores.size()))) return false;
    QVariantList v{donde, qlonglong(pagina), qlonglong(rowid)};
    for (int c = 0; c < columnasSinTabla_; ++c) v << valores.value(c);
    Error e;
    if (sinTabla_->ejecutar(v, &e) != SQLITE_DONE) return fallar(e);
    ++apartadas_;
    return true;
  }

  qint64 conservadas() const { return conservadas_; }
  qint64 apartadas() const { return apartadas_; }
  const Error& error() const { return error_; }

private:
  bool fallar(const Error& e) {
    if (error_.mensaje.isEmpty()) error_ = e;
    return false;
  }

  // The table of rows without one, with room for `valores` values.
  bool prepararSinTabla(int valores) {
    if (sinTabla_ && valores <= columnasSinTabla_) return true;
    Error e;
    if (!sinTabla_) {
      // An earlier repair's table is kept and added to.
      QStringList cols = db_.columnas(kTablaSinTabla);
      if (cols.isEmpty()) {
        if (!db_.ejecutar(QStringLiteral("CREATE TABLE %1 (\"Tabla\" TEXT, \"Pagina\" INTEGER, \"Fila\" INTEGER)")
                              .arg(Database::citar(kTablaSinTabla)), {}, &e))
          return fallar(e);
        cols = db_.columnas(kTablaSinTabla);
      }
      columnasSinTabla_ = int(cols.size()) - kColumnasOrigen;
    }
    for (int c = columnasSinTabla_ + 1; c <= valores; ++c)
      if (!db_.ejecutar(QStringLiteral("ALTER TABLE %1 ADD COLUMN \"C%2\"").arg(Database::citar(kTablaSinTabla)).arg(c), {}, &e))
        return fallar(e);
    columnasSinTabla_ = std::max(columnasSinTabla_, valores);
    QStringList marcas;
    for (int c = 0; c < kColumnasOrigen + columnasSinTabla_; ++c) marcas << QStringLiteral("?");
    sinTabla_.reset();
    sinTabla_ = std::make_unique<SentenciaRepetida>(
        db_, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(Database::citar(kTablaSinTabla), marcas.join(QStringLiteral(", "))), &e);
    return sinTabla_->ok() || fallar(e);
  }

  Database& db_;
  std::vector<std::unique_ptr<SentenciaRepetida>> inserciones_;
  QVector<int> columnas_;
  QVector<QVector<std::optional<QVariant>>> defectos_;
  std::unique_ptr<SentenciaRepetida> sinTabla_;
  int columnasSinTabla_ = 0;
  qint64 conservadas_ = 0;
  qint64 apartadas_ = 0;
  Error error_;
};

// Rebuilds a damaged file from what a page-by-page read reaches, into `temporal`. The tables
// are the program's own (`esperadas`); a table of the file the program has no definition of is
// made from its stored text only when that text is one plain definition. A file none of whose
// pages checks out with the key is left as it is: another installation's file, not one of ours,
// or one whose salt is lost with nothing kept of it.
void reconstruir(const QString& ruta, const QString& clave, const QVector<Tabla>& esperadas, Reparacion& r) {
  const std::optional<Resguardo> resguardo = leerResguardo(ruta);
  LectorDanado lector(ruta, claveMotor(clave), resguardo ? resguardo->sal : QByteArray());
  if (!lector.comprobable()) {
    r.estado = lector.sinSal() ? Reparacion::Estado::SinComprobar : Reparacion::Estado::Ilegible;
    return;
  }
  const EsquemaGuardado guardado = lector.esquema();
  if (!guardado.leido && guardado.tablas.isEmpty() && esperadas.isEmpty()) {
    // Without the list of tables nor a layout nothing read could be put back.
    r.error = errorPropio(SQLITE_CORRUPT, QStringLiteral("no se pudo leer la lista de tablas del archivo"), ruta);
    r.estado = Reparacion::Estado::Fallo;
    return;
  }
  const QString temporal = ruta + QStringLiteral(".reparando");
  auto descartar = [&] {
    QFile::remove(temporal);
    QFile::remove(temporal + QStringLiteral("-journal"));
  };
  std::optional<Database> nueva = Database::crear(temporal, clave, esperadas, &r.error);
  auto fallar = [&] {
    nueva.reset();
    descartar();
    r.estado = Reparacion::Estado::Fallo;
  };
  if (!nueva) return fallar();

  // With the file's list of tables lost, the roots kept beside it; one that is no longer a root
  // (the record is older than the file's tables) is not taken.
  QVector<std::pair<QString, quint32>> raicesGuardadas;
  if (!guardado.leido && resguardo) raicesGuardadas = resguardo->raices;
  auto raizGuardada = [&](const QString& nombre) -> quint32 {
    for (auto& [n, raiz] : raicesGuardadas)
      if (raiz && n.compare(nombre, Qt::CaseInsensitive) == 0) return std::exchange(raiz, 0);
    return 0;
  };
  auto libre = [&](quint32 raiz) { return raiz && lector.esRaizLibre(raiz) ? raiz : 0; };
  QVector<TablaDestino> destinos;
  QVector<bool> usada(guardado.tablas.size(), false);
  for (const Tabla& t : esperadas) {
    TablaDestino d{t.nombre, int(t.campos.size()), false, 0};
    for (int i = 0; i < guardado.tablas.size(); ++i) {
      if (usada[i] || guardado.tablas[i].nombre.compare(t.nombre, Qt::CaseInsensitive) != 0) continue;
      usada[i] = true;
      d.raiz = guardado.tablas[i].raiz;
    }
    if (!d.raiz) d.raiz = libre(raizGuardada(t.nombre));
    if (!d.raiz) d.raiz = libre(t.raiz);
    destinos << d;
  }
  // Tables of the file the program does not define, known only from the record: their rows
  // are set aside under their name rather than taken for another table's.
  for (const auto& [nombre, raiz] : raicesGuardadas)
    if (const quint32 propia = libre(raiz); propia && nuevaSinTabla(destinos, nombre))
      destinos << TablaDestino{nombre, -1, true, propia};
  for (int i = 0; i < guardado.tablas.size(); ++i) {
    if (usada[i]) continue;
    const ObjetoGuardado& o = guardado.tablas[i];
    // Columns added over time leave older rows shorter; the table of rows without one grows so.
    TablaDestino d{o.nombre, -1, true, o.raiz};
    if (nueva->columnas(o.nombre).isEmpty() && definirGuardada(*nueva, o.nombre, o.sql))
      d.columnas = int(nueva->columnas(o.nombre).size());
    if (d.columnas <= 0) d.columnas = -1;  // not made: its rows are kept without a table
    destinos << d;
  }

  // Rows already stored are copied as they are, even if a rule came later.
  if (!nueva->ejecutar(QStringLiteral("PRAGMA ignore_check_constraints = ON"), {}, &r.error) ||
      !nueva->comenzar(&r.error))
    return fallar();
  Sumidero sumidero(*nueva, destinos);
  const ResumenLectura l = lector.leer(destinos, sumidero, guardado.leido);
  if (l.detenida || !sumidero.error().mensaje.isEmpty()) {
    r.error = sumidero.error();
    return fallar();
  }
  if (!nueva->confirmar(&r.error)) return fallar();
  r.paginasIlegibles = l.paginasIlegibles;
  if (l.paginasValidas == 0) {
    nueva.reset();
    descartar();
    r.estado = Reparacion::Estado::Ilegible;
    return;
  }
  // Said incomplete only for what could not be read: rows of a page claimed twice are kept aside.
  r.completo = l.paginasIlegibles == 0 && l.celdasRotas == 0;
  r.filasConservadas = sumidero.conservadas();
  r.filasSinTabla = sumidero.apartadas();
  if (r.filasSinTabla > 0) r.tablaSinTabla = kTablaSinTabla;
  r.faltantes = faltantesDe(*nueva, esperadas);
  nueva->ejecutar(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
  nueva.reset();
  if (!reemplazar(ruta, temporal, true, r)) {
    descartar();
    r.estado = Reparacion::Estado::Fallo;
    return;
  }
  r.estado = Reparacion::Estado::Reparado;
  renovarResguardo(ruta, clave);
}

}  // namespace

bool Database::reparar(const QString& ruta, const QString& clave, Error* error) {
  const Reparacion r = reparar(ruta, clave, {}, true);
  if (r.estado == Reparacion::Estado::Sano || r.estado == Reparacion::Estado::Reparado) return true;
  if (error) {
    *error = r.error;
    if (r.estado == Reparacion::Estado::Ilegible || r.estado == Reparacion::Estado::NoCifrado ||
        r.estado == Reparacion::Estado::SinComprobar)
      *error = errorPropio(SQLITE_NOTADB, QStringLiteral("ninguna página del archivo se puede comprobar con la clave"), ruta);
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
  const QString temporal = ruta + QStringLiteral(".reparando");
  QFile::remove(temporal);
  QFile::remove(temporal + QStringLiteral("-journal"));

  if (QFileInfo(ruta).size() == 0 && !esperadas.isEmpty()) {
    // An empty file holds nothing: it is made again with its tables (the engine would take it
    // for a database without any).
    const bool creada = crear(temporal, clave, esperadas, &r.error).has_value();
    if (!creada || !reemplazar(ruta, temporal, false, r)) {
      QFile::remove(temporal);
      r.estado = Reparacion::Estado::Fallo;
      return r;
    }
    r.estado = Reparacion::Estado::Recreado;
    renovarResguardo(ruta, clave);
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
      // Also compares every index with its table: a stale page written back passes the quick check.
      // The step's own code: a damaged page can stop the check before its first row.
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v2(db->handle(), "PRAGMA integrity_check", -1, &st, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(st);
      if (rc == SQLITE_ROW)
        danado = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) != QLatin1String("ok");
      const QString mensaje = QString::fromUtf8(sqlite3_errmsg(db->handle()));
      sqlite3_finalize(st);
      if (rc != SQLITE_ROW && esDano(rc)) {
        danado = true;
      } else if (rc != SQLITE_ROW) {
        r.estado = Reparacion::Estado::Fallo;
        r.error = Error{rc, textoCodigo(rc), QStringLiteral("PRAGMA integrity_check"), mensaje};
        return r;
      }
    }
    if (db && !danado) {
      r.faltantes = faltantesDe(*db, esperadas);
      guardarResguardo(*db);
      return r;
    }
  }
  reconstruir(ruta, clave, esperadas, r);
  return r;
}

}  // namespace plat::db
