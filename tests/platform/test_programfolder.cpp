/*
 * Checks plat::carpetaPrograma, which gives the folder named by ZEVURIVOV_HOME (trailing slash
 * dropped) or else the executable's folder, and plat::resolverRuta, which matches each part of a
 * relative path against existing names without regard to case.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/programfolder.h"

class TestProgramFolder : public QObject {
  Q_OBJECT
private slots:
  void homeVariableWins() {
    QTemporaryDir dir;
    qputenv("ZEVURIVOV_HOME", (dir.path() + "/").toUtf8());
    QCOMPARE(plat::carpetaPrograma(), dir.path());
    // With the variable unset, the executable's folder is used, and later tests run without the
    // override.
    qunsetenv("ZEVURIVOV_HOME");
    QCOMPARE(plat::carpetaPrograma(), QCoreApplication::applicationDirPath());
  }

  void namesMatchWithoutCase() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("SISTEMA");
    QFile f(dir.path() + "/SISTEMA/configuracion.INI");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(plat::resolverRuta(dir.path(), "Sistema/Configuracion.ini"),
             dir.path() + "/SISTEMA/configuracion.INI");
    // A missing part keeps the spelling given, under the existing folder's real name.
    QCOMPARE(plat::resolverRuta(dir.path(), "sistema/Nuevo/Archivo.dat"),
             dir.path() + "/SISTEMA/Nuevo/Archivo.dat");
  }
};

QTEST_MAIN(TestProgramFolder)
#include "test_programfolder.moc"
