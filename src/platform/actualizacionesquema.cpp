// Files of earlier builds declared text columns with the program's own collation, which the
// standard tools lack: their tables and indexes are rebuilt with the engine's NOCASE.
#include "platform/database.h"
#include "platform/resguardo.h"

namespace plat::db {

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
  struct Objeto {
    QString tipo, nombre, tabla, sql;  // sql with NOCASE in place of the program's collation
  };
  QVector<Objeto> objetos;
  // The tables to rebuild: those whose own statement or an index's names the collation.
  QStringList tablas;
  auto lista = base->consultar(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                                              "ORDER BY rowid"), {}, error);
  if (!lista) return false;
  for (const auto& f : lista->filas()) {
    bool cambio = false;
    Objeto o{f.value(0).toString(), f.value(1).toString(), f.value(2).toString(),
             sinColacionPropia(f.value(3).toString(), &cambio)};
    if (cambio && !tablas.contains(o.tabla)) tablas << o.tabla;
    objetos.push_back(o);
  }
  if (tablas.isEmpty()) return true;

  // Rows already stored are copied as they are, even those a later rule would refuse. Each
  // stored statement runs alone: anything written after it is refused, never run.
  if (!base->ejecutar(QStringLiteral("PRAGMA ignore_check_constraints = ON"), {}, error)) return false;
  auto fallar = [&]() {
    base->deshacer();
    base->ejecutar(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    return false;
  };
  if (!base->comenzar(error)) return fallar();
  for (const QString& tabla : tablas) {
    QString tablaSql;
    QStringList dependientes;  // indexes and triggers, made again after the copy
    for (const Objeto& o : objetos) {
      if (o.tabla != tabla) continue;
      if (o.tipo == QLatin1String("table")) tablaSql = o.sql;
      else dependientes << o.sql;
    }
    const QStringList cols = base->columnas(tabla, error);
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
    const QString columnas = citadas.join(QStringLiteral(", "));
    if (!base->ejecutar(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(citar(tabla), citar(anterior)), {}, error) ||
        !base->ejecutar(tablaSql, {}, error) ||
        !base->ejecutar(QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3 ORDER BY rowid")
                            .arg(citar(tabla), columnas, citar(anterior)), {}, error) ||
        !base->ejecutar(QStringLiteral("DROP TABLE %1").arg(citar(anterior)), {}, error))
      return fallar();
    for (const QString& d : dependientes)
      if (!base->ejecutar(d, {}, error)) return fallar();
  }
  if (!base->confirmar(error)) return fallar();
  base->ejecutar(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
  // The tables moved to new root pages.
  guardarResguardo(*base);
  return true;
}

}  // namespace plat::db
