/*
 * Reads a tunnel's processes and history for the query form. ListaProcesos and LeerProceso query
 * the processes file, in a table named after the tunnel. rangoDe turns the chosen process into a
 * time range. LeerHistoria streams the history rows in that range from SQLite into a TablaHistoria
 * of dates and a flat array of readings, and muestrasDe converts that table into mon::Muestra
 * rows. Each reader gives nullopt or nullptr on failure; LeerHistoria also reports the engine's
 * error.
 */
#include "query/historiaconsulta.h"

#include <sqlcipher/sqlite3.h>

#include <cmath>
#include <limits>

#include "monitoring/basesdatos.h"

namespace cons {

namespace db = plat::db;

namespace {

const QString kProcesos = QStringLiteral("Procesos");

// Stored date columns hold "yyyy-MM-dd HH:mm:ss"; fixed positions read much faster than a format.
int digitos(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    // A non-digit gives −1, which makes the QDate or the time invalid, so the text falls through
    // to the general parser.
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Local wall-clock text to date-time. A local QDateTime asks the C library for the zone rules on
// every conversion (a file check each time, about as slow as reading the row); so the offset from
// UTC is taken once per hour of wall-clock time and each row carries it as a fixed offset: the
// same instant and the same wall-clock date and time.
class LectorFechas {
public:
  QDateTime leer(const char* p, int n) {
    // The fixed shape is checked first: 19 bytes, with separators at offsets 4, 7, 10, 13 and 16.
    if (n == 19 && p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':') {
      const QDate d(digitos(p, 4), digitos(p + 5, 2), digitos(p + 8, 2));
      const int h = digitos(p + 11, 2), m = digitos(p + 14, 2), s = digitos(p + 17, 2);
      if (d.isValid() && QTime::isValid(h, m, s)) {
        // Rows come ordered by Fecha, so the cached offset is recomputed only when the day or the
        // hour changes.
        if (d != dia_ || h != hora_) {
          dia_ = d;
          hora_ = h;
          const QDateTime inicio(d, QTime(h, 0));
          // An hour the clock skips or repeats is left to the full conversion.
          const QDateTime fin(d, QTime(h, 59, 59));
          // The hour counts as fixed only if its start exists as written and the offset is the
          // same at its first and last second.
          fija_ = inicio.isValid() && fin.isValid() && inicio.time() == QTime(h, 0) &&
                  inicio.offsetFromUtc() == fin.offsetFromUtc();
          desfase_ = inicio.offsetFromUtc();
        }
        if (!fija_) return QDateTime(d, QTime(h, m, s));
        return QDateTime(d, QTime(h, m, s), Qt::OffsetFromUTC, desfase_);
      }
    }
    return db::fechaDeTexto(QString::fromUtf8(p, n));
  }

private:
  QDate dia_;
  int hora_ = -1;
  int desfase_ = 0;
  bool fija_ = false;
};

}  // namespace

std::optional<QStringList> ListaProcesos(mon::Servicios& s, const QString& tunel) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos, mon::Espera::Lectura);
  if (!op.ok()) return std::nullopt;
  // The tunnel name is quoted as an identifier. Rows come in rowid order.
  auto rs = op.consultar(QStringLiteral("SELECT Proceso FROM %1 ORDER BY rowid").arg(db::Database::citar(tunel)));
  // A failed open or query gives nullopt; a table with no rows gives an empty list.
  if (!rs) return std::nullopt;
  QStringList r;
  for (const auto& f : rs->filas()) r << f.value(0).toString();
  return r;
}

std::optional<ProcesoConsultado> LeerProceso(mon::Servicios& s, const QString& tunel, const QString& proceso) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos, mon::Espera::Lectura);
  if (!op.ok()) return std::nullopt;
  // The name is trimmed and compared under the ES collation; only the first match by rowid is
  // read.
  auto rs = op.consultar(QStringLiteral("SELECT * FROM %1 WHERE Proceso COLLATE ES = ? ORDER BY rowid LIMIT 1").arg(db::Database::citar(tunel)),
                         {proceso.trimmed()});
  if (!rs || rs->vacio()) return std::nullopt;
  rs->primero();
  auto fecha = [&](const char* c) { return db::fechaDeTexto(rs->valor(QString::fromLatin1(c)).toString()); };
  auto txt = [&](const char* c) { return rs->valor(QString::fromLatin1(c)).toString(); };
  ProcesoConsultado p;
  p.proceso = txt("Proceso");
  // Each date and time column is parsed as a full date-time, and only its date or time part is
  // kept.
  p.fechaIni = fecha("Fecha_Ini").date();
  p.horaIni = fecha("Hora_Ini").time();
  p.fechaFin = fecha("Fecha_Fin").date();
  p.horaFin = fecha("Hora_Fin").time();
  p.operador = txt("Operador");
  p.operadorFin = txt("OperadorFin");
  p.condicion = txt("Condicion");
  p.producto = txt("Producto");
  p.origen = txt("Origen");
  p.destino = txt("Destino");
  p.envase = txt("Envase");
  p.observacion = txt("Observacion");
  p.pallets = rs->valor(QStringLiteral("Pallets")).toInt();
  p.puchos = rs->valor(QStringLiteral("Puchos")).toInt();
  return p;
}

