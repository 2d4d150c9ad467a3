// The real program's start-up check: quick after a normal exit, full after a kill or for a file
// found damaged; and its exit, which stores or reports every alarm it raised.
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

#include "platform/resguardo.h"
#include "support/instalacion.h"
#include "support/paginacifrada.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

namespace {

// The plant installed for an ordinary user (number 65534), whose first run makes its files and
// ends normally.
void primeraComoUsuario(SimuladorPlc& sim, Instalacion& inst, const ConfigPrueba& c) {
  inst.escribirConfiguracion(c);
  inst.crearUsuarios();
  escribirAdaptadores(inst.sistema(), sim.puerto());
  abrirATodos(inst.carpeta());
  ProgramaReal primera;
  primera.comoUsuario(65534);
  QVERIFY(primera.iniciar(inst.carpeta(), {}, "offscreen", "esperar 1000\nsalir\n"));
  QVERIFY2(primera.proceso().waitForFinished(90000) && primera.proceso().exitCode() == 0, qPrintable(primera.salida()));
}

const QStringList kPlantaConAlarma = {"estacion 1 temperatura 1 9.5", "estacion 2 temperatura 1 2.0",
                                      "estacion 101 registro 1 valores 0"};

bool danar(const QString& r, qint64 desde, int largo) {
  QFile f(r);
  return f.open(QIODevice::ReadWrite) && f.seek(desde) && f.write(QByteArray(largo, '\x55')) == largo;
}

int lineas(const QString& salida, const QString& comienzo, const QString& contiene = {}) {
  int n = 0;
  for (const QString& l : salida.split('\n'))
    if (l.startsWith(comienzo) && l.contains(contiene)) ++n;
  return n;
}

}  // namespace

class TestE2ECierre : public QObject {
  Q_OBJECT
private slots:
  void cierreNormalYMuerte() {
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    const QString marca = inst.sistema("CierreNormal");
    const QStringList planta = {"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"};

    // First run, then "Salir".
    ProgramaReal primera;
    arrancar(sim, inst, primera, c, planta, "esperar 1000\nsalir\n");
    if (QTest::currentTestFailed()) return;
    QVERIFY2(primera.proceso().waitForFinished(60000), qPrintable(primera.salida()));
    QCOMPARE(primera.proceso().exitCode(), 0);
    QVERIFY2(QFile::exists(marca), qPrintable(primera.salida()));
    QVERIFY(primera.mensajes().isEmpty());

    // After the normal exit: the quick check, and the mark is gone while it runs.
    ProgramaReal segunda;
    QVERIFY(segunda.iniciar(inst.carpeta()));
    QVERIFY2(esperar([&] { return segunda.salida().contains("comprobación rápida"); }, 30000, 100), qPrintable(segunda.salida()));
    QVERIFY(!segunda.salida().contains("comprobación completa"));
    QVERIFY(esperar([&] { return !QFile::exists(marca); }, 10000, 100));
    segunda.matar();
    QVERIFY(!QFile::exists(marca));

    // After the kill: the full check.
    ProgramaReal tercera;
    QVERIFY(tercera.iniciar(inst.carpeta()));
    QVERIFY2(esperar([&] { return tercera.salida().contains("comprobación completa"); }, 30000, 100), qPrintable(tercera.salida()));
    QVERIFY(!tercera.salida().contains("comprobación rápida"));
    tercera.detener();
    QVERIFY2(tercera.mensajes().isEmpty(), qPrintable(tercera.mensajes().join("; ")));
  }

