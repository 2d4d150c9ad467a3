// zevurivov-reporte-plantilla: makes the report template of an installation.
//   zevurivov-reporte-plantilla DESTINO [FUENTE.fods]
// Converts the template's readable source (built in, or FUENTE) into an Excel 97 workbook at
// DESTINO through a private LibreOffice of its own, which it ends before returning. DESTINO is
// replaced only once the new workbook is complete.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/office/hojacalculo.h"

namespace {

int fallar(const QString& texto) {
  std::fprintf(stderr, "zevurivov-reporte-plantilla: %s\n", qUtf8Printable(texto));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.size() > 2 || args[0].startsWith(QLatin1Char('-'))) {
    std::fprintf(stderr, "uso: zevurivov-reporte-plantilla DESTINO [FUENTE.fods]\n");
    return 2;
  }
  const QString destino = QFileInfo(args[0]).absoluteFilePath();
  if (!QDir().mkpath(QFileInfo(destino).absolutePath()))
    return fallar(QStringLiteral("No se pudo crear la carpeta %1.").arg(QFileInfo(destino).absolutePath()));

  // Its own profile: an office this program runs elsewhere on the machine is left alone.
  QTemporaryDir trabajo;
  if (!trabajo.isValid()) return fallar(QStringLiteral("No se pudo crear una carpeta temporal."));
  QString fuente = args.value(1);
  if (fuente.isEmpty()) {
    // The office reads files only: the built-in source goes to disk first.
    fuente = trabajo.filePath(QStringLiteral("Reporte.fods"));
    if (!QFile::copy(QStringLiteral(":/plantilla/Reporte.fods"), fuente))
      return fallar(QStringLiteral("No se pudo preparar la fuente de la plantilla."));
  }
  plat::OpcionesOficina op;
  op.carpetaPerfil = trabajo.filePath(QStringLiteral("perfil"));
  plat::OficinaCalc oficina(op);
  const auto r = oficina.convertir(fuente, destino);
  oficina.terminar();
  if (!r.ok()) return fallar(r.error);
  return 0;
}
