// Report figures: exporting a process of 5,000 samples of 16 probes, the way the query form
// does it (gather from the databases, plan, the office job on its own thread), with the office
// already running and from cold; beside it, LibreOffice's own conversion of a CSV of the same
// cells to .xls (soffice --convert-to), which also pays the office's start.
//   bench_reporte [repeticiones]
#include "cifra.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "monitoring/basesdatos.h"
#include "platform/prompter.h"
#include "query/reporte.h"
#include "support/instalacion.h"

namespace {

constexpr int kMuestras = 5000;
constexpr int kSensores = 16;
const QString kTunel = QStringLiteral("Tunel1");
const QDateTime kInicio(QDate(2026, 1, 5), QTime(7, 30, 0));

// A clock fixed at ten days after kInicio, so every run sees the same current time.
class RelojBench : public plat::Clock {
public:
  QDateTime ahora() const override { return kInicio.addDays(10); }
};

// A deterministic reading for sample c and probe n, rounded to one decimal, between -4.0 and 20.0.
// For c = 0, n = 1: sin(1) x 12 + 8 is about 18.1. Both preparar and escribirCsv use it.
double lectura(int c, int n) { return std::round((std::sin(c / 300.0 + n) * 12.0 + 8.0) * 10.0) / 10.0; }

// Builds the process file (the tunnel's process table plus Tarjas and Puchos) and the tunnel's
// history file. At the first failure it prints the error and returns false.
bool preparar(mon::Servicios& s) {
  namespace db = plat::db;
  db::Error e;
  auto procesos = db::Database::crear(mon::archivoProcesos(s), s.claveBD,
                                      {mon::tablaProcesos(kTunel), mon::tablaTarjas("Tarjas"), mon::tablaTarjas("Puchos")}, &e);
  if (!procesos) return std::printf("Procesos.dat: %s\n", qPrintable(e.mensaje)), false;
  // The process ends at the last sample's time, 4,999 minutes after kInicio.
  const QDateTime fin = kInicio.addSecs(60LL * (kMuestras - 1));
  bool ok = procesos->agregar(kTunel, {{0, "B-1"}, {1, kInicio.date()}, {2, kInicio.time()}, {3, fin.date()}, {4, fin.time()},
                                       {5, "Buena"}, {6, "Cereza"}, {7, 68}, {8, 20}, {9, "Ana"}, {10, "Fundo"},
                                       {11, "Puerto"}, {12, "Caja"}, {15, 0}, {16, "Luis"}, {17, "Sin novedad"}},
                              &e);
  // The first 68 rows go to Tarjas and the other 20 to Puchos, matching the 68 and 20 in columns 7
  // and 8 of the process row. Tag numbers run 100000 to 100087.
  for (int i = 0; ok && i < 68 + 20; ++i)
    ok = procesos->agregar(i < 68 ? "Tarjas" : "Puchos",
                           {{0, QString::number(100000 + i)}, {1, kTunel}, {2, "B-1"}, {3, "Cereza"}, {4, "Emb"}, {5, "Caja"}}, &e);
  if (!ok) return std::printf("Procesos.dat: %s\n", qPrintable(e.mensaje)), false;
  auto historia = db::Database::crear(mon::archivoHistoria(s, kTunel), s.claveBD, {mon::tablaHistoria(kSensores)}, &e);
  // All 5,000 history rows go in one transaction, committed by the return.
  if (!historia || !historia->comenzar(&e)) return std::printf("historia: %s\n", qPrintable(e.mensaje)), false;
  for (int c = 0; c < kMuestras; ++c) {
    QVector<std::pair<int, QVariant>> fila{{0, kInicio.addSecs(60LL * c)}};
    for (int n = 1; n <= kSensores; ++n) fila.push_back({n, lectura(c, n)});
    if (!historia->agregar("Historia", fila, &e)) return std::printf("historia: %s\n", qPrintable(e.mensaje)), false;
  }
  return historia->confirmar(&e);
}

// The same cells as the report's table, as a CSV file.
bool escribirCsv(const QString& ruta) {
  QFile f(ruta);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray b = "ID,Fecha";
  for (int n = 1; n <= kSensores; ++n) b += ",S" + QByteArray::number(n);
  b += '\n';
  for (int c = 0; c < kMuestras; ++c) {
    b += QByteArray::number(c + 1) + ',' + kInicio.addSecs(60LL * c).toString("dd/MM/yy HH:mm:ss").toLatin1();
    for (int n = 1; n <= kSensores; ++n) b += ',' + QByteArray::number(lectura(c, n), 'f', 1);
    b += '\n';
  }
  return f.write(b) == b.size();
}

// soffice --convert-to on its own profile; milliseconds, or -1.
qint64 convertir(const QString& csv, const QString& perfil, const QString& salida) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("SAL_USE_VCLPLUGIN", "svp");
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  // The timer starts before the executable is looked up and started, so the figure includes the
  // office's start.
  t.start();
  // The office binary itself, as the report's office is started (not the /usr/bin wrapper).
  QString soffice = QStringLiteral("/usr/lib/libreoffice/program/soffice");
  if (!QFileInfo(soffice).isExecutable()) soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  p.start(soffice,
          {"--headless", "--norestore", "--nologo", "-env:UserInstallation=" + QUrl::fromLocalFile(perfil).toString(),
           "--convert-to", "xls", "--outdir", salida, csv});
  // A five-minute limit; a timeout or a nonzero exit code gives -1.
  if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
  const qint64 ms = t.elapsed();
  // Counts only if a non-empty .xls named after the CSV's base name appears in the output folder.
  return QFileInfo(QDir(salida).filePath(QFileInfo(csv).completeBaseName() + ".xls")).size() > 0 ? ms : -1;
}

