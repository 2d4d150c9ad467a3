#pragma once
// Every single-instance window of the program, registered by name.
#include <functional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/formularios.h"

namespace mon {
class VentanaPrincipal;
}
namespace plat {
class ServicioHojaCalculo;
}

// `oficina` runs the reports of the query form; it lives as long as the program.
void registrarVentanas(plat::Formularios& f, mon::EstadoPrograma& e, mon::Servicios& s, plat::ServicioHojaCalculo& oficina,
                       std::function<mon::VentanaPrincipal*()> principal);
