// Query form figures: opening a process with 100,000 history rows (16 probes) in the query form,
// which reads the process, fills the grid and publishes HistoriaProceso. Prints the time and the
// extra memory (resident set growth, and its peak while loading).
#include "cifra.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTableView>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "monitoring/basesdatos.h"
#include "platform/clock.h"
#include "platform/formularios.h"
#include "platform/prompter.h"
#include "query/consulta.h"
#include "query/modelohistoria.h"
#include "support/instalacion.h"

namespace {

constexpr int kFilas = 100000;
constexpr int kSensores = 16;
constexpr int kRepeticiones = 5;
const QDateTime kInicio(QDate(2025, 11, 1), QTime(6, 0));

// Resident set and its peak, in KiB.
long campo(const char* nombre) {
  // Returns the first number after the field's name in /proc/self/status, so "VmRSS:   81234 kB"
  // gives 81234; -1 when the file cannot be opened or no line starts with the name.
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linea : f.readAll().split('\n'))
    if (linea.startsWith(nombre)) return linea.mid(static_cast<int>(qstrlen(nombre))).trimmed().split(' ').value(0).toLong();
  return -1;
}
long rss() { return campo("VmRSS:"); }
// VmHWM is the peak resident set; it only means the peak of one load because reiniciarPico resets
// it first.
long pico() { return campo("VmHWM:"); }
// CPU time of every thread in the process, in ms, so work done off the GUI thread is counted too.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
// Minor faults only: pages first touched while loading, with no disk read.
long fallosPagina() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
// Writing "5" to clear_refs resets VmHWM to the current resident set; if the write fails the peak
// stays the process's lifetime peak.
void reiniciarPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Builds the processes file with one process row under Tunel1, then a history file of kFilas rows;
// any failure prints the database's message and returns false.
bool construir(const mon::Servicios& s) {
  using namespace plat::db;
  Error e;
  auto procesos = Database::crear(mon::archivoProcesos(s), s.claveBD,
                                  {mon::tablaProcesos(QStringLiteral("Tunel1")), mon::tablaTarjas(QStringLiteral("Tarjas")),
                                   mon::tablaTarjas(QStringLiteral("Puchos"))},
                                  &e);
  if (!procesos ||
      !procesos->agregar(QStringLiteral("Tunel1"),
                         {{0, QStringLiteral("P-100K")}, {1, kInicio.date()}, {2, kInicio.time()}, {5, QStringLiteral("Normal")},
                          {6, QStringLiteral("Manzana")}, {7, 40}, {8, 12}, {9, QStringLiteral("Ana")}, {10, QStringLiteral("Norte")},
                          {11, QStringLiteral("Puerto")}, {12, QStringLiteral("Caja")}, {15, true}},
                         &e)) {
    std::printf("procesos: %s\n", qPrintable(e.mensaje));
    return false;
  }
  auto historia = Database::crear(mon::archivoHistoria(s, QStringLiteral("Tunel1")), s.claveBD, {mon::tablaHistoria(kSensores)}, &e);
  if (!historia || !historia->comenzar(&e)) {
    std::printf("historia: %s\n", qPrintable(e.mensaje));
    return false;
  }
  // One placeholder for the date plus one per probe: 17 for 16 probes.
  QStringList marcas(kSensores + 1, QStringLiteral("?"));
  const QString sql = QStringLiteral("INSERT INTO Historia VALUES (%1)").arg(marcas.join(','));
  for (int i = 0; i < kFilas; ++i) {
    // One row per minute from kInicio: row 1440 falls on the next day at 06:00.
    QVariantList v{kInicio.addSecs(60LL * i)};
    for (int p = 0; p < kSensores; ++p) {
      // Row 0 probe 0 is null since 0 % 97 == 0; otherwise values run from -2.0 to 24.9, e.g. row
      // 0 probe 1 gives (13 - 20) / 10.0 = -0.7.
      if ((i + p) % 97 == 0) v << QVariant();  // now and then a probe without a reading
      else v << ((i * 7 + p * 13) % 270 - 20) / 10.0;
    }
    if (!historia->ejecutar(sql, v, &e)) {
      std::printf("insertar: %s\n", qPrintable(e.mensaje));
      return false;
    }
  }
  // Every insert sits in the one transaction opened by comenzar, and the commit's result is the
  // result.
  return historia->confirmar(&e);
}

}  // namespace

