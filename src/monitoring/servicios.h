#pragma once
// What the program's logic needs from its surroundings, as seams a test replaces:
// the program folder, the database password, message boxes, the clock and the way to end.
#include <QHash>
#include <QString>
#include <functional>

#include "platform/clock.h"
#include "platform/prompter.h"

namespace mon {

struct EstadoPrograma;
class EscritorRegistros;

struct Servicios {
  QString carpeta;              // program folder, no trailing separator
  QString claveBD;              // the installation's database password
  plat::Prompter* prompter = nullptr;
  plat::Clock* reloj = nullptr;
  // Stores history samples and alarm rows off the screen thread; set by main (and tests).
  EscritorRegistros* escritor = nullptr;

  // History files that had fewer probe columns than their tunnel at start-up (the operator was
  // told then): file → its column count. Samples leave out the probes past it.
  QHash<QString, int> columnasHistoria;

  // Ending the program: stop every timer first, then leave the event loop. Set by main;
  // tests leave the defaults and look at `terminando`.
  std::function<void()> detenerTemporizadores;
  std::function<void()> salir;
  bool terminando = false;

  // A path under the program folder, names matched without regard to letter case.
  QString ruta(const QString& relativa) const;
  QString rutaSistema(const QString& archivo) const { return ruta(QStringLiteral("Sistema/") + archivo); }
};

// A message or input box of the prompter, with MensajeActivo set while it is open, so the
// timers leave the screen alone meanwhile.
int mensaje(EstadoPrograma& e, Servicios& s, const QString& texto, int estilo, const QString& titulo);
QString entrada(EstadoPrograma& e, Servicios& s, const QString& texto, const QString& titulo);

// The database password: key `ClaveBaseDatos` of section `Seguridad` in "Sistema/Seguridad.ini",
// or the shipped value when the file or key is missing.
QString leerClaveBD(const QString& carpetaSistema);
extern const char* const kClaveBDPredeterminada;

}  // namespace mon
