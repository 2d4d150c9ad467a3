// Forms that read stored data while another program holds the file: a clear message after a
// short wait instead of a frozen window, and nothing else touched. The program's own reads and
// its writer take turns instead: neither is told that another program holds the file.
#include <QtTest>

#include <QSemaphore>
#include <thread>

#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"
#include "monitoring/configuracion.h"
#include "monitoring/historialalarmas.h"
#include "processes/proceso.h"
#include "processes/tarjas.h"
#include "query/historiaconsulta.h"
#include "support/instalacion.h"

using namespace prueba;

namespace {

// An installation after its first start.
void instalar(Instalacion& inst) {
  inst.escribirConfiguracion(ConfigPrueba{});
  inst.crearUsuarios();
  mon::EstadoPrograma e;
  QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
}

}  // namespace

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
    bool turnoLibre = false;
    inst.prompter.alMostrar = [&] {  // the writer, on its own thread, is not kept waiting by the box
      std::thread([&] { turnoLibre = mon::TurnoArchivo(inst.sistema(archivo), 0).ok(); }).join();
    };
    {
      auto ocupado = abrirBD(inst.sistema(archivo));
      QVERIFY(ocupado);
      QVERIFY(!leer());
    }
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY(turnoLibre);
    QCOMPARE(inst.prompter.mostrados[0].titulo, QString("Advertencia"));
    QCOMPARE(inst.prompter.mostrados[0].texto,
             QString("La base de datos %1 está siendo usada por otro programa y no se pudo leer. "
                     "Intente nuevamente en unos momentos.").arg(nombre));
    QVERIFY(!s.terminando);
    QVERIFY(leer());  // free again: read as before
    QCOMPARE(inst.prompter.mostrados.size(), 1);
  }

  // A long read of the program's own keeps the writer off the file for a while: the row waits
  // and is stored after it, without a failure.
  void lecturaPropiaNoDetieneAlEscritor() {
    Instalacion inst;
    instalar(inst);
    auto& s = inst.servicios;
    const QString historia = inst.sistema("Tunel1.dat");
    mon::EscritorRegistros::Opciones o;
    o.reintentoMs = 100;
    o.esperaBloqueoMs = 100;
    mon::EscritorRegistros w(s.claveBD, o);
    int fallas = 0;
    connect(&w, &mon::EscritorRegistros::falla, this, [&] { ++fallas; });
    {
      mon::OperacionBD lectura(s, historia, "Tunel1", mon::Espera::Lectura);
      QVERIFY(lectura.ok());
      w.agregar(historia, "Tunel1", "Historia", {{0, "2026-01-01 00:00:00"}, {1, 1.5}});
      QTest::qWait(1500);  // the writer comes meanwhile
      QCOMPARE(w.pendientes("Tunel1"), 1);
    }
    QVERIFY(w.esperarGuardado(10000));
    QTest::qWait(100);
    QCOMPARE(fallas, 0);
    QCOMPARE(filasBD(historia, "SELECT * FROM Historia").size(), 1);
  }

  // The writer in the middle of a batch: a form's read waits for it, a periodic refresh keeps
  // its screen; neither says another program holds the file.
  void escritorEnCursoNoEsOtroPrograma() {
    Instalacion inst;
    instalar(inst);
    auto& s = inst.servicios;
    const QString historia = inst.sistema("Tunel1.dat");
    QSemaphore tomado, soltar;
    std::thread escritor([&] {  // as the writer holds the file during one batch
      mon::TurnoArchivo turno(historia, -1);
      auto base = abrirBD(historia);
      tomado.release();
      soltar.tryAcquire(1, 1000);
    });
    tomado.acquire();
    {
      mon::OperacionBD refresco(s, historia, "Tunel1", mon::Espera::LecturaSilenciosa);
      QVERIFY(!refresco.ok());
    }
    QVERIFY(cons::LeerHistoria(s, "Tunel1", {QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime()}) != nullptr);
    escritor.join();
    QVERIFY(inst.prompter.mostrados.isEmpty());
  }
};

QTEST_MAIN(TestLecturaOcupada)
#include "test_lecturaocupada.moc"
