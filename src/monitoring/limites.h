#pragma once
// Alarm limits and enabled flags of a tunnel's probes: the typed-limit check, writing the keys
// back to the configuration file and re-reading them so they act at once, and the arithmetic of
// the limits form's layout.
#include <QString>
#include <optional>
#include <vector>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace mon {

// The limits a typed value must lie within, degrees, both included.
constexpr double kLimiteMinimo = -50;
constexpr double kLimiteMaximo = 100;

// A typed limit read as a number: the whole text, "." or "," as the decimal separator
// ("7,5" is 7.5). No value for an empty or non-numeric text.
std::optional<double> valorLimite(const QString& respuesta);
// The text stored for a numeric answer: as typed, with a decimal comma turned into a point so
// that the loader (leading number, "." as separator) reads back the same value.
QString textoLimite(const QString& respuesta);

// Re-reads every probe's "ALUSensor"/"ALLSensor" key of tunnel t into LimiteAlto/LimiteBajo.
void CargarLimites(EstadoPrograma& e, int t);

enum class ResultadoLimite { Cancelado, FueraDeRango, Guardado };

// Asks for probe r's high (alta) or low limit of tunnel t, checks it, writes the key and takes
// it into the state. MensajeActivo is set while each box is open.
ResultadoLimite EntradaLimite(EstadoPrograma& e, Servicios& s, int t, int r, bool alta);

// Writes "HABSensor" of every probe of tunnel t ("1" checked, "0" not) and reads it back into
// SensorHabilitado. `marcados` holds one flag per probe.
void AplicarHabilitacion(EstadoPrograma& e, int t, const std::vector<bool>& marcados);

// Where the form's last rows and buttons go for n shown probes, in twips.
struct DisposicionLimites {
  bool lineaVertical = false;   // the column's right border is shown
  int finLineaVertical = 0;     // its lower end
  int topBotones = 0;           // "Aplicar" and "Cerrar"
  int altoFormulario = 0;       // outer height, caption bar included
};
DisposicionLimites disposicionLimites(int sensores);

}  // namespace mon
