#pragma once
// Every single-instance window of the program, registered by name.
#include <functional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/formularios.h"

namespace mon {
class VentanaPrincipal;
}

void registrarVentanas(plat::Formularios& f, mon::EstadoPrograma& e, mon::Servicios& s,
                       std::function<mon::VentanaPrincipal*()> principal);
