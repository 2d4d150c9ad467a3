/*
 * Finds the program folder and joins relative paths under it, fixing each component's letter case
 * to a name already on disk. resolverRuta stops consulting the disk once a component is missing,
 * so the rest keeps the given spelling.
 */
#include "platform/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace plat {

QString carpetaPrograma() {
  QString home = qEnvironmentVariable("ZEVURIVOV_HOME");
  if (home.isEmpty()) home = QCoreApplication::applicationDirPath();
  QString limpio = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
  while (limpio.size() > 1 && limpio.endsWith(QLatin1Char('/'))) limpio.chop(1);
  return limpio;
}

QString resolverRuta(const QString& base, const QString& relativa) {
  QString actual = base;
  // Empty components are skipped, so "a//b" joins the same as "a/b".
  const QStringList partes = relativa.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  bool existe = QFileInfo::exists(actual);
  for (const QString& parte : partes) {
    QString siguiente = actual + QLatin1Char('/') + parte;
    if (existe && !QFileInfo::exists(siguiente)) {
      const QStringList hijos = QDir(actual).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
      for (const QString& hijo : hijos) {
        // The first case-insensitive match in the listing's order is taken.
        if (hijo.compare(parte, Qt::CaseInsensitive) == 0) {
          siguiente = actual + QLatin1Char('/') + hijo;
          break;
        }
      }
    }
    // Once one component is missing, no later component is looked up.
    existe = existe && QFileInfo::exists(siguiente);
    actual = siguiente;
  }
  return actual;
}

}  // namespace plat
