// The polling thread against an independent Modbus server (Debian's pymodbus): a silent station,
// exception replies, a server that goes away or drops its clients, and an end with reads out.
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "platform/modbus.h"
#include "support/simulador.h"

using plat::SondeoModbus;
using prueba::SimuladorPlc;

namespace {

// Stations 1..n, one temperature module each, polled every 50 ms over one adapter.
std::unique_ptr<SondeoModbus> sondeo(quint16 puerto, int estaciones, int tiempoRespuesta = 300) {
  auto s = std::make_unique<SondeoModbus>();
  plat::AdaptadorConfig c;
  c.host = QStringLiteral("127.0.0.1");
  c.puerto = puerto;
  c.tiempoRespuesta = tiempoRespuesta;
  s->agregarAdaptador(1, c);
  for (int e = 1; e <= estaciones; ++e) s->agregarModulo({1, 1, 3, 2, e});
  s->iniciar(50);
  return s;
}

// Per module: reads done, failure codes, last words.
struct Registro {
  QVector<int> hechas;
  QVector<QList<int>> fallas;
  QVector<QVector<quint16>> palabras;
  explicit Registro(SondeoModbus& s) : hechas(s.modulos()), fallas(s.modulos()), palabras(s.modulos()) {
    QObject::connect(&s, &SondeoModbus::lecturaHecha, &s, [this](int i, const QVector<quint16>& p) {
      ++hechas[i];
      palabras[i] = p;
    });
    QObject::connect(&s, &SondeoModbus::lecturaFallida, &s, [this](int i, int codigo) { fallas[i] << codigo; });
  }
  void limpiar() {
    hechas.fill(0);
    for (auto& f : fallas) f.clear();
  }
};

}  // namespace

class TestSondeoModbus : public QObject {
  Q_OBJECT
private slots:
  // pymodbus drops whatever follows, in one segment, a request for a station it does not serve:
  // one request at a time keeps the other four stations reading.
  void estacionCalladaEntreCinco() {
    SimuladorPlc sim(SimuladorPlc::Servidor::Pymodbus);
    QVERIFY2(sim.iniciar({"estacion 1-5 temperatura 1 4.5", "estacion 3 silenciosa"}), qPrintable(sim.error()));
    auto s = sondeo(sim.puerto(), 5);
    Registro r(*s);
    QTRY_VERIFY_WITH_TIMEOUT(r.fallas[2].size() >= 6, 10000);
    for (int i : {0, 1, 3, 4}) {
      QVERIFY2(r.fallas[i].isEmpty(), qPrintable(QString("estación %1").arg(i + 1)));
      QVERIFY(r.hechas[i] >= 6);
      QCOMPARE(r.palabras[i], (QVector<quint16>{45, 0}));
    }
    for (int codigo : r.fallas[2]) QCOMPARE(codigo, int(plat::FalloTiempoAgotado));
    QCOMPARE(r.hechas[2], 0);

    QVERIFY(sim.enviar("estacion 3 normal"));
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[2] >= 1, 5000);
  }

  void excepcion() {
    SimuladorPlc sim(SimuladorPlc::Servidor::Pymodbus);
    QVERIFY2(sim.iniciar({"estacion 1-2 temperatura 1 2.5", "estacion 1 excepcion 2"}), qPrintable(sim.error()));
    auto s = sondeo(sim.puerto(), 2);
    Registro r(*s);
    QTRY_VERIFY_WITH_TIMEOUT(r.fallas[0].size() >= 3 && r.hechas[1] >= 3, 10000);
    for (int codigo : r.fallas[0]) QCOMPARE(codigo, int(plat::FalloExcepcion));
    QVERIFY(r.fallas[1].isEmpty());
    QVERIFY(sim.enviar("estacion 1 normal"));
    QTRY_COMPARE_WITH_TIMEOUT(r.palabras[0], (QVector<quint16>{25, 0}), 5000);
  }

  // The server drops its clients, then dies and comes back on the same port: polls fail while it
  // is gone, and reads resume on a new connection each time.
  void reconexion() {
    SimuladorPlc sim(SimuladorPlc::Servidor::Pymodbus);
    QVERIFY2(sim.iniciar({"estacion 1-2 temperatura 1 7.0"}), qPrintable(sim.error()));
    auto s = sondeo(sim.puerto(), 2);
    Registro r(*s);
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[0] >= 2 && r.hechas[1] >= 2, 10000);

    QVERIFY(sim.enviar("desconectar"));
    r.limpiar();
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[0] >= 2 && r.hechas[1] >= 2, 10000);

    sim.matar();
    // Replies read before the kill may still be on their way: count from the first failures on.
    r.limpiar();
    QTRY_VERIFY_WITH_TIMEOUT(!r.fallas[0].isEmpty() && !r.fallas[1].isEmpty(), 10000);
    r.limpiar();
    QTRY_VERIFY_WITH_TIMEOUT(r.fallas[0].size() >= 3 && r.fallas[1].size() >= 3, 10000);
    QCOMPARE(r.hechas[0] + r.hechas[1], 0);
    for (int codigo : r.fallas[0]) QCOMPARE(codigo, int(plat::FalloSinConexion));
    QVERIFY2(sim.reiniciar(), qPrintable(sim.error()));
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[0] >= 2 && r.hechas[1] >= 2, 10000);
    QCOMPARE(r.palabras[1], (QVector<quint16>{70, 0}));
  }

  // The owner's thread stalls far beyond the reply timeout: the polling goes on meanwhile and no
  // poll fails; the reads of the stall arrive afterwards.
  void duenoBloqueado() {
    SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 1-4 temperatura 1 3.0"}), qPrintable(sim.error()));
    auto s = sondeo(sim.puerto(), 4, 200);
    Registro r(*s);
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[3] >= 2, 10000);
    const qint64 antes = s->lecturasHechas();
    QThread::msleep(3000);
    QVERIFY2(s->lecturasHechas() - antes > 120, "the polling stood still with its owner");  // ~240 due
    QCoreApplication::processEvents();
    QCOMPARE(s->lecturasFallidas(), 0);
    for (const auto& f : r.fallas) QVERIFY(f.isEmpty());
  }

  // Destroyed with reads out and a connection attempt under way: the thread ends cleanly.
  void finConLecturasPendientes() {
    SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 1-2 temperatura 1 3.0", "estacion 2 retraso 2000"}), qPrintable(sim.error()));
    auto s = sondeo(sim.puerto(), 2, 5000);
    Registro r(*s);
    QTRY_VERIFY_WITH_TIMEOUT(r.hechas[0] >= 1, 10000);
    s.reset();
    auto sinServidor = sondeo(1, 2);  // nothing listens on port 1
    sinServidor.reset();
  }

  // A peer that does not start says why: what it wrote on standard error is in the test's report.
  void parQueNoArranca() {
    for (auto servidor : {SimuladorPlc::Servidor::Propio, SimuladorPlc::Servidor::Pymodbus}) {
      SimuladorPlc sim(servidor);
      QVERIFY(!sim.iniciar({}, 0, {"--opcion-que-no-existe"}));
      QVERIFY2(sim.error().contains("opcion-que-no-existe"), qPrintable(sim.error()));
    }
  }
};

QTEST_GUILESS_MAIN(TestSondeoModbus)
#include "test_sondeomodbus.moc"
