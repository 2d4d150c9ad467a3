// Forms that read stored data while another program holds the file: a clear message after a
// short wait instead of a frozen window, and nothing else touched.
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "monitoring/historialalarmas.h"
#include "processes/proceso.h"
#include "processes/tarjas.h"
#include "query/historiaconsulta.h"
#include "support/instalacion.h"

using namespace prueba;

class TestLecturaOcupada : public QObject {
  Q_OBJECT
private slots:
  void lecturas_data() {
    QTest::addColumn<QString>("archivo");
    QTest::addColumn<QString>("lectura");
    QTest::addColumn<QString>("nombre");
    QTest::newRow("historial de alarmas") << "Alarmas.dat" << "alarmas" << "Alarmas";
    QTest::newRow("lista de procesos") << "Procesos.dat" << "procesos" << "Procesos";
    QTest::newRow("tarjas") << "Procesos.dat" << "tarjas" << "Procesos";
    QTest::newRow("historia de la consulta") << "Tunel1.dat" << "historia" << "Tunel1";
  }
  void lecturas() {
    QFETCH(QString, archivo);
    QFETCH(QString, lectura);
    QFETCH(QString, nombre);
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    auto& s = inst.servicios;
    auto leer = [&]() -> bool {
      if (lectura == "alarmas") return mon::ConsultarAlarmas(s, "Tunel1", QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime()).has_value();
      if (lectura == "procesos") return cons::ListaProcesos(s, "Tunel1").has_value();
      if (lectura == "tarjas") return proc::LeerTarjas(s, "Tarjas", "Tunel1", "P-1").has_value();
      return cons::LeerHistoria(s, "Tunel1", {QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime()}) != nullptr;
    };
    QVERIFY(leer());
    QVERIFY(inst.prompter.mostrados.isEmpty());
    {
      auto ocupado = abrirBD(inst.sistema(archivo));
      QVERIFY(ocupado);
      QVERIFY(!leer());
    }
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(inst.prompter.mostrados[0].titulo, QString("Advertencia"));
    QCOMPARE(inst.prompter.mostrados[0].texto,
             QString("La base de datos %1 está siendo usada por otro programa y no se pudo leer. "
                     "Intente nuevamente en unos momentos.").arg(nombre));
    QVERIFY(!s.terminando);
    QVERIFY(leer());  // free again: read as before
    QCOMPARE(inst.prompter.mostrados.size(), 1);
  }
};

QTEST_MAIN(TestLecturaOcupada)
#include "test_lecturaocupada.moc"
