/*
 * Edits a tunnel's alarm limits and probe enable flags in the configuration file and computes the
 * layout of the limits form. Each change is written to the tunnel's section and then read back
 * into the state, so the state holds what the file holds rather than what was typed. A failed
 * write is reported only on standard error.
 */
#include "monitoring/limites.h"

#include <algorithm>
#include <cstdio>

#include "platform/conversions.h"
#include "platform/profile.h"

namespace mon {

namespace conv = plat::conv;

namespace {

// Sections are 1-based: tunnel index 0 maps to "Sector1".
QString seccion(int t) { return QStringLiteral("Sector%1").arg(t + 1); }

bool tunelValido(const EstadoPrograma& e, int t) {
  return t >= 0 && t < e.TotalProcesos && static_cast<size_t>(t) < e.NumSensores.size();
}

// Clamped to 0..16, so a bad count cannot index past the per-probe arrays.
int sensores(const EstadoPrograma& e, int t) { return std::clamp(e.NumSensores[t], 0, kMaxSensores); }

void escribir(const EstadoPrograma& e, int t, const QString& clave, const QString& valor) {
  if (!plat::EscribirIni(e.ArchivoConfiguracion, seccion(t), clave, valor))
    std::fprintf(stderr, "zevurivov: no se pudo escribir %s de [%s] en %s\n", qUtf8Printable(clave),
                 qUtf8Printable(seccion(t)), qUtf8Printable(e.ArchivoConfiguracion));
}

}  // namespace

std::optional<double> valorLimite(const QString& respuesta) { return conv::real(respuesta); }

QString textoLimite(const QString& respuesta) {
  QString t = respuesta.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  return t;
}

void CargarLimites(EstadoPrograma& e, int t) {
  if (!tunelValido(e, t)) return;
  for (int r = 0; r < sensores(e, t); ++r) {
    const QString k = QString::number(r + 1);
    e.LimiteAlto[t][r] = conv::numeroInicial(plat::LeerIni(e.ArchivoConfiguracion, seccion(t), QStringLiteral("ALUSensor") + k));
    e.LimiteBajo[t][r] = conv::numeroInicial(plat::LeerIni(e.ArchivoConfiguracion, seccion(t), QStringLiteral("ALLSensor") + k));
  }
}

ResultadoLimite EntradaLimite(EstadoPrograma& e, Servicios& s, int t, int r, bool alta) {
  if (!tunelValido(e, t) || r < 0 || r >= sensores(e, t)) return ResultadoLimite::Cancelado;
  // The title names the probe, but a window manager may shorten it: the text names it too.
  const QString respuesta = entrada(e, s,
                                    (alta ? QStringLiteral("Ingrese valor de alarma por alta temperatura")
                                          : QStringLiteral("Ingrese valor de alarma por baja temperatura")) +
                                        QStringLiteral("\nSensor: %1\nTúnel: %2").arg(e.EtiquetasSensor[t][r], e.Sectores[t]),
                                    QStringLiteral("Cambio de condición de alarma ") + e.EtiquetasSensor[t][r]);
  const std::optional<double> v = valorLimite(respuesta);
  // No number means Cancelado, and nothing is written.
  if (!v) return ResultadoLimite::Cancelado;
  // Both ends are included: 100 is stored, while 100.5 shows an error box and nothing is written.
  if (*v < kLimiteMinimo || *v > kLimiteMaximo) {
    mensaje(e, s, QStringLiteral("Error de entrada de Datos"), plat::SoloAceptar, QStringLiteral("Mensaje de Error"));
    return ResultadoLimite::FueraDeRango;
  }
  // Stores textoLimite's form, so "7,5" is written as "7.5"; CargarLimites then reloads every
  // probe of the tunnel.
  escribir(e, t, (alta ? QStringLiteral("ALUSensor") : QStringLiteral("ALLSensor")) + QString::number(r + 1),
           textoLimite(respuesta));
  CargarLimites(e, t);
  return ResultadoLimite::Guardado;
}

void AplicarHabilitacion(EstadoPrograma& e, int t, const std::vector<bool>& marcados) {
  if (!tunelValido(e, t)) return;
  // Covers only the probes that both the tunnel and marcados reach: 8 probes with 6 flags update
  // probes 1..6 and leave 7 and 8 as they were.
  const int n = std::min(sensores(e, t), static_cast<int>(marcados.size()));
  for (int r = 0; r < n; ++r) {
    const QString clave = QStringLiteral("HABSensor") + QString::number(r + 1);
    escribir(e, t, clave, marcados[r] ? QStringLiteral("1") : QStringLiteral("0"));
    // As the loader reads it: a key still missing (failed write) leaves the probe disabled.
    e.SensorHabilitado[t][r] = conv::byte(plat::LeerIni(e.ArchivoConfiguracion, seccion(t), clave)).value_or(0);
  }
}

DisposicionLimites disposicionLimites(int sensores) {
  DisposicionLimites d;
  const int n = std::clamp(sensores, 0, kMaxSensores);
  int finFilas;
  if (n > 0) {
    // With n = 3, finFilas is 720+720+375 = 1815 and the line ends at 1080+720 = 1800; the buttons
    // go at 1935 and the form height is 1935+995 = 2930.
    finFilas = 720 + 360 * (n - 1) + 375;  // bottom of the last row's limit cells
    d.lineaVertical = true;
    d.finLineaVertical = 1080 + 360 * (n - 1);
  } else {
    // With no probes, finFilas is 735, so the buttons go at 855 and the form height is 1850.
    finFilas = 480 + 255;  // no rows: the buttons go under the column headings
    d.finLineaVertical = 720;
  }
  d.topBotones = finFilas + 120;
  d.altoFormulario = d.topBotones + 495 + 500;
  return d;
}

}  // namespace mon
