#pragma once
// The start-up loader: reads the configuration file, loads the users, sizes the program-wide
// state, creates the databases on the first run and repairs them on every start.
#include <QString>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace mon {

// Returns true with the state ready, or false after telling the user why the program must end.
bool LeerConfiguracion(EstadoPrograma& e, Servicios& s);

// Seconds `TimeOutMax` may give the first readings: the alarm scan waits that long at most.
constexpr int kTimeOutMaxMinimo = 1;
constexpr int kTimeOutMaxMaximo = 120;

// Bytes of a file name kept free for the endings added to a tunnel's history file name
// (".dat", journals, set-aside copies such as ".dat.20260314-102030.bak").
constexpr long kReservaSufijosArchivo = 48;

// The longest file name the file system of `carpeta` takes, in bytes.
long maximoNombreArchivo(const QString& carpeta);

// Why a tunnel name cannot be a folder, a file and a table name; empty when it can.
QString problemaNombreTunel(const QString& nombre, long maximoBytes = 255);

}  // namespace mon