struct Corrida {
  bool ok = false;
  qint64 total = 0;  // from the click to the result on the UI thread
  qint64 reunir = 0; // gathering from the databases (UI thread)
  QString mensaje;
};

// Gathers the data on this thread, then starts the report and waits in a local event loop for
// terminado; total spans both. c.ok stays false if gathering fails, the history is not 5,000 rows,
// or generar returns false.
Corrida exportar(const mon::EstadoPrograma& e, mon::Servicios& s, cons::Reporte& r) {
  Corrida c;
  QElapsedTimer t;
  t.start();
  auto d = cons::ReunirDatosReporte(e, s, 0, "B-1");
  c.reunir = t.elapsed();
  if (!d || d->historia.size() != size_t(kMuestras)) return c;
  QEventLoop bucle;
  // bucle is the connection's context object. The connection ends when bucle is destroyed at the
  // end of this call, so repeated exports on one Reporte do not stack handlers.
  QObject::connect(&r, &cons::Reporte::terminado, &bucle, [&](bool ok, const QString& m) {
    c.ok = ok;
    c.mensaje = m;
    bucle.quit();
  });
  if (!r.generar(*d, true)) return c;
  bucle.exec();
  c.total = t.elapsed();
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Default 7; anything below 1, a non-number included, becomes 1.
  const int repeticiones = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("Sistema");
  plat::PrompterDesatendido prompter;
  RelojBench reloj;
  mon::Servicios s;
  s.carpeta = dir.path();
  s.claveBD = QString::fromLatin1(mon::kClaveBDPredeterminada);
  s.prompter = &prompter;
  s.reloj = &reloj;
  const mon::EstadoPrograma e = prueba::estadoDePrueba({kSensores});  // its tunnel is kTunel
  if (!preparar(s)) return 1;
  QProcess plantilla;
  // The report template is made by a separate program in the Sistema folder; a failure or a
  // five-minute timeout ends the run.
  plantilla.start(QStringLiteral(ZEV_BINARY_DIR "/zevurivov-reporte-plantilla"), {s.rutaSistema("Reporte.rep")});
  if (!plantilla.waitForFinished(300000) || plantilla.exitCode() != 0) {
    std::printf("no se pudo crear la plantilla: %s\n", plantilla.readAllStandardError().constData());
    return 1;
  }
  std::printf("Report export of %d samples x %d probes, 68 pallet and 20 pucho tags\n", kMuestras, kSensores);

  const QString perfil = dir.filePath("perfil-reporte");
  // Each call builds its own office service and Reporte, destroyed on return. Both calls share one
  // profile folder, so the first meets it new and the second finds it already there.
  auto medirFrio = [&](const char* que) -> qint64 {
    plat::OpcionesOficina op;
    op.carpetaPerfil = perfil;
    plat::ServicioHojaCalculo oficina(op);
    cons::Reporte r(s, oficina);
    const auto c = exportar(e, s, r);
    if (!c.ok) return std::printf("  %s: FALLO %s\n", que, qPrintable(c.mensaje)), -1;
    std::printf("  cold export, %-22s %7lld ms\n", que, static_cast<long long>(c.total));
    return c.total;
  };
  const qint64 frioNuevo = medirFrio("new office profile:");
  const qint64 frio = medirFrio("existing profile:");

  plat::OpcionesOficina op;
  op.carpetaPerfil = perfil;
  plat::ServicioHojaCalculo oficina(op);
  cons::Reporte r(s, oficina);
  QVector<double> tibios, reunir;
  // Runs repeticiones + 1 exports; the first, which starts the office, is left out of the figures.
  for (int i = 0; i <= repeticiones; ++i) {
    const auto c = exportar(e, s, r);
    if (!c.ok) return std::printf("warm export: FALLO %s\n", qPrintable(c.mensaje)), 1;
    if (i == 0) continue;  // the one that starts the office
    tibios << c.total;
    reunir << c.reunir;
  }
  const double tibio = mediana(tibios);
  std::printf("  warm export (office running), median of %d: %7.0f ms  (min %.0f, max %.0f; reading the databases %.0f ms)\n",
              repeticiones, tibio, *std::min_element(tibios.begin(), tibios.end()),
              *std::max_element(tibios.begin(), tibios.end()), mediana(reunir));
  std::printf("  exported file: %lld bytes\n",
              static_cast<long long>(QFileInfo(cons::RutaExportacion(s, kTunel, "B-1")).size()));

  const QString csv = dir.filePath("muestras.csv");
  if (!escribirCsv(csv)) return 1;
  const QString perfilCsv = dir.filePath("perfil-csv");
  // The conversion has its own profile and output folders: the first call meets a new profile, the
  // second reuses it, and each writes its own .xls.
  const qint64 convNuevo = convertir(csv, perfilCsv, dir.filePath("csv1"));
  const qint64 conv = convertir(csv, perfilCsv, dir.filePath("csv2"));
  std::printf("  soffice --convert-to xls of the same cells as CSV, new profile:      %7lld ms\n", static_cast<long long>(convNuevo));
  std::printf("  soffice --convert-to xls of the same cells as CSV, existing profile: %7lld ms\n", static_cast<long long>(conv));
  // The existing-profile ratio is printed only when both runs succeeded. The new-profile ratio
  // shows 0 when that conversion failed.
  if (frio > 0 && conv > 0)
    std::printf("  cold export / conversion: %.2f (existing profiles), %.2f (new profiles); target <= 1.5\n",
                double(frio) / conv, convNuevo > 0 ? double(frioNuevo) / convNuevo : 0.0);
  std::printf("  warm export target: < 1000 ms -> %s\n", tibio < 1000 ? "met" : "NOT met");
  cifra("report", "warm export, 5,000 samples x 16 probes, median", tibio, "ms", "< 1000 ms");
  char ref[80];
  std::snprintf(ref, sizeof ref, "soffice --convert-to of the same cells %lld ms", static_cast<long long>(conv));
  cifra("report", "cold export (office started for it)", double(frio), "ms", "<= 1.5x conversion", ref);
  return 0;
}
