/*
 * Applies the alarm rules to every probe at each scan. Each condition (high, low, communication
 * error, probe failure) keeps two flags per probe. Aceptada stops the alarm from being raised
 * again; Registrada makes sure only one log row is stored per episode. Both flags clear once the
 * condition no longer holds. levantar records the probe it raised, and AceptarAlarma later
 * acknowledges whatever still holds on that probe, so the last alarm raised in a scan is the one
 * acknowledged.
 */
#include "monitoring/alarmas.h"

namespace mon {

QString textoVentanaAlarma(TipoAlarma tipo) {
  switch (tipo) {
    case TipoAlarma::Alta: return QStringLiteral("ALARMA POR ALTA TEMPERATURA ");
    case TipoAlarma::Baja: return QStringLiteral("ALARMA POR BAJA TEMPERATURA ");
    case TipoAlarma::Error: return QStringLiteral("ERROR COMUNICACIÓN ");
    case TipoAlarma::Sonda: return QStringLiteral("ERROR SONDA ");
  }
  // An enum value outside the four cases yields an empty string; the same holds for the two
  // functions below.
  return QString();
}

// Only the error and probe texts differ from the window's wording.
QString textoRegistroAlarma(TipoAlarma tipo) {
  switch (tipo) {
    case TipoAlarma::Alta: return QStringLiteral("ALARMA POR ALTA TEMPERATURA ");
    case TipoAlarma::Baja: return QStringLiteral("ALARMA POR BAJA TEMPERATURA ");
    case TipoAlarma::Error: return QStringLiteral("Error de Comunicación ");
    case TipoAlarma::Sonda: return QStringLiteral("Falla Sonda ");
  }
  return QString();
}

QString letraAlarma(TipoAlarma tipo) {
  switch (tipo) {
    case TipoAlarma::Alta: return QStringLiteral("H");
    case TipoAlarma::Baja: return QStringLiteral("L");
    case TipoAlarma::Error: return QStringLiteral("E");
    case TipoAlarma::Sonda: return QStringLiteral("P");
  }
  return QString();
}

namespace {

void levantar(EstadoPrograma& e, const AccionesAlarma& a, int t, int n, TipoAlarma tipo, bool& registrada) {
  // Each call overwrites these, so after a scan they name the last probe raised in
  // tunnel-then-sensor order.
  e.AlarmaTunel = t;
  e.AlarmaSensor = n;
  if (a.mostrar) a.mostrar(t, n, tipo);
  // The logged flag follows the stored row, so a failed write is tried again at the next scan.
  if (!registrada && a.registrar) registrada = a.registrar(t, n, tipo);
}

}  // namespace

void EscanearAlarmas(EstadoPrograma& e, const AccionesAlarma& a) {
  // The whole scan is skipped, so nothing is raised or cleared while the flag is set.
  if (e.MensajeActivo) return;
  for (int t = 0; t < e.TotalProcesos; ++t) {
    for (int n = 0; n < e.NumSensores[t]; ++n) {
      const Lectura v = e.Lecturas[t][n];
      if (v.esNumero()) {
        if (!e.AceptadaAlta[t][n] && v.valor > e.LimiteAlto[t][n]) {
          levantar(e, a, t, n, TipoAlarma::Alta, e.RegistradaAlta[t][n]);
        } else if (v.valor < e.LimiteAlto[t][n]) {
          e.AceptadaAlta[t][n] = e.RegistradaAlta[t][n] = false;
        }
        if (!e.AceptadaBaja[t][n] && v.valor < e.LimiteBajo[t][n]) {
          levantar(e, a, t, n, TipoAlarma::Baja, e.RegistradaBaja[t][n]);
        } else if (v.valor > e.LimiteBajo[t][n]) {
          e.AceptadaBaja[t][n] = e.RegistradaBaja[t][n] = false;
        }
      }
      // A number or no value is neither marker; a marker never touches the temperature alarms.
      if (!e.AceptadaError[t][n] && v.esErr()) {
        levantar(e, a, t, n, TipoAlarma::Error, e.RegistradaError[t][n]);
      } else if (!v.esErr()) {
        e.AceptadaError[t][n] = e.RegistradaError[t][n] = false;
      }
      if (!e.AceptadaSonda[t][n] && v.esPf()) {
        levantar(e, a, t, n, TipoAlarma::Sonda, e.RegistradaSonda[t][n]);
      } else if (!v.esPf()) {
        e.AceptadaSonda[t][n] = e.RegistradaSonda[t][n] = false;
      }
    }
  }
}

void AceptarAlarma(EstadoPrograma& e) {
  const int t = e.AlarmaTunel, n = e.AlarmaSensor;
  // The sensor index is checked against kMaxSensores, not that tunnel's NumSensores.
  if (t < 0 || t >= e.TotalProcesos || n < 0 || n >= kMaxSensores) return;
  const Lectura v = e.Lecturas[t][n];
  // Only conditions still present are acknowledged; a reading already back in range sets nothing.
  if (v.esNumero()) {
    if (v.valor > e.LimiteAlto[t][n]) e.AceptadaAlta[t][n] = true;
    if (v.valor < e.LimiteBajo[t][n]) e.AceptadaBaja[t][n] = true;
  }
  if (v.esPf()) e.AceptadaSonda[t][n] = true;
  if (v.esErr()) e.AceptadaError[t][n] = true;
}

}  // namespace mon
