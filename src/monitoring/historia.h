#pragma once
// History rows: the tunnel's enabled numeric readings at one instant.
#include <QDateTime>
#include <QVariant>
#include <QVector>
#include <utility>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace mon {

// The row of tunnel t at instant `ahora`: (column position, value) pairs; position 0 is `Fecha`,
// n + 1 the probe's reading rounded to one decimal. A probe that is disabled or reads no number
// is left out, so its column stays empty.
QVector<std::pair<int, QVariant>> FilaHistoria(const EstadoPrograma& e, int t, const QDateTime& ahora);

// Appends the row of tunnel t to its history file now. Columns the file does not have are
// skipped. Returns true when the row was stored.
bool EscribirFilaHistoria(const EstadoPrograma& e, Servicios& s, int t);

}  // namespace mon
