#pragma once
// Turning module reads into the readings table. Free of any transport, so tests drive it directly.
#include <cstdint>

#include "monitoring/estado.h"

namespace mon {

// Failed reads in a row before a module is marked "ERR"; the count cycles back to 3 at 69.
constexpr int kFallosParaErr = 3;

// A temperature module answered: word 0 in tenths of a degree (signed), word 1 its status.
void LecturaAIHecha(EstadoPrograma& e, int m, std::int16_t palabra0, std::uint16_t palabra1);
// A temperature module's read failed.
void LecturaAIFallida(EstadoPrograma& e, int m);
// A digital module answered with its state bit.
void LecturaDIHecha(EstadoPrograma& e, int m, bool estado);
void LecturaDIFallida(EstadoPrograma& e, int m);

// Rebuilds every tunnel's readings from the modules' stored values: "OUT" over "PF" over the value.
void RefrescarLecturas(EstadoPrograma& e);
// Rebuilds the digital states from the digital modules' stored values.
void RefrescarEstadosDI(EstadoPrograma& e);

}  // namespace mon
