#pragma once
// Reading the alarm log (table `Alarmas` of "Alarmas.dat") for the alarm history form.
#include <QDateTime>
#include <QStringList>
#include <optional>

#include "monitoring/servicios.h"
#include "platform/database.h"

namespace mon {

// The distinct `Equipo` values of the log, in the engine's order; rows without one are skipped.
QStringList EquiposAlarmas(Servicios& s);

// The alarms of one tunnel (letter case ignored) whose `Activacion` lies within
// [desde, hasta], both taken to the minute: from hh:mm:00 of `desde` to hh:mm:59 of `hasta`.
// Every column, in logging order. No value when the database could not be read (the error
// has gone through the database error policy).
std::optional<plat::db::Recordset> ConsultarAlarmas(Servicios& s, const QString& equipo, const QDateTime& desde,
                                                    const QDateTime& hasta);

// The rows of a query as the grid shows them: `Activacion` as "dd/MM/yyyy HH:mm:ss".
QVector<QVector<QVariant>> FilasParaGrilla(const plat::db::Recordset& rs);

}  // namespace mon
