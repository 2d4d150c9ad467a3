#pragma once
// Tag search: to which tunnel and process a pallet tag number belongs, over every tunnel and
// process (pucho tags are not searched). The answer is a message box.
#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace cons {

void BuscarTarja(mon::EstadoPrograma& e, mon::Servicios& s);

}  // namespace cons