int main(int argc, char** argv) {
  // A platform set by the caller is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Sistema"));
  plat::PrompterDesatendido cajas;
  plat::SystemClock reloj;
  mon::Servicios s;
  s.carpeta = dir.path();
  s.claveBD = QString::fromLatin1(mon::kClaveBDPredeterminada);
  s.prompter = &cajas;
  s.reloj = &reloj;
  if (!construir(s)) return 1;

  mon::EstadoPrograma e = prueba::estadoDePrueba({kSensores});
  e.TunelActual = 1;
  plat::Formularios f;
  // The form works on the same state and services, so the history it loads is what the check below
  // reads from e.
  f.registrar(QStringLiteral("frmConsulta"), [&] { return new cons::FormConsulta(e, s, f); });
  // The key is derived once at start-up; it is not part of opening a process.
  plat::db::prepararClave(s.claveBD);
  {
    // In the program the main and process windows are up before the query form opens: styles,
    // fonts and the grid's first use are paid by then.
    QWidget previa;
    auto* grilla = new QTableView(&previa);
    cons::ModeloHistoria modelo;
    grilla->setModel(&modelo);
    previa.show();
    app.processEvents();
  }
  app.processEvents();

  QVector<double> ms, cpu;
  QVector<long> fallos;
  long crecimiento = 0, picoCarga = 0;
  int filas = 0;
  // Each open starts from an empty HistoriaProceso with its capacity released, so the baselines
  // below are not inflated by the last open's copy.
  for (int r = 0; r < kRepeticiones; ++r) {
    e.HistoriaProceso.clear();
    e.HistoriaProceso.shrink_to_fit();
    app.processEvents();
    const long antes = rss();
    // The peak is reset after reading the baseline, so picoCarga is measured against the resident
    // set just before this open.
    reiniciarPico();
    const double cpu0 = cpuMs();
    const long fallos0 = fallosPagina();
    QElapsedTimer t;
    t.start();
    auto* w = qobject_cast<cons::FormConsulta*>(f.mostrar(QStringLiteral("frmConsulta")));
    // repaint paints at once rather than posting an update, so drawing the grid falls inside the
    // timing.
    w->grilla()->viewport()->repaint();  // the grid drawn once
    app.processEvents();
    ms << t.nsecsElapsed() / 1e6;
    cpu << cpuMs() - cpu0;
    fallos << fallosPagina() - fallos0;
    filas = w->modelo()->rowCount();
    // Only the first open's memory is kept: e.g. 50000 KiB before and 90000 after gives 40000 KiB,
    // printed as 39.1 MB.
    if (r == 0) {
      crecimiento = rss() - antes;
      picoCarga = pico() - antes;
    }
    // A short load exits with status 1, so no figure is reported for a partial read.
    if (filas != kFilas || e.CantidadMuestras != kFilas || e.HistoriaProceso.size() != size_t(kFilas)) {
      std::printf("filas leídas %d, muestras %g, historia %zu\n", filas, e.CantidadMuestras, e.HistoriaProceso.size());
      return 1;
    }
    // Closing between opens makes every repetition open the form again.
    f.cerrar(QStringLiteral("frmConsulta"));
  }
  const double primera = ms.front(), cpuPrimera = cpu.front();
  const long fallosPrimera = fallos.front();
  std::printf("Consulta de un proceso de %d filas de historia, %d sondas (formulario, grilla, HistoriaProceso)\n", kFilas, kSensores);
  std::printf("  tiempo: primera %.0f ms, mediana %.0f ms, peor %.0f ms (%d aperturas)\n", primera,
              mediana(ms), *std::max_element(ms.begin(), ms.end()), kRepeticiones);
  std::printf("  tiempo de CPU: primera %.0f ms, mediana %.0f ms; fallos de página: primera %ld, mediana %ld\n", cpuPrimera,
              mediana(cpu), fallosPrimera, mediana(fallos));
  std::printf("  memoria adicional: %.1f MB residente tras abrir, pico %.1f MB durante la carga\n", crecimiento / 1024.0,
              picoCarga / 1024.0);
  std::printf("  objetivo: < 500 ms y < 100 MB\n");
  char ref[64];
  std::snprintf(ref, sizeof ref, "first open %.0f ms", primera);
  // The median over all five opens is the figure; the first, cold open goes alongside it as
  // reference.
  cifra("query form", "open a process of 100,000 rows x 16 probes, median", mediana(ms), "ms", "< 500 ms", ref);
  cifra("query form", "extra memory after opening it", crecimiento / 1024.0, "MB", "< 100 MB");
  return 0;
}