  // Damage the writer meets while the plant runs, after a normal exit had vouched for the file:
  // the exit no longer vouches for it, so the next start checks it whole and repairs it, and
  // the alarm log takes rows again.
  void danoHalladoMientrasCorreSeReparaAlIniciar() {
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    const QString alarmas = inst.sistema("Alarmas.dat"), parar = inst.carpeta() + "/parar";
    ProgramaReal primera;
    arrancar(sim, inst, primera, c, kPlantaConAlarma, QString("esperarArchivo %1 600000\nsalir\n").arg(parar));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() == 1; }, 30000), qPrintable(primera.salida()));
    QVERIFY(danar(alarmas, 4096 + 64, 3000));  // the log's own page
    QVERIFY(sim.enviar("estacion 2 temperatura 1 -5"));
    QVERIFY2(esperar([&] { return lineas(primera.salida(), "AVISO|", "dañad") > 0; }, 30000), qPrintable(primera.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(primera.proceso().waitForFinished(60000));
    QCOMPARE(primera.proceso().exitCode(), 0);
    QVERIFY(QFile::remove(parar));

    ProgramaReal segunda;
    QVERIFY(segunda.iniciar(inst.carpeta(), {}, "offscreen", QString("esperarArchivo %1 600000\nsalir\n").arg(parar)));
    QVERIFY2(esperar([&] { return segunda.salida().contains("comprobación completa"); }, 30000, 100), qPrintable(segunda.salida()));
    QVERIFY2(esperar([&] { return segunda.mensajes().join("\n").contains("Alarmas.dat"); }, 60000), qPrintable(segunda.salida()));
    QVERIFY2(segunda.mensajes().join("\n").contains("reparada"), qPrintable(segunda.mensajes().join("\n")));
    // This run's alarms (both probes out of their limits) are stored in the repaired log.
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas WHERE Descripcion LIKE 'ALARMA POR BAJA%'").size() >= 1; }, 60000),
             qPrintable(segunda.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(segunda.proceso().waitForFinished(60000));
    QCOMPARE(segunda.proceso().exitCode(), 0);
  }

  // A data file removed while the program was stopped is named by the start-up check and made
  // again: the watch goes on storing into it instead of ending at its first row.
  void archivoFaltanteAlIniciar_data() {
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<QString>("tabla");
    QTest::newRow("alarmas") << "Alarmas.dat" << "Alarmas";
    QTest::newRow("historia") << "Tunel1.dat" << "Historia";
  }
  void archivoFaltanteAlIniciar() {
    QFETCH(QString, archivo);
    QFETCH(QString, tabla);
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";  // its first sample comes 30 s after the window opens
    c.claves["Sector1/TiempoMuestras"] = "1";
    const QString parar = inst.carpeta() + "/parar";
    ProgramaReal primera;
    arrancar(sim, inst, primera, c, kPlantaConAlarma, "esperar 1000\nsalir\n");
    if (QTest::currentTestFailed()) return;
    QVERIFY2(primera.proceso().waitForFinished(60000) && primera.proceso().exitCode() == 0, qPrintable(primera.salida()));
    QVERIFY(QFile::remove(inst.sistema(archivo)));
    QVERIFY(QFile::remove(plat::db::rutaResguardo(inst.sistema(archivo))));

    ProgramaReal segunda;
    QVERIFY(segunda.iniciar(inst.carpeta(), {}, "offscreen", QString("esperarArchivo %1 600000\nsalir\n").arg(parar)));
    QVERIFY2(esperar([&] { return !segunda.mensajes().isEmpty() || !segunda.enMarcha(); }, 30000), qPrintable(segunda.salida()));
    const QString m = segunda.mensajes().join("\n");
    QVERIFY2(m.contains(inst.sistema(archivo)) && m.contains(QString::fromUtf8("no existía y se creó de nuevo")), qPrintable(m));
    // Made anew, it is kept beside it at once: its page 1 may be lost before the next start.
    const auto resguardo = plat::db::leerResguardo(inst.sistema(archivo));
    QVERIFY(resguardo);
    QCOMPARE(resguardo->sal, prueba::leerArchivo(inst.sistema(archivo)).left(16));
    QVERIFY2(esperar([&] { return !filasCopia(inst.sistema(archivo), "SELECT * FROM " + tabla).isEmpty() || !segunda.enMarcha(); }, 90000),
             qPrintable(segunda.salida()));
    QVERIFY2(segunda.enMarcha() && !segunda.salida().contains("fue eliminada"), qPrintable(segunda.salida()));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY(segunda.proceso().waitForFinished(60000));
    QCOMPARE(segunda.proceso().exitCode(), 0);
  }

  // The same at the largest plant, run by an ordinary user: the last tunnel's history file, gone
  // with its page-1 record, is made again with both.
  void archivoFaltanteEnPlantaGrande() {
    if (::geteuid() != 0) QSKIP("hace falta el superusuario para correr el programa como usuario común");
    SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 1-240 temperatura 1 2.0", "estacion 101 registro 1 valores 0"}), qPrintable(sim.error()));
    Instalacion inst;
    primeraComoUsuario(sim, inst, plantaMayor());
    if (QTest::currentTestFailed()) return;
    const QString historia = inst.sistema("Tunel20.dat");
    QVERIFY(QFile::remove(historia));
    QVERIFY(QFile::remove(plat::db::rutaResguardo(historia)));

    const QString parar = inst.carpeta() + "/parar";
    ProgramaReal segunda;
    segunda.comoUsuario(65534);
    QVERIFY(segunda.iniciar(inst.carpeta(), {}, "offscreen", QString("esperarArchivo %1 600000\nsalir\n").arg(parar)));
    QVERIFY2(esperar([&] { return !segunda.mensajes().isEmpty() || !segunda.enMarcha(); }, 60000), qPrintable(segunda.salida()));
    const QString m = segunda.mensajes().join("\n");
    QVERIFY2(m.contains(historia) && m.contains(QString::fromUtf8("no existía y se creó de nuevo")), qPrintable(m));
    const auto resguardo = plat::db::leerResguardo(historia);
    QVERIFY(resguardo);
    QCOMPARE(resguardo->sal, prueba::leerArchivo(historia).left(16));
    QCOMPARE(QFileInfo(historia).ownerId(), 65534u);
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY2(segunda.proceso().waitForFinished(90000) && segunda.proceso().exitCode() == 0, qPrintable(segunda.salida()));
  }

  // Run by an ordinary user (the superuser reads any file): the normal exit vouches only for the
  // files this run proved sound and nobody else changed since. One could not be read by the
  // start-up check, one is damaged by hand while the program runs.
  void cierreSoloAvalaLoProbado() {
    if (::geteuid() != 0) QSKIP("hace falta el superusuario para correr el programa como usuario común");
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    const QString parar = inst.carpeta() + "/parar";
    QVERIFY2(sim.iniciar({"estacion 1-2 temperatura 1 3.5", "estacion 101 registro 1 valores 0"}), qPrintable(sim.error()));
    primeraComoUsuario(sim, inst, c);
    if (QTest::currentTestFailed()) return;

    QVERIFY(QFile::setPermissions(inst.sistema("Alarmas.dat"), {}));
    ProgramaReal segunda;
    segunda.comoUsuario(65534);
    QVERIFY(segunda.iniciar(inst.carpeta(), {}, "offscreen", QString("esperarArchivo %1 600000\nsalir\n").arg(parar)));
    QVERIFY2(esperar([&] { return segunda.mensajes().join("\n").contains("Alarmas.dat") || !segunda.enMarcha(); }, 30000),
             qPrintable(segunda.salida()));
    // Room again, and damage nobody meets before the exit.
    QVERIFY(QFile::setPermissions(inst.sistema("Alarmas.dat"), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(danar(inst.sistema("Usuarios.dat"), 4096 + 64, 512));
    QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
    QVERIFY2(segunda.proceso().waitForFinished(60000) && segunda.proceso().exitCode() == 0, qPrintable(segunda.salida()));
    QFile f(inst.sistema("CierreNormal"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString marca = QString::fromUtf8(f.readAll());
    QVERIFY2(marca.contains("Procesos.dat\t") && marca.contains("Tunel1.dat\t"), qPrintable(marca));
    QVERIFY2(!marca.contains("Alarmas.dat") && !marca.contains("Usuarios.dat"), qPrintable(marca));
  }

  // Every alarm the program raised is stored, or reported at exit: while the last "not stored"
  // box of the exit is open, the scan no longer raises alarms whose rows would go nowhere.
  void alarmasDuranteElCierre() {
    SimuladorPlc sim;
    Instalacion inst;
    ConfigPrueba c;
    c.claves["Comunicacion/Velocidad"] = "200";
    const QString alarmas = inst.sistema("Alarmas.dat"), parar = inst.carpeta() + "/parar";
    ProgramaReal programa;
    qputenv("ZEVURIVOV_PAUSA_MENSAJES", "8000");  // an operator reading each box for 8 s
    arrancar(sim, inst, programa, c, kPlantaConAlarma, QString("esperarArchivo %1 600000\nsalir\n").arg(parar));
    qunsetenv("ZEVURIVOV_PAUSA_MENSAJES");
    if (QTest::currentTestFailed()) return;
    QVERIFY2(esperar([&] { return filasCopia(alarmas, "SELECT * FROM Alarmas").size() == 1; }, 30000), qPrintable(programa.salida()));
    {
      auto retenido = abrirBD(alarmas);  // another program holds the log until the end
      QVERIFY(retenido);
      QVERIFY(sim.enviar("estacion 1 temperatura 1 3.0"));  // the high alarm ends...
      QTest::qWait(3000);
      QVERIFY(sim.enviar("estacion 1 temperatura 1 9.5"));  // ...and comes again: its row waits
      QVERIFY2(esperar([&] { return lineas(programa.salida(), "AVISO|", "las alarmas") > 0; }, 30000), qPrintable(programa.salida()));
      QVERIFY(QFile(parar).open(QIODevice::WriteOnly));
      QVERIFY2(esperar([&] { return programa.salida().contains("MENSAJE|Error al guardar datos|Al cerrar"); }, 60000, 100),
               qPrintable(programa.salida()));
      QVERIFY(sim.enviar("estacion 2 temperatura 1 -5"));  // while the exit's box is open
      QVERIFY(programa.proceso().waitForFinished(60000));
    }
    QCOMPARE(programa.proceso().exitCode(), 0);
    // The low alarm came while the exit's box was open: if it was raised, its row is somewhere.
    const QString salida = programa.salida();
    if (lineas(salida, "ALARMA|", "BAJA") > 0) {
      const bool guardada = !filasBD(alarmas, "SELECT * FROM Alarmas WHERE Descripcion LIKE 'ALARMA POR BAJA%'").isEmpty();
      QVERIFY2(guardada || lineas(salida, "zevurivov: ", "ALARMA POR BAJA") > 0, qPrintable(salida));
    }
    QVERIFY2(lineas(salida, "zevurivov: sin guardar en", "Alarmas.dat") >= 1, qPrintable(salida));  // the held one, told
  }
};

QTEST_MAIN(TestE2ECierre)
#include "test_e2e_cierre.moc"
