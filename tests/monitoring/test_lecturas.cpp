#include <QtTest>

#include "monitoring/lecturas.h"
#include "support/instalacion.h"

using mon::Lectura;

class TestLecturas : public QObject {
  Q_OBJECT
private slots:
  void valoresYMarcas() {
    auto e = prueba::estadoDePrueba({2, 1});
    e.SensorHabilitado[1][0] = 0;
    mon::LecturaAIHecha(e, 0, 253, 0);
    QCOMPARE(e.Lecturas[0][0], Lectura::numero(25.3));
    QVERIFY(e.Lecturas[0][1].sinValor());  // module 1 has not answered yet
    QCOMPARE(e.Lecturas[1][0], Lectura::out());
    mon::LecturaAIHecha(e, 1, static_cast<std::int16_t>(0xFFFF), 0);
    QCOMPARE(e.Lecturas[0][1], Lectura::numero(-0.1));
    mon::LecturaAIHecha(e, 1, 50, 4355);
    QCOMPARE(e.Lecturas[0][1], Lectura::pf());
    mon::LecturaAIHecha(e, 2, 50, 4355);  // disabled wins over probe failure
    QCOMPARE(e.Lecturas[1][0], Lectura::out());
    QCOMPARE(e.Lecturas[0][0].texto(), QString("25,3"));
  }

  void fallosSeguidos() {
    auto e = prueba::estadoDePrueba({2});
    mon::LecturaAIHecha(e, 0, 40, 4355);
    mon::LecturaAIHecha(e, 1, 41, 0);
    mon::LecturaAIFallida(e, 0);
    mon::LecturaAIFallida(e, 0);
    QCOMPARE(e.Lecturas[0][0], Lectura::pf());  // two failures change nothing
    mon::LecturaAIFallida(e, 0);
    // The third marks the module, and the table shows it at once, without its old status.
    QCOMPARE(e.Lecturas[0][0], Lectura::err());
    QCOMPARE(e.Lecturas[0][1], Lectura::numero(4.1));
    for (int i = 4; i <= 69; ++i) mon::LecturaAIFallida(e, 0);
    QCOMPARE(e.ErroresAI[0], 3);
    QCOMPARE(e.Lecturas[0][0], Lectura::err());
    mon::LecturaAIHecha(e, 0, -5, 0);
    QCOMPARE(e.ErroresAI[0], 0);
    QCOMPARE(e.Lecturas[0][0], Lectura::numero(-0.5));
    // Every module failing still brings "ERR" on screen.
    for (int i = 0; i < 3; ++i) {
      mon::LecturaAIFallida(e, 0);
      mon::LecturaAIFallida(e, 1);
    }
    QCOMPARE(e.Lecturas[0][0], Lectura::err());
    QCOMPARE(e.Lecturas[0][1], Lectura::err());
    mon::LecturaAIFallida(e, 99);  // out of range: ignored
  }

  void digitales() {
    auto e = prueba::estadoDePrueba({1, 1, 1});
    e.dimensionar(3, 3, 2);
    e.TotalDI = 2;
    mon::LecturaDIHecha(e, 0, true);
    QCOMPARE(e.EstadosDI[0], std::optional<int>(1));
    QCOMPARE(e.EstadosDI[1], std::optional<int>(0));
    QVERIFY(!e.EstadosDI[2].has_value());  // no module behind it
    mon::LecturaDIHecha(e, 1, true);
    for (int i = 0; i < 3; ++i) mon::LecturaDIFallida(e, 0);
    QCOMPARE(e.EstadosDI[0], std::optional<int>(0));
    QCOMPARE(e.EstadosDI[1], std::optional<int>(1));
    mon::LecturaDIHecha(e, 0, true);
    QCOMPARE(e.EstadosDI[0], std::optional<int>(1));
    mon::LecturaDIFallida(e, 0);  // its count is never reset: the next failure marks it again
    QCOMPARE(e.EstadosDI[0], std::optional<int>(0));
  }
};

QTEST_MAIN(TestLecturas)
#include "test_lecturas.moc"
