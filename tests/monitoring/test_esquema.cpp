// Data files of earlier builds are converted at start-up so the standard tools can use them.
#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "support/archivosanteriores.h"
#include "support/instalacion.h"

using namespace prueba;
namespace db = plat::db;

namespace {

const QStringList kArchivos{"Procesos.dat", "Tunel1.dat", "Alarmas.dat", "Usuarios.dat"};

QByteArray huella(const QString& archivo) {
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

class TestEsquema : public QObject {
  Q_OBJECT
private slots:
  void convierteAlIniciarConCadaFilaYSuRowid() {
    Instalacion inst;
    crearArchivosAnteriores(inst.sistema(), "Tunel1", 3);
    if (QTest::currentTestFailed()) return;
    QMap<QString, Volcado> antes;
    for (const QString& a : kArchivos) antes[a] = volcar(inst.sistema(a));
    QCOMPARE(antes["Procesos.dat"]["Tarjas"].size(), 4);  // one of five deleted: row ids 1, 3, 4, 5
    QCOMPARE(antes["Procesos.dat"]["Tarjas"][1][0].toLongLong(), 3);
    // What an administrator met in the shell before.
    const QString antesShell = shellSqlcipher(inst.carpeta(), inst.sistema("Alarmas.dat"), "SELECT count(*) FROM Alarmas WHERE Equipo = 'Tunel1';");
    QVERIFY2(antesShell.contains("no such collation sequence: ES"), qPrintable(antesShell));

    mon::EstadoPrograma e = estadoDePrueba({3});
    mon::RepararBasesDatos(e, inst.servicios);

    for (const QString& a : kArchivos) {
      QCOMPARE(volcar(inst.sistema(a)), antes[a]);
      const QString sql = esquema(inst.sistema(a)).join("\n");
      QVERIFY2(!sql.contains("COLLATE ES"), qPrintable(sql));
      QVERIFY2(!sql.contains("_anterior"), qPrintable(sql));
    }
    QVERIFY(esquema(inst.sistema("Procesos.dat"))[0].startsWith(R"(CREATE TABLE "Tunel1" ("Proceso" TEXT COLLATE NOCASE CHECK)"));
    QVERIFY(esquema(inst.sistema("Tunel1.dat")).contains(R"(CREATE INDEX "Historia_Fecha" ON "Historia" ("Fecha"))"));

    // The program's own statements still compare Spanish letters without regard to case.
    auto usuarios = filasBD(inst.sistema("Usuarios.dat"), R"(SELECT "Numero" FROM "Tabla1" WHERE "Login" COLLATE ES = ?)",
                            {QString::fromUtf8("ÑANDÚ")});
    QCOMPARE(usuarios.size(), 1);
    QCOMPARE(usuarios[0][0].toInt(), 1);

    // A file already converted is only looked at.
    QMap<QString, QByteArray> huellas;
    for (const QString& a : kArchivos) huellas[a] = huella(inst.sistema(a));
    mon::RepararBasesDatos(e, inst.servicios);
    for (const QString& a : kArchivos) QCOMPARE(huella(inst.sistema(a)), huellas[a]);

    const QString shell = usarArchivosEnShell(inst.carpeta(), "Tunel1");
    QVERIFY2(shell.isEmpty(), qPrintable(shell));
  }

  void archivoEnUsoQuedaComoEstaba() {
    Instalacion inst;
    crearArchivosAnteriores(inst.sistema(), "Tunel1", 2);
    if (QTest::currentTestFailed()) return;
    const QString archivo = inst.sistema("Procesos.dat");
    const QByteArray antes = huella(archivo);
    db::Error err;
    {
      auto otro = abrirBD(archivo);
      QVERIFY(otro);
      QVERIFY(!db::Database::actualizarEsquema(archivo, inst.servicios.claveBD, &err));
      QCOMPARE(err.mensaje, QStringLiteral("el archivo está en uso por otro programa"));
    }
    QCOMPARE(huella(archivo), antes);
    QVERIFY2(db::Database::actualizarEsquema(archivo, inst.servicios.claveBD, &err), qPrintable(err.motor));
    QVERIFY(!esquema(archivo).join("\n").contains("COLLATE ES"));
  }

  // A stored definition with a statement written after it: the conversion refuses it and runs
  // nothing of it; the file stays as it was.
  void definicionConOtraSentenciaNoSeEjecuta() {
    Instalacion inst;
    crearArchivosAnteriores(inst.sistema(), "Tunel1", 2);
    if (QTest::currentTestFailed()) return;
    const QString archivo = inst.sistema("Procesos.dat");
    {
      auto db = abrirBD(archivo);
      QVERIFY(db);
      QVERIFY(db->ejecutar("PRAGMA writable_schema = ON"));
      QVERIFY(db->ejecutar("UPDATE sqlite_master SET sql = sql || '; DELETE FROM Tarjas' WHERE name = 'Tunel1'"));
    }
    const Volcado antes = volcar(archivo);
    db::Error err;
    QVERIFY(!db::Database::actualizarEsquema(archivo, inst.servicios.claveBD, &err));
    QVERIFY(!antes["Tarjas"].isEmpty());
    QCOMPARE(volcar(archivo), antes);
  }
};

QTEST_GUILESS_MAIN(TestEsquema)
#include "test_esquema.moc"
