// The stored-schema check every start runs on each data file (files already in today's form are
// only looked at), and the one-time conversion of an Alarmas.dat made by an earlier build.
#include "cifra.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "monitoring/basesdatos.h"
#include "monitoring/servicios.h"
#include "platform/database.h"

using namespace plat::db;

namespace {

constexpr int kArchivos = 23;  // 20 history files, processes, alarms, users
constexpr int kAlarmas = 200000;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString clave = QString::fromLatin1(mon::kClaveBDPredeterminada);
  prepararClave(clave);
  Error e;
  QStringList rutas;
  for (int i = 0; i < kArchivos; ++i) {
    const QString ruta = dir.filePath(QStringLiteral("A%1.dat").arg(i));
    if (!Database::crear(ruta, clave, {mon::tablaAlarmas(QStringLiteral("Alarmas")), mon::tablaHistoria(16)}, &e)) {
      std::printf("crear: %s [%s]\n", qPrintable(e.mensaje), qPrintable(e.motor));
      return 1;
    }
    rutas << ruta;
  }
  QVector<double> ms;
  for (int vuelta = 0; vuelta < 5; ++vuelta) {
    QElapsedTimer t;
    t.start();
    for (const QString& r : rutas)
      if (!Database::actualizarEsquema(r, clave, &e)) return 1;
    ms << t.nsecsElapsed() / 1e6;
  }
  cifra("esquema", "mirar 23 archivos al día (un inicio)", mediana(ms), "ms", "");

  // An earlier build's Alarmas.dat: text columns with the program's own collation.
  const QString anterior = dir.filePath(QStringLiteral("Alarmas.dat"));
  {
    auto db = Database::crear(anterior, clave, {}, &e);
    if (!db || !db->ejecutar(QStringLiteral("CREATE TABLE \"Alarmas\" (\"Activacion\" TEXT, \"Descripcion\" TEXT COLLATE ES, "
                                            "\"Equipo\" TEXT COLLATE ES, \"Operador\" TEXT COLLATE ES)"), {}, &e) ||
        !db->comenzar(&e))
      return 1;
    for (int i = 0; i < kAlarmas; ++i)
      if (!db->ejecutar(QStringLiteral("INSERT INTO \"Alarmas\" VALUES (?, ?, ?, ?)"),
                        {QStringLiteral("2025-01-01 00:00:00"), QStringLiteral("ALARMA POR ALTA TEMPERATURA Sensor 3"),
                         QStringLiteral("Tunel%1").arg(i % 20), QStringLiteral("Administrador")}, &e))
        return 1;
    if (!db->confirmar(&e)) return 1;
  }
  QElapsedTimer t;
  t.start();
  if (!Database::actualizarEsquema(anterior, clave, &e)) {
    std::printf("convertir: %s [%s]\n", qPrintable(e.mensaje), qPrintable(e.motor));
    return 1;
  }
  cifra("esquema", "convertir Alarmas.dat anterior de 200.000 filas (una vez)", t.nsecsElapsed() / 1e6, "ms", "");
  return 0;
}