RangoHistoria rangoDe(const std::optional<ProcesoConsultado>& p, const QDateTime& ahora) {
  auto instante = [](const QDate& d, const QTime& t) {
    // A missing time means midnight of that date; a missing date leaves that end of the range at
    // ahora.
    return d.isValid() ? QDateTime(d, t.isValid() ? t : QTime(0, 0)) : QDateTime();
  };
  // Without a process both ends are ahora, and any end whose date is invalid keeps ahora.
  RangoHistoria r{ahora, ahora};
  if (!p) return r;
  const QDateTime fin = instante(p->fechaFin, p->horaFin);
  const QDateTime ini = instante(p->fechaIni, p->horaIni);
  if (fin.isValid()) r.hasta = fin;
  if (ini.isValid()) r.desde = ini;
  return r;
}

std::optional<double> TablaHistoria::valor(int fila, int p) const {
  const int n = lecturas();
  if (fila < 0 || fila >= filas() || p < 0 || p >= n) return std::nullopt;
  // Readings are row-major: row fila, reading p at fila × n + p.
  const double v = valores[static_cast<size_t>(fila) * n + p];
  if (std::isnan(v)) return std::nullopt;
  return v;
}

std::shared_ptr<const TablaHistoria> LeerHistoria(mon::Servicios& s, const QString& tunel, const RangoHistoria& r) {
  mon::OperacionBD op(s, mon::archivoHistoria(s, tunel), tunel, mon::Espera::Lectura);
  if (!op.ok()) return nullptr;
  sqlite3* h = op.db()->handle();
  // Streamed straight into the compact table: a copied result of 100,000 rows of variants would
  // take several times the memory.
  const QByteArray desde = db::textoFecha(r.desde).toUtf8(), hasta = db::textoFecha(r.hasta).toUtf8();
  QString sql;
  using Sentencia = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
  // sql keeps the last text prepared for the error report. A failed prepare gives an empty
  // Sentencia; otherwise both range ends are bound as text, copied by SQLite.
  auto preparar = [&](const QString& texto) {
    sql = texto;
    sqlite3_stmt* st = nullptr;
    const QByteArray u = texto.toUtf8();
    if (sqlite3_prepare_v2(h, u.constData(), static_cast<int>(u.size()), &st, nullptr) != SQLITE_OK) st = nullptr;
    if (st) {
      sqlite3_bind_text(st, 1, desde.constData(), static_cast<int>(desde.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, hasta.constData(), static_cast<int>(hasta.size()), SQLITE_TRANSIENT);
    }
    return Sentencia(st, sqlite3_finalize);
  };
  auto fallar = [&]() -> std::shared_ptr<const TablaHistoria> {
    mon::informarErrorBD(s, db::errorDelMotor(h, sql), tunel);
    return nullptr;
  };

  // The count first, so that the table is sized once.
  Sentencia cuenta = preparar(QStringLiteral("SELECT Count(*) FROM Historia WHERE Fecha BETWEEN ? AND ?"));
  if (!cuenta || sqlite3_step(cuenta.get()) != SQLITE_ROW) return fallar();
  const qint64 esperadas = sqlite3_column_int64(cuenta.get(), 0);
  // The count statement is finalized before the row statement is prepared.
  cuenta.reset();

  Sentencia st = preparar(QStringLiteral("SELECT * FROM Historia WHERE Fecha BETWEEN ? AND ? ORDER BY Fecha, rowid"));
  if (!st) return fallar();
  auto t = std::make_shared<TablaHistoria>();
  const int columnas = sqlite3_column_count(st.get());
  for (int c = 0; c < columnas; ++c) t->columnas << QString::fromUtf8(sqlite3_column_name(st.get(), c));
  const int n = t->lecturas();
  t->fechas.reserve(static_cast<size_t>(esperadas));
  t->valores.reserve(static_cast<size_t>(esperadas) * static_cast<size_t>(n));
  LectorFechas lector;
  // Every column call takes the connection's lock; held once here, each of those is a re-entry.
  sqlite3_mutex_enter(sqlite3_db_mutex(h));
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    // Column 0 is read as the date and columns 1 to n as readings. An SQL NULL becomes NaN, which
    // valor turns back into nullopt.
    const char* f = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    t->fechas.push_back(f ? lector.leer(f, sqlite3_column_bytes(st.get(), 0)) : QDateTime());
    for (int c = 1; c <= n; ++c)
      t->valores.push_back(sqlite3_column_type(st.get(), c) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                                           : sqlite3_column_double(st.get(), c));
  }
  // The lock is released before the final status is checked, so the error path never returns
  // holding it.
  sqlite3_mutex_leave(sqlite3_db_mutex(h));
  if (rc != SQLITE_DONE) return fallar();
  return t;
}

std::vector<mon::Muestra> muestrasDe(const TablaHistoria& t, int sensores) {
  std::vector<mon::Muestra> r(static_cast<size_t>(t.filas()));
  for (int i = 0; i < t.filas(); ++i) {
    mon::Muestra& m = r[static_cast<size_t>(i)];
    m.fecha = t.fechas[static_cast<size_t>(i)];
    // A negative sensor count gives each sample an empty value list.
    m.valores.resize(static_cast<size_t>(std::max(sensores, 0)));
    // Positions past the table's readings come back as nullopt from valor.
    for (int p = 0; p < sensores; ++p) m.valores[static_cast<size_t>(p)] = t.valor(i, p);
  }
  return r;
}

}  // namespace cons
