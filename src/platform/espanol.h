#pragma once
// Spanish for what the program does not word itself: Qt's own dialogs (print, file, standard
// buttons) and the operating system's error texts that reach the operator.
#include <QString>

class QCoreApplication;
class QFileDevice;
class QProcess;

namespace plat {

// Installs Qt's own Spanish catalogue (qtbase_es) from Qt's translations folder. False when it
// is missing: Qt's dialogs then stay in English.
bool cargarTraduccionQt(QCoreApplication& app);

// The Spanish words for a system error number (errno).
QString textoErrno(int codigo);
// The Spanish words for the last error of a file (QFile, QSaveFile): the system's reason when its
// text names one, else the kind of operation that failed.
QString textoErrorArchivo(const QFileDevice& archivo);
// The Spanish words for the last error of a child process.
QString textoErrorProceso(const QProcess& proceso);

}  // namespace plat
