// The work of the main window's timers: one alarm scan over 20 tunnels x 16 probes, and one
// history row appended for every tunnel (open, append, close each time, as the program does).
#include "cifra.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "monitoring/alarmas.h"
#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"
#include "monitoring/historia.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "support/instalacion.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Every probe enabled, limits -2 and 8.
  mon::EstadoPrograma e = prueba::estadoDePrueba(QVector<int>(20, 16));
  for (int t = 0; t < 20; ++t) {
    e.ProcesoCorriendo[t] = true;
    for (int n = 0; n < 16; ++n) {
      // A mix: most in range, some high (acknowledged after the first scan), some failing.
      e.Lecturas[t][n] = n % 7 == 0 ? mon::Lectura::numero(9.1) : n % 11 == 0 ? mon::Lectura::err() : mon::Lectura::numero(3.4);
    }
  }
  mon::AccionesAlarma acciones;
  acciones.registrar = [](int, int, mon::TipoAlarma) { return true; };
  std::vector<double> scans;
  for (int i = 0; i < 2000; ++i) {
    QElapsedTimer r;
    r.start();
    mon::EscanearAlarmas(e, acciones);
    scans.push_back(r.nsecsElapsed() / 1e6);
  }

  QTemporaryDir dir;
  QDir(dir.path()).mkpath("Sistema");
  plat::SystemClock reloj;
  mon::Servicios s;
  s.carpeta = dir.path();
  s.claveBD = mon::kClaveBDPredeterminada;
  s.reloj = &reloj;
  plat::db::prepararClave(s.claveBD);
  mon::EscritorRegistros escritor(s.claveBD);
  s.escritor = &escritor;
  for (int t = 0; t < 20; ++t) {
    plat::db::Error err;
    plat::db::Database::crear(mon::archivoHistoria(s, e.Sectores[t]), s.claveBD, {mon::tablaHistoria(16)}, &err);
  }
  std::vector<double> ticks;
  for (int i = 0; i < 30; ++i) {
    QElapsedTimer r;
    r.start();
    for (int t = 0; t < 20; ++t) mon::EscribirFilaHistoria(e, s, t);
    escritor.esperarGuardado(60000);  // stored by the writer, off the timer's thread
    ticks.push_back(r.nsecsElapsed() / 1e6);
  }
  std::printf("alarm scan, 20 tunnels x 16 probes: median %.4f ms (target < 0.1 ms)\n", mediana(scans));
  std::printf("history rows for 20 tunnels in one tick: median %.2f ms, %.2f ms per row (target: a single tunnel's row < 5 ms)\n",
              mediana(ticks), mediana(ticks) / 20);
  cifra("alarms", "alarm scan, 20 tunnels x 16 probes, median", mediana(scans), "ms", "< 0.1 ms");
  cifra("alarms", "one tunnel's history row (sampling tick), median", mediana(ticks) / 20, "ms", "< 5 ms");
  return 0;
}
