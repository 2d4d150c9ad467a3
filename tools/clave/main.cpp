// zevurivov-clave: prints the statements that open an installation's data files in the standard
// `sqlcipher` shell, with the installation's database password:
//   { zevurivov-clave [CARPETA]; echo "pragma integrity_check;"; } | sqlcipher CARPETA/Sistema/Alarmas.dat
// CARPETA is the program folder (default: ZEVURIVOV_HOME, else this tool's own folder).
// The output opens the files as the password does: keep it as secret as the password.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "monitoring/servicios.h"
#include "platform/database.h"
#include "platform/programfolder.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 2 || (args.size() == 2 && args[1].startsWith(QLatin1Char('-')))) {
    std::fprintf(stderr, "uso: zevurivov-clave [CARPETA]\n");
    return 2;
  }
  const QString carpeta = args.size() == 2 ? QFileInfo(args[1]).absoluteFilePath() : plat::carpetaPrograma();
  const QString sistema = plat::resolverRuta(carpeta, QStringLiteral("Sistema"));
  if (!QFileInfo(sistema).isDir()) {
    std::fprintf(stderr, "zevurivov-clave: no existe la carpeta %s\n", qUtf8Printable(sistema));
    return 1;
  }
  const QString clave = mon::leerClaveBD(sistema);
  const QStringList sentencias = plat::db::sentenciasClave(clave);
  if (sentencias.isEmpty()) {
    std::fprintf(stderr, "zevurivov-clave: no se pudo derivar la clave (falta memoria)\n");
    return 1;
  }
  for (const QString& s : sentencias) std::printf("%s\n", qUtf8Printable(s));
  return 0;
}
