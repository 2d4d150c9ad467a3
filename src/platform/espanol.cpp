#include "platform/espanol.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

// The system errors a file operation meets on a plant's PC, in the order they are looked for.
constexpr int kErrnosConocidos[] = {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EISDIR, ENOTDIR, ENOENT, EEXIST, EBUSY,
                                    ETXTBSY, EIO, ENAMETOOLONG, EMFILE, ENFILE, ENOMEM, EXDEV, EFBIG, ENOTEMPTY, ELOOP};

// Qt words a system failure with the system's own text (strerror), a few of them through its
// own catalogue: which one it is, or 0.
int errnoDeTexto(const QString& texto) {
  // The first code whose text appears wins, so this array's order settles a string that holds the
  // texts of two codes.
  for (int codigo : kErrnosConocidos) {
    const char* sistema = std::strerror(codigo);
    // When the catalogue has no entry, translate gives back the source text, and the second test
    // repeats the first.
    if (texto.contains(QString::fromLocal8Bit(sistema), Qt::CaseInsensitive) ||
        texto.contains(QCoreApplication::translate("QIODevice", sistema), Qt::CaseInsensitive))
      return codigo;
  }
  // 0 means no known code: textoErrno(0) is empty and the callers' tests skip it.
  return 0;
}

}  // namespace

bool cargarTraduccionQt(QCoreApplication& app) {
  // Parented to the application, which owns it from here; on a failed load it is deleted at once,
  // so nothing is left installed.
  auto* traductor = new QTranslator(&app);
  // The file name is built from "qtbase", the "_" prefix and the Spanish locale's names, looked
  // for in Qt's translations folder.
  if (!traductor->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete traductor;
    return false;
  }
  return QCoreApplication::installTranslator(traductor);
}

// Returns "" for 0, so callers can append the result unchecked; an unlisted code keeps its number,
// e.g. 99 gives "error del sistema (99)".
QString textoErrno(int codigo) {
  switch (codigo) {
    case 0: return QString();
    case ENOSPC: return QStringLiteral("el disco está lleno");
    case EDQUOT: return QStringLiteral("se agotó la cuota de disco");
    case EROFS: return QStringLiteral("el disco es de solo lectura");
    case EACCES:
    case EPERM: return QStringLiteral("no hay permiso");
    case EISDIR: return QStringLiteral("es una carpeta, no un archivo");
    case ENOTDIR: return QStringLiteral("una parte de la ruta no es una carpeta");
    case ENOENT: return QStringLiteral("no existe el archivo o la carpeta");
    case EEXIST: return QStringLiteral("ya existe");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("el archivo está en uso");
    case EIO: return QStringLiteral("falló la lectura o escritura en el disco");
    case ENAMETOOLONG: return QStringLiteral("el nombre es demasiado largo");
    case EMFILE:
    case ENFILE: return QStringLiteral("hay demasiados archivos abiertos");
    case ENOMEM: return QStringLiteral("no hay memoria suficiente");
    case EXDEV: return QStringLiteral("el destino está en otro disco");
    case EFBIG: return QStringLiteral("el archivo es demasiado grande");
    case ENOTEMPTY: return QStringLiteral("la carpeta no está vacía");
    case ELOOP: return QStringLiteral("la ruta tiene demasiados enlaces");
    default: return QStringLiteral("error del sistema (%1)").arg(codigo);
  }
}

QString textoErrorArchivo(const QFileDevice& archivo) {
  // The system code is more precise than Qt's category, so it is tried before the folder test and
  // the switch.
  if (const int codigo = errnoDeTexto(archivo.errorString())) return textoErrno(codigo);
  // Qt's own words for a file name that names a folder.
  if (!archivo.fileName().isEmpty() && QFileInfo(archivo.fileName()).isDir()) return textoErrno(EISDIR);
  switch (archivo.error()) {
    case QFileDevice::NoError: return QString();
    case QFileDevice::ReadError: return QStringLiteral("no se pudo leer el archivo");
    case QFileDevice::WriteError: return QStringLiteral("no se pudo escribir el archivo");
    case QFileDevice::OpenError: return QStringLiteral("no se pudo abrir el archivo");
    case QFileDevice::RenameError: return QStringLiteral("no se pudo reemplazar el archivo");
    case QFileDevice::RemoveError: return QStringLiteral("no se pudo borrar el archivo");
    case QFileDevice::CopyError: return QStringLiteral("no se pudo copiar el archivo");
    case QFileDevice::ResizeError: return QStringLiteral("no se pudo cambiar el tamaño del archivo");
    case QFileDevice::PermissionsError: return QStringLiteral("no hay permiso");
    case QFileDevice::ResourceError: return QStringLiteral("faltan recursos del sistema (disco o memoria)");
    case QFileDevice::AbortError: return QStringLiteral("la operación se canceló");
    case QFileDevice::TimeOutError: return QStringLiteral("se agotó el tiempo de espera");
    // These have no words of their own and fall through to the general text below.
    case QFileDevice::PositionError:
    case QFileDevice::FatalError:
    case QFileDevice::UnspecifiedError: break;
  }
  return QStringLiteral("error del sistema de archivos");
}

QString textoErrorProceso(const QProcess& proceso) {
  switch (proceso.error()) {
    case QProcess::FailedToStart: {
      // Only a failed start carries a system reason: a program that is not there gives "no se pudo
      // ejecutar el programa: no existe el archivo o la carpeta" when Qt's text holds the ENOENT
      // words.
      const int codigo = errnoDeTexto(proceso.errorString());
      return QStringLiteral("no se pudo ejecutar el programa") +
             (codigo ? QStringLiteral(": ") + textoErrno(codigo) : QString());
    }
    case QProcess::Crashed: return QStringLiteral("el programa terminó de forma anormal");
    case QProcess::Timedout: return QStringLiteral("el programa no respondió a tiempo");
    case QProcess::WriteError: return QStringLiteral("no se pudo enviar datos al programa");
    case QProcess::ReadError: return QStringLiteral("no se pudo leer la respuesta del programa");
    case QProcess::UnknownError: break;
  }
  return QStringLiteral("error del programa externo");
}

}  // namespace plat
