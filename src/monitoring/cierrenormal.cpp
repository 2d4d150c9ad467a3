#include "monitoring/cierrenormal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <sys/stat.h>

#include <cstdio>

namespace mon {

namespace {

QString archivoCierre(const Servicios& s) { return s.rutaSistema(QStringLiteral("CierreNormal")); }

const QByteArray kCabeceraCierre = "zevurivov cierre normal 2";

QMutex& mutexEstado() {
  static QMutex m;
  return m;
}
// Proven file → how it stood after the proof, or after this program's last change to it.
QHash<QString, QString>& probados() {
  static QHash<QString, QString> p;
  return p;
}
QSet<QString>& danados() {
  static QSet<QString> d;
  return d;
}

QString clave(const QString& ruta) { return QFileInfo(ruta).absoluteFilePath(); }

}  // namespace

// Size, inode, last change of its contents and of its entry. A page written back by hand changes
// the last two even when the size stays.
QString huellaArchivo(const QString& ruta) {
  struct stat st {};
  if (::stat(QFile::encodeName(ruta).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QString();
  return QStringLiteral("%1 %2 %3.%4 %5.%6")
      .arg(qint64(st.st_size))
      .arg(quint64(st.st_ino))
      .arg(qint64(st.st_mtim.tv_sec))
      .arg(qint64(st.st_mtim.tv_nsec))
      .arg(qint64(st.st_ctim.tv_sec))
      .arg(qint64(st.st_ctim.tv_nsec));
}

void AnotarProbado(const QString& ruta) {
  const QString h = huellaArchivo(ruta);
  QMutexLocker l(&mutexEstado());
  if (!h.isEmpty()) probados().insert(clave(ruta), h);
}

void AnotarDanado(const QString& ruta) {
  QMutexLocker l(&mutexEstado());
  danados().insert(clave(ruta));
}

void AnotarCambioPropio(const QString& ruta, const QString& antes, const QString& despues) {
  if (antes == despues) return;
  QMutexLocker l(&mutexEstado());
  auto it = probados().find(clave(ruta));
  // Changed by someone else before this use: no longer what was proven.
  if (it == probados().end()) return;
  if (*it == antes)
    *it = despues;
  else
    probados().erase(it);
}

QSet<QString> TomarCierreNormal(const Servicios& s) {
  const QString marca = archivoCierre(s);
  QFile f(marca);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> lineas = f.readAll().split('\n');
  f.close();
  // Gone before anything is written: a run that does not end normally leaves no mark.
  if (!QFile::remove(marca) || lineas.value(0) != kCabeceraCierre) return {};
  QSet<QString> r;
  const QDir sistema(s.ruta(QStringLiteral("Sistema")));
  for (qsizetype i = 1; i < lineas.size(); ++i) {
    const QStringList partes = QString::fromUtf8(lineas[i]).split(QLatin1Char('\t'));
    if (partes.size() != 2 || partes[0].contains(QLatin1Char('/'))) continue;
    const QString ruta = sistema.filePath(partes[0]);
    if (!partes[1].isEmpty() && huellaArchivo(ruta) == partes[1]) r.insert(clave(ruta));
  }
  return r;
}

void MarcarCierreNormal(const Servicios& s) {
  QByteArray texto = kCabeceraCierre + '\n';
  {
    QMutexLocker l(&mutexEstado());
    const QDir sistema(s.ruta(QStringLiteral("Sistema")));
    for (const QFileInfo& fi : sistema.entryInfoList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name)) {
      const QString ruta = fi.absoluteFilePath();
      if (danados().contains(ruta)) continue;
      const QString h = huellaArchivo(ruta);
      if (!h.isEmpty() && probados().value(ruta) == h) texto += (fi.fileName() + QLatin1Char('\t') + h).toUtf8() + '\n';
    }
  }
  QSaveFile f(archivoCierre(s));
  if (!f.open(QIODevice::WriteOnly) || f.write(texto) != texto.size() || !f.commit())
    std::fprintf(stderr, "zevurivov: no se pudo escribir la marca de cierre normal\n");
}

}  // namespace mon
