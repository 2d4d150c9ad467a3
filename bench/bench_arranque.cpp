// Start-up of the real program on an installation with 20 tunnels of 500,000 history rows each:
// time from launching the process to the PLC simulator's first request, after a normal exit
// (quick check) and after a kill (full check of every file). Prints the median of a few starts.
//
//   bench_arranque [rows per tunnel] [starts]      (defaults 500000 and 3)
#include "cifra.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <future>
#include <vector>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

constexpr int kTuneles = 20;

bool llenar(const QString& archivo, int filas) {
  auto db = abrirBD(archivo);
  if (!db) return false;
  return db->ejecutar(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO Historia (Fecha, P1, P2) "
      "SELECT strftime('%Y-%m-%d %H:%M:%S', '2024-01-01', '+' || (i * 60) || ' seconds'), (i % 100) / 10.0, 2.5 FROM n"),
                     {filas});
}

// Launch to the first Modbus request; the program is left running. -1 when it never polled.
double hastaPrimeraLectura(ProgramaReal& p, SimuladorPlc& sim, const QString& carpeta, const QString& guion) {
  const qint64 antes = sim.peticiones();
  QElapsedTimer t;
  t.start();
  if (!p.iniciar(carpeta, {}, "offscreen", guion)) return -1;
  while (sim.peticiones() == antes) {
    if (t.elapsed() > 300000 || !p.enMarcha()) return -1;
    QThread::msleep(2);
  }
  return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int filas = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int veces = argc > 2 ? std::atoi(argv[2]) : 3;

  SimuladorPlc sim;
  if (!sim.iniciar({QStringLiteral("estacion 1-%1 temperatura 1 3.5").arg(2 * kTuneles), "estacion 101 registro 1 valores 0"})) {
    std::fprintf(stderr, "no arrancó el simulador: %s\n", qPrintable(sim.error()));
    return 1;
  }
  Instalacion inst;
  ConfigPrueba c;
  c.tuneles.clear();
  for (int t = 1; t <= kTuneles; ++t) c.tuneles.push_back({QStringLiteral("Tunel%1").arg(t), 2, true, 0});
  inst.escribirConfiguracion(c);
  inst.crearUsuarios();
  escribirAdaptadores(inst.sistema(), sim.puerto());
  mon::EstadoPrograma e;
  if (!mon::LeerConfiguracion(e, inst.servicios)) return 1;

  QElapsedTimer t;
  t.start();
  std::atomic<int> siguiente{1}, fallos{0};
  std::vector<std::future<void>> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.push_back(std::async(std::launch::async, [&] {
      for (int k; (k = siguiente.fetch_add(1)) <= kTuneles;)
        if (!llenar(inst.sistema(QStringLiteral("Tunel%1.dat").arg(k)), filas)) ++fallos;
    }));
  for (auto& h : hilos) h.wait();
  if (fallos) return 1;
  std::printf("%d archivos de historia de %d filas (%.0f MB cada uno) hechos en %.1f s\n", kTuneles, filas,
              double(QFileInfo(inst.sistema("Tunel1.dat")).size()) / 1e6, double(t.elapsed()) / 1000.0);

  // Normal exits: each start ends through "Salir", leaving the mark for the next.
  const QString salir = QStringLiteral("esperar 300\nsalir\n");
  std::vector<double> limpio, tras;
  for (int i = 0; i <= veces; ++i) {
    ProgramaReal p;
    const double s = hastaPrimeraLectura(p, sim, inst.carpeta(), salir);
    if (!p.proceso().waitForFinished(120000) || p.proceso().exitCode() != 0 || s < 0) {
      std::fprintf(stderr, "el arranque no terminó normalmente:\n%s\n", qPrintable(p.salida()));
      return 1;
    }
    if (i > 0) limpio.push_back(s);  // the first one follows the files' creation, not a normal exit
  }
  // Kills: each start is killed once it polls, so the next one checks every page.
  for (int i = 0; i <= veces; ++i) {
    ProgramaReal p;
    const double s = hastaPrimeraLectura(p, sim, inst.carpeta(), {});
    p.matar();
    if (s < 0) {
      std::fprintf(stderr, "el arranque no llegó a leer:\n%s\n", qPrintable(p.salida()));
      return 1;
    }
    if (i > 0) tras.push_back(s);  // the first one follows a normal exit
  }
  const QString ref = QStringLiteral("%1 tuneles x %2 filas, mediana de %3").arg(kTuneles).arg(filas).arg(veces);
  cifra("arranque", "inicio a primera lectura tras cierre normal", mediana(limpio), "s", "< 1 s", qPrintable(ref));
  cifra("arranque", "inicio a primera lectura tras muerte (revision completa)", mediana(tras), "s", "informar",
        qPrintable(ref));
  return 0;
}
