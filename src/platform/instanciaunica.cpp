#include "platform/instanciaunica.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/prompter.h"

namespace plat {

namespace {

// Whether process `pid` of this machine is still the program named `programa` (a number the
// system handed on to another program does not count). When that cannot be read, it counts as
// running: a lock is only ever taken over from a copy known to have ended.
bool sigueEnMarcha(qint64 pid, const QString& programa) {
  if (pid <= 0 || pid > INT_MAX) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  QString ejecutable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (ejecutable.isEmpty() || programa.isEmpty()) return true;
  ejecutable.remove(QStringLiteral(" (deleted)"));
  return QFileInfo(ejecutable).fileName() == QFileInfo(programa).fileName();
}

}  // namespace

InstanciaUnica::InstanciaUnica(const QString& instalacion, const QString& archivo)
    : instalacion_(instalacion), archivo_(archivo), cerrojo_(archivo) {
  // Never by age: a copy may run for months.
  cerrojo_.setStaleLockTime(0);
}

InstanciaUnica::~InstanciaUnica() {
  if (socket_ >= 0) ::close(socket_);
}

int InstanciaUnica::tomarEnEquipo() {
  struct stat st {};
  if (::stat(QFile::encodeName(instalacion_).constData(), &st) != 0) return -1;
  // An abstract socket name: no file to leave behind, shared by every user of this machine.
  const QByteArray nombre = QByteArrayLiteral("zevurivov-instalacion-") + QByteArray::number(quint64(st.st_dev), 16) +
                            '-' + QByteArray::number(quint64(st.st_ino), 16);
  sockaddr_un dir {};
  dir.sun_family = AF_UNIX;
  std::memcpy(dir.sun_path + 1, nombre.constData(), size_t(nombre.size()));
  const auto largo = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(nombre.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&dir), largo) == 0) {
    socket_ = fd;
    return 1;
  }
  const int error = errno;
  ::close(fd);
  return error == EADDRINUSE ? 0 : -1;
}

bool InstanciaUnica::tomar() {
  const int enEquipo = tomarEnEquipo();
  if (enEquipo == 0) {
    copiaEnEquipo_ = true;
    return false;
  }
  if (cerrojo_.tryLock(0)) return true;
  if (cerrojo_.error() != QLockFile::LockFailedError) {
    // The folder takes no files: no other machine can take the lock there either.
    return enEquipo == 1;
  }
  switch (motivoArchivo()) {
    case Motivo::Ilegible:
      // A copy on another machine starting this very moment has made the file but not written it yet.
      return cerrojo_.tryLock(1000);
    case Motivo::AbandonadoSinBorrar:
      // This machine's, its copy gone, in a folder where it cannot be removed: it keeps nobody out.
      return enEquipo == 1;
    default:
      return false;
  }
}

InstanciaUnica::Motivo InstanciaUnica::motivoArchivo() const {
  if (cerrojo_.error() != QLockFile::LockFailedError) return Motivo::SinPermiso;
  qint64 pid = 0;
  QString equipo, programa;
  if (!cerrojo_.getLockInfo(&pid, &equipo, &programa)) return Motivo::Ilegible;
  if (!equipo.isEmpty() && equipo != QSysInfo::machineHostName()) return Motivo::OtroEquipo;
  return sigueEnMarcha(pid, programa) ? Motivo::CopiaEnMarcha : Motivo::AbandonadoSinBorrar;
}

AvisoInstancia InstanciaUnica::aviso() const {
  const QString archivo = QDir::toNativeSeparators(QFileInfo(archivo_).absoluteFilePath());
  const QString carpeta = QDir::toNativeSeparators(QFileInfo(archivo_).absolutePath());
  const QString advertencia = QStringLiteral("Advertencia");
  switch (copiaEnEquipo_ ? Motivo::CopiaEnMarcha : motivoArchivo()) {
    case Motivo::CopiaEnMarcha:
      return {QStringLiteral("El sistema ya se está ejecutando en este equipo."), Informacion,
              QStringLiteral("Sistema de Comunicación.")};
    case Motivo::OtroEquipo: {
      qint64 pid = 0;
      QString equipo, programa;
      cerrojo_.getLockInfo(&pid, &equipo, &programa);
      return {QStringLiteral("El archivo de bloqueo %1 indica que el sistema se está ejecutando en el equipo «%2». "
                             "Si está abierto allí, úselo en ese equipo. Si no lo está, borre ese archivo y vuelva a "
                             "iniciar el sistema.")
                  .arg(archivo, equipo),
              Critico, advertencia};
    }
    case Motivo::AbandonadoSinBorrar:
      return {QStringLiteral("Una ejecución anterior del sistema, ya terminada, dejó el archivo de bloqueo %1 y no se "
                             "puede borrar: la carpeta %2 no admite cambios. Dé permiso de escritura en esa carpeta, o "
                             "borre ese archivo, y vuelva a iniciar el sistema.")
                  .arg(archivo, carpeta),
              Critico, advertencia};
    case Motivo::Ilegible:
      return {QStringLiteral("No se puede leer el archivo de bloqueo %1 (está dañado o sin permiso de lectura), así que "
                             "no se sabe si el sistema ya se está ejecutando. Si no está abierto en ningún equipo, "
                             "borre ese archivo y vuelva a iniciar el sistema.")
                  .arg(archivo),
              Critico, advertencia};
    case Motivo::SinPermiso:
      break;
  }
  return {QStringLiteral("No se puede escribir en la carpeta del sistema (%1): el disco puede estar lleno o sin "
                         "permisos. Consulte con su proveedor del Software.")
              .arg(carpeta),
          Critico, advertencia};
}

}  // namespace plat
