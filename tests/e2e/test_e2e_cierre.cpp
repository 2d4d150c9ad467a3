// The real program's start-up check: quick after a normal exit, full after a kill.
#include <QFile>
#include <QtTest>

#include "support/instalacion.h"
#include "support/programa.h"
#include "support/simulador.h"

using namespace prueba;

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
};

QTEST_MAIN(TestE2ECierre)
#include "test_e2e_cierre.moc"
