// History file figures: a 500,000-row Historia table, read and appended the way the program
// does it (open, work, close every time), encrypted and, for comparison, plain.
#include "cifra.h"
#include <vector>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

#include "monitoring/basesdatos.h"
#include "platform/database.h"

using namespace plat::db;

namespace {

// Filled by medir in call order, so index 0 holds the encrypted file's medians and index 1 the
// plain file's.
std::vector<std::pair<double, double>> resultados;  // (read, append) medians per file

constexpr int kFilas = 500000;
constexpr int kSensores = 16;
constexpr int kRepeticiones = 200;
const QDateTime kInicio(QDate(2024, 1, 1), QTime(0, 0));

struct Cifras {
  double mediana = 0, p90 = 0;
};

// Takes the list by value, so sorting leaves the caller's timings alone. The sorted copy gives the
// 90th percentile by index: 200 timings give ms[180]. The list must not be empty.
Cifras resumir(QVector<double> ms) {
  const double medio = mediana(ms);
  std::sort(ms.begin(), ms.end());
  return {medio, ms[(ms.size() * 9) / 10]};
}

// One Historia row: the timestamp, then kSensores values. bounded(270) yields 0..269, so each
// value lies between -2.0 and 24.9 in steps of 0.1.
QVariantList fila(const QDateTime& t, QRandomGenerator& azar) {
  QVariantList v{t};
  for (int s = 0; s < kSensores; ++s) v << (azar.bounded(270) - 20) / 10.0;
  return v;
}

bool construir(const QString& ruta, const QString& clave) {
  Error e;
  auto db = Database::crear(ruta, clave, {mon::tablaHistoria(kSensores)}, &e);
  if (!db) {
    std::printf("crear: %s\n", qPrintable(e.mensaje));
    return false;
  }
  QStringList marcas;
  // Runs kSensores + 1 times, one placeholder for the timestamp and one per sensor: 17 in all.
  for (int s = 0; s <= kSensores; ++s) marcas << QStringLiteral("?");
  const QString sql = QStringLiteral("INSERT INTO \"Historia\" VALUES (%1)").arg(marcas.join(','));
  // A fixed seed, so the encrypted and the plain file get identical rows.
  QRandomGenerator azar(7);
  if (!db->comenzar(&e)) return false;
  for (int i = 0; i < kFilas; ++i) {
    if (!db->ejecutar(sql, fila(kInicio.addSecs(60LL * i), azar), &e)) {
      std::printf("insertar: %s\n", qPrintable(e.mensaje));
      return false;
    }
  }
  return db->confirmar(&e);
}

// Each loop opens the file, does one unit of work and drops the handle before the clock stops, so
// every timing includes open and close. The seed is 11 on every call, so both files see the same
// windows and the same appended rows.
void medir(const char* nombre, const QString& ruta, const QString& clave) {
  Error e;
  QRandomGenerator azar(11);
  QVector<double> abrirCerrar, lectura, anexo;
  QElapsedTimer reloj;
  for (int r = 0; r < kRepeticiones; ++r) {
    reloj.start();
    auto db = Database::abrir(ruta, clave, &e);
    db.reset();
    abrirCerrar << reloj.nsecsElapsed() / 1e6;
  }
  int filasLeidas = 0;
  // Window starts are drawn below minute kFilas - 400 = 499,600. The end, 360 minutes later,
  // therefore stays inside the built rows, and a window holds more rows than the LIMIT of 25.
  for (int r = 0; r < kRepeticiones; ++r) {
    // A six-hour window anywhere in the file.
    const QDateTime desde = kInicio.addSecs(60LL * azar.bounded(kFilas - 400));
    reloj.start();
    auto db = Database::abrir(ruta, clave, &e);
    // When abrir fails, the query is skipped and rs is empty, so the failure is reported below
    // with abrir's error.
    auto rs = db ? db->consultar(QStringLiteral("SELECT * FROM \"Historia\" WHERE \"Fecha\" BETWEEN ? AND ? "
                                                "ORDER BY \"Fecha\" DESC LIMIT 25"),
                                 {desde, desde.addSecs(6 * 3600)}, &e)
                 : std::nullopt;
    db.reset();
    lectura << reloj.nsecsElapsed() / 1e6;
    if (!rs) {
      std::printf("consulta: %s\n", qPrintable(e.mensaje));
      return;
    }
    filasLeidas += rs->cantidad();
  }
  // The first appended row comes one minute after the last built row (minute 499,999), and each
  // repetition adds a minute, so appends always land past the newest data.
  const QDateTime ultima = kInicio.addSecs(60LL * kFilas);
  for (int r = 0; r < kRepeticiones; ++r) {
    const QVariantList v = fila(ultima.addSecs(60LL * r), azar);
    QVector<std::pair<int, QVariant>> porPosicion;
    for (int c = 0; c < v.size(); ++c) porPosicion.push_back({c, v[c]});
    reloj.start();
    auto db = Database::abrir(ruta, clave, &e);
    const bool ok = db && db->agregar(QStringLiteral("Historia"), porPosicion, &e);
    db.reset();
    anexo << reloj.nsecsElapsed() / 1e6;
    if (!ok) {
      std::printf("agregar: %s\n", qPrintable(e.mensaje));
      return;
    }
  }
  reloj.start();
  // Run once, after the appends, over the whole file; its time is printed but is not part of any
  // median.
  const bool sano = Database::reparar(ruta, clave, &e);
  const double revision = reloj.nsecsElapsed() / 1e6;

  const Cifras a = resumir(abrirCerrar), l = resumir(lectura), w = resumir(anexo);
  std::printf("%-10s open+close          median %7.3f ms  p90 %7.3f ms\n", nombre, a.mediana, a.p90);
  std::printf("%-10s open+newest25+close median %7.3f ms  p90 %7.3f ms  (%d rows/read)\n", nombre, l.mediana, l.p90,
              filasLeidas / kRepeticiones);
  std::printf("%-10s open+append+close   median %7.3f ms  p90 %7.3f ms\n", nombre, w.mediana, w.p90);
  std::printf("%-10s repair check (whole file, once) %.0f ms%s\n", nombre, revision, sano ? "" : "  FAILED");
  resultados.push_back({l.mediana, w.mediana});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString clave = QStringLiteral("Kxt7519");
  QTemporaryDir dir;
  std::printf("folder %s (%s)\n", qPrintable(dir.path()), QStorageInfo(dir.path()).fileSystemType().constData());

  QElapsedTimer reloj;
  reloj.start();
  // Timed twice; the second timing is printed as the cost once the first call has been made.
  prepararClave(clave);
  const double derivacion = reloj.nsecsElapsed() / 1e6;
  reloj.start();
  prepararClave(clave);
  std::printf("key derivation, once per process: %.1f ms (cached after: %.3f ms)\n", derivacion,
              reloj.nsecsElapsed() / 1e6);

  const QString cifrado = dir.filePath(QStringLiteral("Cifrado.dat"));
  const QString plano = dir.filePath(QStringLiteral("Plano.dat"));
  // The plain pass gives QString() where the encrypted pass gives the key. Any failed build ends
  // the program with exit code 1.
  for (const auto& [ruta, k, nombre] : {std::tuple{cifrado, clave, "encrypted"}, std::tuple{plano, QString(), "plain"}}) {
    reloj.start();
    if (!construir(ruta, k)) return 1;
    std::printf("%-10s build of %d rows: %.1f s, %.1f MB\n", nombre, kFilas, reloj.elapsed() / 1000.0,
                QFileInfo(ruta).size() / 1e6);
  }
  medir("encrypted", cifrado, clave);
  medir("plain", plano, QString());
  char ref[96];
  // snprintf truncates to the 96-byte buffer; the plain file's figure from resultados[1] becomes
  // the reference for the encrypted one from resultados[0].
  std::snprintf(ref, sizeof ref, "plain SQLite %.3f ms", resultados[1].first);
  cifra("database", "history refresh read (newest 25, open-query-close), median", resultados[0].first, "ms", "< 2 ms", ref);
  std::snprintf(ref, sizeof ref, "plain SQLite %.3f ms", resultados[1].second);
  cifra("database", "history append (open-append-close), median", resultados[0].second, "ms", "-", ref);
  cifra("database", "key derivation, once per process", derivacion, "ms", "off the hot path");
  return 0;
}
