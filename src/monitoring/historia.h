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

// Takes the sample of tunnel t now and appends it to the tunnel's history file, after any earlier
// sample of the tunnel still waiting. Columns the file does not have are skipped. A sample that
// cannot be stored waits in `HistoriaPendiente` with its own instant, so none is lost to a file
// busy or a disk full for a while. Returns true when nothing of the tunnel is left waiting.
bool EscribirFilaHistoria(EstadoPrograma& e, Servicios& s, int t);

// Tries the waiting samples of every tunnel again.
void ReintentarHistoria(EstadoPrograma& e, Servicios& s);

// Samples kept per tunnel while its file cannot be written: a week at one a minute.
inline constexpr size_t kMaxHistoriaPendiente = 10080;

}  // namespace mon
