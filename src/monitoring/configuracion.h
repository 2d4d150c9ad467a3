#pragma once
// The start-up loader: reads the configuration file, loads the users, sizes the program-wide
// state, creates the databases on the first run and repairs them on every start.
#include <QString>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace mon {

// Returns true with the state ready, or false after telling the user why the program must end.
bool LeerConfiguracion(EstadoPrograma& e, Servicios& s);

// Why a tunnel name cannot be a folder, a file and a table name; empty when it can.
QString problemaNombreTunel(const QString& nombre);

}  // namespace mon
