#pragma once
// The alarm rules: which probe is in alarm at a scan, what is logged, what "Aceptar" acknowledges.
#include <QString>
#include <functional>

#include "monitoring/estado.h"

namespace mon {

enum class TipoAlarma { Alta, Baja, Error, Sonda };

QString textoVentanaAlarma(TipoAlarma tipo);   // followed by the tunnel's name
QString textoRegistroAlarma(TipoAlarma tipo);  // followed by the probe's name
QString letraAlarma(TipoAlarma tipo);          // "H", "L", "E", "P"

struct AccionesAlarma {
  // The alarm window shows this alarm (called for every alarm raised, in scan order).
  std::function<void(int t, int n, TipoAlarma tipo)> mostrar;
  // Stores the log row; returns true once it is stored. Called while the alarm is not yet logged.
  std::function<bool(int t, int n, TipoAlarma tipo)> registrar;
};

// One scan of every probe of every tunnel; does nothing while a box of a form is open.
void EscanearAlarmas(EstadoPrograma& e, const AccionesAlarma& acciones);
// "Aceptar": acknowledges the conditions of the probe shown that still hold.
void AceptarAlarma(EstadoPrograma& e);

}  // namespace mon
