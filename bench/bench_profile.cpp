// Start-up reading of the configuration file: every key the loader reads, one call per key,
// against a large installation (20 tunnels of 16 probes).
#include "cifra.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/profile.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString ruta = dir.filePath("Configuracion.ini");
  const int tuneles = 20, sondas = 16;

  // The file uses CRLF line endings, and a comment line comes before each tunnel's section.
  QByteArray texto = "[Comunicacion]\r\nAdaptador=0\r\nVelocidad=1000\r\n[Configuracion]\r\nTotalProcesos=20\r\n";
  for (int t = 1; t <= tuneles; ++t) {
    texto += "; tunnel " + QByteArray::number(t) + "\r\n[Sector" + QByteArray::number(t) + "]\r\n";
    texto += "NombreSector=T\xFAnel " + QByteArray::number(t) + "\r\nNumeroSensores=16\r\nProceso=Verdadero\r\n";
    // Five keys per probe, so each section holds 3 + 16 x 5 = 83 keys.
    for (int n = 1; n <= sondas; ++n) {
      const QByteArray k = QByteArray::number(n);
      texto += "EtiquetaSensor" + k + "=Pulpa " + k + "\r\nDirSensor" + k + "=" + k + "\r\nALUSensor" + k +
               "=12.5\r\nALLSensor" + k + "=-1.5\r\nHABSensor" + k + "=1\r\n";
    }
  }
  QFile f(ruta);
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(texto);
  f.close();

  int lecturas = 0;
  QElapsedTimer reloj;
  reloj.start();
  for (int t = 1; t <= tuneles; ++t) {
    const QString s = "Sector" + QString::number(t);
    // Humedad, NumeroEstados and UnidadSensor are never written, so lookups of missing keys are
    // timed too. With the probe keys, that makes 86 reads per tunnel and 1,720 in all.
    for (const char* c : {"NombreSector", "NumeroSensores", "Humedad", "NumeroEstados", "Proceso", "UnidadSensor"}) {
      // The result is dropped. Each call gets only the path and names, so whatever file access it
      // does falls inside the timing.
      plat::LeerIni(ruta, s, c);
      ++lecturas;
    }
    for (int n = 1; n <= sondas; ++n)
      for (const char* c : {"EtiquetaSensor", "DirSensor", "ALUSensor", "ALLSensor", "HABSensor"}) {
        plat::LeerIni(ruta, s, c + QString::number(n));
        ++lecturas;
      }
  }
  const double msLectura = reloj.nsecsElapsed() / 1e6;

  reloj.restart();
  const int escrituras = 50;
  for (int i = 0; i < escrituras; ++i)
    plat::EscribirIni(ruta, "Sector" + QString::number(tuneles), "TiempoMuestras", QString::number(i % 120 + 1));
  const double msEscritura = reloj.nsecsElapsed() / 1e6;

  std::printf("profile file: %lld bytes\n", static_cast<long long>(texto.size()));
  // Per-read cost in microseconds: total milliseconds x 1000 / 1,720 reads.
  std::printf("LeerIni: %d reads in %.1f ms (%.1f us each)\n", lecturas, msLectura, msLectura * 1000 / lecturas);
  std::printf("EscribirIni: %d writes in %.1f ms (%.2f ms each)\n", escrituras, msEscritura, msEscritura / escrituras);
  cifra("profile file", "LeerIni, one key of a 20-tunnel file", msLectura * 1000 / lecturas, "us", "-");
  cifra("profile file", "EscribirIni, atomic write", msEscritura / escrituras, "ms", "-");
  return 0;
}
