// History samples while another connection holds the tunnel's file for 1 s: the longest time the
// screen thread spends handing a sample over (the writer stores it off that thread), against the
// same samples written on the screen thread itself, as the program once did.
#include "cifra.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"
#include "monitoring/historia.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "support/instalacion.h"

namespace {

// Samples every 10 ms for 2 s; the file is held from 0.3 s to 1.3 s. Returns the longest call.
template <class Escribir>
double ronda(const QString& archivo, const QString& clave, Escribir escribir, int* muestras) {
  std::thread otro([&] {
    QThread::msleep(300);
    plat::db::Error err;
    auto retenido = plat::db::Database::abrir(archivo, clave, &err);
    if (!retenido) std::fprintf(stderr, "no se pudo retener el archivo: %s\n", qUtf8Printable(err.mensaje));
    QThread::msleep(1000);
  });
  double peor = 0;
  QElapsedTimer total;
  total.start();
  *muestras = 0;
  while (total.elapsed() < 2000) {
    QElapsedTimer r;
    r.start();
    escribir();
    ++*muestras;
    peor = std::max(peor, r.nsecsElapsed() / 1e6);
    QThread::msleep(10);
  }
  otro.join();
  return peor;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  mon::EstadoPrograma e = prueba::estadoDePrueba({16});
  e.ProcesoCorriendo[0] = true;
  for (int n = 0; n < 16; ++n) e.Lecturas[0][n] = mon::Lectura::numero(3.4);
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("Sistema");
  plat::SystemClock reloj;
  mon::Servicios s;
  s.carpeta = dir.path();
  s.claveBD = mon::kClaveBDPredeterminada;
  s.reloj = &reloj;
  plat::db::prepararClave(s.claveBD);
  const QString archivo = mon::archivoHistoria(s, e.Sectores[0]);
  plat::db::Error err;
  plat::db::Database::crear(archivo, s.claveBD, {mon::tablaHistoria(16)}, &err);

  mon::EscritorRegistros escritor(s.claveBD);
  s.escritor = &escritor;
  int conEscritor = 0, directas = 0;
  const double peor = ronda(archivo, s.claveBD, [&] { mon::EscribirFilaHistoria(e, s, 0); }, &conEscritor);
  const bool guardadas = escritor.esperarGuardado(30000);

  const double peorDirecto = ronda(archivo, s.claveBD, [&] {
    mon::OperacionBD op(s, archivo, e.Sectores[0]);
    op.agregar(QStringLiteral("Historia"), mon::FilaHistoria(e, 0, reloj.ahora()));
  }, &directas);

  const auto filas = prueba::filasBD(archivo, "SELECT count(*) FROM Historia");
  std::printf("history samples while the file is held for 1 s: longest screen-thread stall %.2f ms with the writer "
              "(%d samples, all stored: %s), %.1f ms written on the screen thread (%d samples); %s rows in the file\n",
              peor, conEscritor, guardadas ? "yes" : "NO", peorDirecto, directas,
              filas.isEmpty() ? "?" : qPrintable(filas[0][0].toString()));
  char ref[96];
  std::snprintf(ref, sizeof ref, "%.1f ms written on the screen thread", peorDirecto);
  cifra("writer", "history sample, file held 1 s: longest screen stall", peor, "ms", "< 50 ms", ref);
  return guardadas ? 0 : 1;
}
