#pragma once
// What the operator reads while a file cannot take its rows: the history of a tunnel (`nombre`
// is the tunnel's name) or the alarm log (`nombre` "Alarmas"), with how many rows wait.
#include <QString>
#include <QVector>

#include "platform/rotulopartes.h"

namespace mon {

// "1 muestra espera", "3 muestras esperan"; "1 alarma espera", "2 alarmas esperan".
QString filasQueEsperan(const QString& nombre, int pendientes);

// The status bar's line for the file: the tunnel's name gives way first, then the reason; the
// counts (waiting, and dropped at the backlog's cap) always show.
QVector<plat::ParteRotulo> lineaFallaEscritura(const QString& nombre, const QString& motivo, int pendientes,
                                               int descartadas = 0);

// The box that opens once for each episode.
QString cajaFallaEscritura(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes);

// The box that opens when the file's backlog reaches its cap and its oldest rows start to be dropped.
QString cajaDescarte(const QString& nombre, const QString& archivo, int descartadas);

}  // namespace mon
