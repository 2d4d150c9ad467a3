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

// Takes the sample of tunnel t now and hands it to the writer, which appends it to the tunnel's
// history file after every earlier sample of the tunnel. Probes past the columns the file had at
// start-up (the operator was told then) are left out; a file that has fewer columns than that
// (another file put in its place) or cannot take the row keeps it waiting with its own
// instant, whole. False when
// tunnel t records no history.
bool EscribirFilaHistoria(const EstadoPrograma& e, Servicios& s, int t);

// The alarm log row at instant `ahora`, handed to the writer for "Alarmas.dat".
void EscribirFilaAlarma(Servicios& s, const QDateTime& ahora, const QString& descripcion, const QString& equipo,
                        const QString& operador);

}  // namespace mon
