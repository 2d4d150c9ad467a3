// What the operator reads of the engine, the system and Qt's own dialogs is in Spanish words.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlcipher/sqlite3.h>

#include <cerrno>

#include "platform/database.h"
#include "platform/espanol.h"

namespace db = plat::db;

// Checks the Spanish texts for engine result codes, system errno values and Qt file errors, and
// that Qt's own Spanish translation loads.
class TestEspanol : public QObject {
  Q_OBJECT
private slots:
  // Extended codes such as CONSTRAINT_CHECK, IOERR_WRITE and READONLY_DBMOVED must get their
  // primary code's text, while CANTOPEN_ISDIR has one of its own; an unknown code shows its
  // number.
  void textosDelMotor_data() {
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("texto");
    QTest::newRow("bloqueado") << SQLITE_BUSY << "el archivo está en uso por otro programa";
    QTest::newRow("bloqueado, tabla") << SQLITE_LOCKED << "el archivo está en uso por otro programa";
    QTest::newRow("no es base de datos o clave") << SQLITE_NOTADB
                                                 << "el archivo no es una base de datos o su clave no es la de esta instalación";
    QTest::newRow("dañado") << SQLITE_CORRUPT << "el archivo de la base de datos está dañado";
    QTest::newRow("regla (extendido)") << SQLITE_CONSTRAINT_CHECK << "un dato no cumple las reglas de la tabla";
    QTest::newRow("no se abre") << SQLITE_CANTOPEN << "no se pudo abrir el archivo";
    QTest::newRow("carpeta") << SQLITE_CANTOPEN_ISDIR << "la ruta es una carpeta, no un archivo";
    QTest::newRow("solo lectura") << SQLITE_READONLY_DBMOVED << "el archivo es de solo lectura";
    QTest::newRow("disco lleno") << SQLITE_FULL << "el disco está lleno";
    QTest::newRow("E/S (extendido)") << SQLITE_IOERR_WRITE << "falló la lectura o escritura en el disco";
    // The layer's own kArchivoNoEncontrado is mapped by the same function as the engine's codes.
    QTest::newRow("archivo eliminado") << db::kArchivoNoEncontrado << "no se encontró el archivo";
    QTest::newRow("desconocido") << 999 << "error de la base de datos (código 999)";
  }
  void textosDelMotor() {
    QFETCH(int, codigo);
    QFETCH(QString, texto);
    QCOMPARE(db::textoCodigo(codigo), texto);
  }

  // Real failures: Spanish for the operator, the engine's own text kept apart for support.
  void erroresRealesDelMotor() {
    QTemporaryDir dir;
    const QString ruta = dir.filePath("A.dat");
    db::Error e;
    {
      auto base = db::Database::crear(ruta, "clave", {{"T", {{"Nombre", db::Tipo::Texto, 5, false}}}}, &e);
      QVERIFY(base);
      // Empty text in a not-empty Texto column fails the CHECK: mensaje is Spanish while motor
      // keeps the engine's English words.
      QVERIFY(!base->agregar("T", {{0, QString("")}}, &e));
      QCOMPARE(e.mensaje, QStringLiteral("un dato no cumple las reglas de la tabla"));
      QVERIFY2(e.motor.contains("CHECK constraint failed"), qPrintable(e.motor));
    }
    // The right file with the wrong password reports the same code as a file that is not a
    // database.
    QVERIFY(!db::Database::abrir(ruta, "otra clave", &e));
    QCOMPARE(e.mensaje, db::textoCodigo(SQLITE_NOTADB));
    QVERIFY2(e.motor.contains("not a database"), qPrintable(e.motor));

    QFile basura(dir.filePath("B.dat"));
    QVERIFY(basura.open(QIODevice::WriteOnly));
    // 8192 bytes of text are not a database either and get the same Spanish text as the wrong
    // password.
    basura.write(QByteArray(8192, 'x'));
    basura.close();
    QVERIFY(!db::Database::abrir(basura.fileName(), "clave", &e));
    QCOMPARE(e.mensaje, db::textoCodigo(SQLITE_NOTADB));
  }

  void textosDelSistema_data() {
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("texto");
    QTest::newRow("disco lleno") << ENOSPC << "el disco está lleno";
    QTest::newRow("carpeta") << EISDIR << "es una carpeta, no un archivo";
    QTest::newRow("permiso") << EACCES << "no hay permiso";
    QTest::newRow("no existe") << ENOENT << "no existe el archivo o la carpeta";
    QTest::newRow("solo lectura") << EROFS << "el disco es de solo lectura";
    // An unknown errno shows its number.
    QTest::newRow("otro") << 4242 << "error del sistema (4242)";
  }
  void textosDelSistema() {
    QFETCH(int, codigo);
    QFETCH(QString, texto);
    QCOMPARE(plat::textoErrno(codigo), texto);
  }

  // What Qt reports of real failed files, in the words the operator reads.
  void archivosQueFallan() {
    QTemporaryDir dir;
    // A QSaveFile on the folder's own path cannot be opened for writing.
    QSaveFile sobreCarpeta(dir.path());
    QVERIFY(!sobreCarpeta.open(QIODevice::WriteOnly));
    QCOMPARE(plat::textoErrorArchivo(sobreCarpeta), QStringLiteral("es una carpeta, no un archivo"));
    QFile sinCarpeta(dir.filePath("no/existe.rep"));
    QVERIFY(!sinCarpeta.open(QIODevice::ReadOnly));
    QCOMPARE(plat::textoErrorArchivo(sinCarpeta), QStringLiteral("no existe el archivo o la carpeta"));
    // /dev/full opens but fails every write for lack of space; Unbuffered makes the write reach it
    // at once, and where it cannot be opened the check is skipped.
    QFile lleno("/dev/full");
    if (lleno.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      QVERIFY(lleno.write("x") < 0);
      QCOMPARE(plat::textoErrorArchivo(lleno), QStringLiteral("el disco está lleno"));
    }
  }

  void dialogosDeQtEnEspanol() {
    // Loads Qt's Spanish translation into the application; on failure the message names the
    // translation file and its package.
    QVERIFY2(plat::cargarTraduccionQt(*QCoreApplication::instance()), "falta qtbase_es.qm (qt6-translations-l10n)");
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Imprimir"));
    // A standard message box must then show its Ok and Cancel buttons in Spanish.
    QMessageBox caja(QMessageBox::Question, "Título", "Texto", QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(caja.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
    QCOMPARE(caja.button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));
  }
};

QTEST_MAIN(TestEspanol)
#include "test_espanol.moc"
