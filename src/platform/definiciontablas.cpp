#include "platform/definiciontablas.h"

namespace plat::db {

namespace {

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

}  // namespace

QStringList sentenciasCreacion(const QVector<Tabla>& tablas) {
  QStringList r;
  for (const Tabla& t : tablas) {
    QStringList defs;
    for (const Campo& c : t.campos) defs << definicionColumna(c);
    r << QStringLiteral("CREATE TABLE %1 (%2)").arg(Database::citar(t.nombre), defs.join(QStringLiteral(", ")));
    bool conFecha = false;
    for (const Campo& c : t.campos) conFecha = conFecha || c.nombre.compare(QLatin1String("Fecha"), Qt::CaseInsensitive) == 0;
    if (conFecha && t.nombre.compare(QLatin1String("Historia"), Qt::CaseInsensitive) == 0) {
      // The history screens read the newest rows of a time range.
      r << QStringLiteral("CREATE INDEX %1 ON %2 (\"Fecha\")")
               .arg(Database::citar(t.nombre + QStringLiteral("_Fecha")), Database::citar(t.nombre));
    }
  }
  return r;
}

}  // namespace plat::db
