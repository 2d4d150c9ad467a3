#pragma once
// How the program's tables are declared in a new file: text columns with the engine's NOCASE (so
// the standard tools read and write them), dates as sortable text, each type's rule as a CHECK,
// and the history table's index on its date.
#include <QStringList>
#include <QVector>

#include "platform/database.h"

namespace plat::db {

// The CREATE statements of these tables and their indexes, in order, one statement each.
QStringList sentenciasCreacion(const QVector<Tabla>& tablas);

}  // namespace plat::db
