#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/modbus.h"
#include "support/simulador.h"

using plat::AdaptadorConfig;
using plat::ModuloModbus;
using plat::RedModbus;

namespace {

// Adapter 1 over TCP to the simulator, with short times so failures show quickly.
std::unique_ptr<RedModbus> red(quint16 puerto, int tiempoRespuesta = 200, int pedidosEnCurso = 1) {
  auto r = std::make_unique<RedModbus>();
  AdaptadorConfig c;
  c.host = QStringLiteral("127.0.0.1");
  c.puerto = puerto;
  c.tiempoRespuesta = tiempoRespuesta;
  c.pedidosEnCurso = pedidosEnCurso;
  auto* conexion = r->agregarAdaptador(1, c);
  conexion->setPausaReconexion(100);
  conexion->setTiempoConexion(1000);
  return r;
}

std::unique_ptr<ModuloModbus> modulo(RedModbus& r, int estacion, int direccion, int tamano) {
  auto m = std::make_unique<ModuloModbus>(r);
  m->adaptador = 1;
  m->estacion = estacion;
  m->direccion = direccion;
  m->tamano = tamano;
  m->tipoRegistro = 3;
  return m;
}

QList<int> codigos(const QSignalSpy& spy) {
  QList<int> salida;
  for (const auto& args : spy) salida.append(args.at(0).toInt());
  return salida;
}

}  // namespace

class TestModbus : public QObject {
  Q_OBJECT
private slots:
  void ajustesDeAdaptador_data() {
    QTest::addColumn<QString>("ini");        // "Clave=valor;..." of section Adaptador1
    QTest::addColumn<int>("numero");
    QTest::addColumn<QString>("esperado");   // summary of the settings, or the error message
    QTest::newRow("tcp, puerto por omisión") << "tipo=tcp;Host=10.0.0.5" << 1 << "TCP 10.0.0.5:502 1000 1";
    QTest::newRow("tcp completo") << "Tipo=TCP;Host=plc;Puerto=1502;TiempoRespuesta= 250 ;PedidosEnCurso=64" << 1
                                  << "TCP plc:1502 250 64";
    QTest::newRow("pedidos en curso cero") << "Tipo=TCP;Host=plc;PedidosEnCurso=0" << 1
                                           << "El valor \"0\" de la clave PedidosEnCurso en la sección Adaptador1 de Adaptadores.ini no es válido: debe ser un número entre 1 y 64.";
    QTest::newRow("pedidos en curso 65") << "Tipo=TCP;Host=plc;PedidosEnCurso=65" << 1 << "\"65\" de la clave PedidosEnCurso";
    QTest::newRow("pedidos en curso 1.5") << "Tipo=RTU;Dispositivo=/dev/ttyS0;PedidosEnCurso=1.5" << 1 << "\"1.5\" de la clave PedidosEnCurso";
    QTest::newRow("rtu completo") << "Tipo=RTU;Dispositivo=/dev/ttyUSB0;Baudios=9600;Paridad=n;BitsDatos=8;BitsParada=2;TiempoRespuesta=300"
                                  << 1 << "RTU /dev/ttyUSB0 9600 N 8 2 300";
    QTest::newRow("rtu por omisión") << "Tipo=RTU;Dispositivo=/dev/ttyS0" << 1 << "RTU /dev/ttyS0 19200 E 8 1 1000";
    QTest::newRow("sin sección") << "Tipo=TCP;Host=plc" << 2 << "Falta la sección Adaptador2 en Adaptadores.ini.";
    QTest::newRow("sin tipo") << "Host=plc" << 1 << "Falta la clave Tipo en la sección Adaptador1 de Adaptadores.ini.";
    QTest::newRow("tcp sin host") << "Tipo=TCP;Puerto=502" << 1 << "Falta la clave Host en la sección Adaptador1 de Adaptadores.ini.";
    QTest::newRow("rtu sin dispositivo") << "Tipo=RTU;Baudios=9600" << 1
                                         << "Falta la clave Dispositivo en la sección Adaptador1 de Adaptadores.ini.";
    QTest::newRow("tipo desconocido") << "Tipo=ASCII" << 1
                                      << "El valor \"ASCII\" de la clave Tipo en la sección Adaptador1 de Adaptadores.ini no es válido: debe ser TCP o RTU.";
    QTest::newRow("puerto con letras") << "Tipo=TCP;Host=plc;Puerto=5o2" << 1
                                       << "El valor \"5o2\" de la clave Puerto en la sección Adaptador1 de Adaptadores.ini no es válido: debe ser un número entre 1 y 65535.";
    QTest::newRow("puerto fuera de rango") << "Tipo=TCP;Host=plc;Puerto=70000" << 1 << "\"70000\" de la clave Puerto";
    QTest::newRow("paridad") << "Tipo=RTU;Dispositivo=/dev/ttyS0;Paridad=P" << 1 << "\"P\" de la clave Paridad";
    QTest::newRow("bits de datos") << "Tipo=RTU;Dispositivo=/dev/ttyS0;BitsDatos=9" << 1 << "\"9\" de la clave BitsDatos";
    QTest::newRow("bits de parada") << "Tipo=RTU;Dispositivo=/dev/ttyS0;BitsParada=1,5" << 1 << "\"1,5\" de la clave BitsParada";
    QTest::newRow("tiempo cero") << "Tipo=TCP;Host=plc;TiempoRespuesta=0" << 1 << "\"0\" de la clave TiempoRespuesta";
  }

  void ajustesDeAdaptador() {
    QFETCH(QString, ini);
    QFETCH(int, numero);
    QFETCH(QString, esperado);
    // Keys match without regard to case, as in the installation's profile files.
    QHash<QString, QString> claves;
    for (const QString& par : ini.split(';')) claves.insert(par.section('=', 0, 0).toLower(), par.section('=', 1));
    auto leer = [&](const QString& seccion, const QString& clave) {
      return seccion.compare("Adaptador1", Qt::CaseInsensitive) == 0 ? claves.value(clave.toLower()) : QString();
    };
    QString error;
    const auto c = plat::leerAdaptador(numero, leer, &error);
    if (!c) {
      QVERIFY2(error.contains(esperado), qPrintable(error));
      return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString resumen = c->tipo == AdaptadorConfig::Tipo::TCP
                                ? QString("TCP %1:%2 %3 %4").arg(c->host).arg(c->puerto).arg(c->tiempoRespuesta).arg(c->pedidosEnCurso)
                                : QString("RTU %1 %2 %3 %4 %5 %6")
                                      .arg(c->dispositivo).arg(c->baudios).arg(QChar(c->paridad))
                                      .arg(c->bitsDatos).arg(c->bitsParada).arg(c->tiempoRespuesta);
    QCOMPARE(resumen, esperado);
  }

  // Registers counted from 1, signed words, bits, and input registers reading the same block.
  void palabrasYBits() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 9 valores 999 253 65535 4355 256 128"}), qPrintable(sim.error()));
    auto r = red(sim.puerto());
    auto m = modulo(*r, 5, 10, 5);
    auto entrada = modulo(*r, 5, 10, 1);
    entrada->tipoRegistro = 4;
    QSignalSpy hechas(m.get(), &ModuloModbus::lecturaHecha);
    QSignalSpy fallidas(m.get(), &ModuloModbus::lecturaFallida);
    QSignalSpy hechasEntrada(entrada.get(), &ModuloModbus::lecturaHecha);
    m->autoPoll(50);
    entrada->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1 && hechasEntrada.count() >= 1, 3000);
    QCOMPARE(fallidas.count(), 0);
    QCOMPARE(m->palabra(0), qint16(253));
    QCOMPARE(m->palabra(1), qint16(-1));
    QCOMPARE(m->palabra(2), qint16(4355));
    QVERIFY(m->bit(3, 8));     // 0x0100
    QVERIFY(!m->bit(3, 7));
    QVERIFY(!m->bit(4, 8));    // 0x0080
    QVERIFY(m->bit(4, 7));
    QVERIFY(m->bit(1, 15));    // 65535 has every bit
    QCOMPARE(m->palabra(5), qint16(0));   // beyond what was read
    QCOMPARE(entrada->palabra(0), qint16(253));

    // A new value is read on a later poll.
    QVERIFY(sim.enviar("estacion 5 registro 10 valores -7"));
    QTRY_COMPARE_WITH_TIMEOUT(m->palabra(0), qint16(-7), 3000);
  }

  // Modules of one adapter share its connection.
  void modulosCompartenConexion() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 1 valores 11", "estacion 6 registro 1 valores 22"}), qPrintable(sim.error()));
    auto r = red(sim.puerto());
    auto a = modulo(*r, 5, 1, 1);
    auto b = modulo(*r, 6, 1, 1);
    QSignalSpy hechasA(a.get(), &ModuloModbus::lecturaHecha);
    QSignalSpy hechasB(b.get(), &ModuloModbus::lecturaHecha);
    a->autoPoll(50);
    b->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechasA.count() >= 3 && hechasB.count() >= 3, 3000);
    QCOMPARE(a->palabra(0), qint16(11));
    QCOMPARE(b->palabra(0), qint16(22));
    QCOMPARE(a->lecturasFallidas() + b->lecturasFallidas(), 0);
    QCOMPARE(sim.pedir("contadores").section(' ', 0, 1), QString("CONEXIONES 1"));
    QCOMPARE(r->conexion(1)->intentos(), 1);
  }

  // A silent station fails each poll once its timeout passes, without holding up the other
  // modules on the connection, keeps its last good words, and reads again when it answers. The
  // connection is never replaced for it: the neighbour's replies show the session is alive.
  void estacionSilenciosa_data() {
    QTest::addColumn<int>("pedidos");
    QTest::newRow("uno en curso") << 1;
    QTest::newRow("16 en curso") << 16;
  }
  void estacionSilenciosa() {
    QFETCH(int, pedidos);
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 7 registro 1 valores 70", "estacion 5 registro 1 valores 50"}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 200, pedidos);
    auto callada = modulo(*r, 7, 1, 1);
    auto vecina = modulo(*r, 5, 1, 1);
    QSignalSpy hechas(callada.get(), &ModuloModbus::lecturaHecha);
    QSignalSpy fallidas(callada.get(), &ModuloModbus::lecturaFallida);
    callada->autoPoll(50);
    vecina->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 3000);

    QVERIFY(sim.enviar("estacion 7 silenciosa"));
    hechas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 3, 3000);
    const qint64 vecinaAntes = vecina->lecturasHechas();
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 6, 3000);
    // One request at a time: each silent timeout holds the neighbour back by that much only (its
    // read after the last timeout may still be on its way).
    QVERIFY(vecina->lecturasHechas() >= vecinaAntes + 2);
    QCOMPARE(vecina->lecturasFallidas(), 0);
    QVERIFY(hechas.count() <= 1);   // at most a reply already on its way
    for (int c : codigos(fallidas)) QCOMPARE(c, int(plat::FalloTiempoAgotado));
    QCOMPARE(callada->palabra(0), qint16(70));
    QCOMPARE(r->conexion(1)->intentos(), 1);

    QVERIFY(sim.enviar("estacion 7 registro 1 valores 71"));
    QVERIFY(sim.enviar("estacion 7 normal"));
    QTRY_COMPARE_WITH_TIMEOUT(callada->palabra(0), qint16(71), 3000);
  }

  // Each way a reply can be wrong is a failed read; the words of the last good read stay, and
  // good replies are read again afterwards.
  void respuestasDefectuosas_data() {
    QTest::addColumn<QString>("modo");
    QTest::addColumn<int>("codigo");   // 0: any
    QTest::newRow("excepción") << "excepcion 2" << int(plat::FalloExcepcion);
    QTest::newRow("registros de menos") << "corta" << int(plat::FalloRespuestaCorta);
    QTest::newRow("registros de más") << "larga" << int(plat::FalloRespuestaInvalida);
    QTest::newRow("trama truncada") << "truncada" << 0;
    QTest::newRow("basura") << "basura" << 0;
  }

  void respuestasDefectuosas() {
    QFETCH(QString, modo);
    QFETCH(int, codigo);
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 8 registro 1 valores 253 0"}), qPrintable(sim.error()));
    auto r = red(sim.puerto());
    auto m = modulo(*r, 8, 1, 2);
    QSignalSpy hechas(m.get(), &ModuloModbus::lecturaHecha);
    QSignalSpy fallidas(m.get(), &ModuloModbus::lecturaFallida);
    m->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 3000);

    QVERIFY(sim.enviar("estacion 8 " + modo));
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 3, 5000);
    if (codigo) {
      for (int c : codigos(fallidas)) QCOMPARE(c, codigo);
    }
    QCOMPARE(m->palabra(0), qint16(253));

    QVERIFY(sim.enviar("estacion 8 registro 1 valores 254 0"));
    QVERIFY(sim.enviar("estacion 8 normal"));
    QTRY_COMPARE_WITH_TIMEOUT(m->palabra(0), qint16(254), 5000);
  }

  // A station whose replies break the stream (garbage, a frame cut short) fails by itself: the
  // stations polled beside it, before and after it in every round, never fail and keep reading,
  // one request out at a time or many, on a connection it no longer breaks.
  void vecinosDeUnaRespuestaRota_data() {
    QTest::addColumn<QString>("modo");
    QTest::addColumn<int>("pedidos");
    for (int pedidos : {1, 16}) {
      QTest::addRow("basura, %d en curso", pedidos) << "basura" << pedidos;
      QTest::addRow("truncada, %d en curso", pedidos) << "truncada" << pedidos;
    }
  }
  void vecinosDeUnaRespuestaRota() {
    QFETCH(QString, modo);
    QFETCH(int, pedidos);
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 1-5 registro 1 valores 11 0", "estacion 2 " + modo}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 200, pedidos);
    std::vector<std::unique_ptr<ModuloModbus>> modulos;
    for (int e = 1; e <= 5; ++e) modulos.push_back(modulo(*r, e, 1, 2));
    QSignalSpy fallidas(modulos[1].get(), &ModuloModbus::lecturaFallida);
    for (auto& m : modulos) m->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 6, 10000);
    for (int i : {0, 2, 3, 4}) {
      QVERIFY2(modulos[i]->lecturasHechas() >= 3, qPrintable(QString("estación %1: %2 lecturas").arg(i + 1).arg(modulos[i]->lecturasHechas())));
      QCOMPARE(modulos[i]->lecturasFallidas(), 0);
    }
    QCOMPARE(modulos[1]->lecturasHechas(), 0);
    for (int c : codigos(fallidas)) QCOMPARE(c, int(plat::FalloRespuestaInvalida));
    // Once it is known, it is read apart: the others' connection is not started afresh for it
    // again (the first break, and with several out the one that told nothing, may cost one each).
    QVERIFY2(r->conexion(1)->intentos() <= 3, qPrintable(QString::number(r->conexion(1)->intentos())));
  }

  // Station 2 answers with the transaction id of the request after its own, station 3's: that
  // frame answers nothing on the wire, so station 2's read times out and station 3 never fails,
  // whether its request still waits its turn or is out beside station 2's.
  void respuestaConOtraTransaccion_data() {
    QTest::addColumn<int>("pedidos");
    QTest::newRow("uno en curso") << 1;
    QTest::newRow("16 en curso") << 16;
  }
  void respuestaConOtraTransaccion() {
    QFETCH(int, pedidos);
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 2-3 registro 1 valores 5", "estacion 2 transaccion"}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 200, pedidos);
    auto dos = modulo(*r, 2, 1, 1);
    auto tres = modulo(*r, 3, 1, 1);
    QSignalSpy fallidas(dos.get(), &ModuloModbus::lecturaFallida);
    dos->autoPoll(400);
    tres->autoPoll(400);
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 4, 5000);
    for (int c : codigos(fallidas)) QCOMPARE(c, int(plat::FalloTiempoAgotado));
    QCOMPARE(tres->lecturasFallidas(), 0);
    QVERIFY(tres->lecturasHechas() >= 3);
  }

  // A session the server stops answering while it serves new ones: after a few timeouts in a row
  // with nothing received the connection is replaced, and the modules that failed on it read
  // again at once, not a poll interval later.
  void sesionColgada() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5-7 registro 1 valores 9"}), qPrintable(sim.error()));
    auto r = red(sim.puerto());
    std::vector<std::unique_ptr<ModuloModbus>> modulos;
    for (int e = 5; e <= 7; ++e) modulos.push_back(modulo(*r, e, 1, 1));
    auto todos = [&](qint64 (ModuloModbus::*cifra)() const, qint64 n) {
      return std::all_of(modulos.begin(), modulos.end(), [&](auto& m) { return (m.get()->*cifra)() == n; });
    };
    for (auto& m : modulos) m->autoPoll(4000);
    QTRY_VERIFY_WITH_TIMEOUT(todos(&ModuloModbus::lecturasHechas, 1), 3000);
    QVERIFY(sim.enviar("colgar"));
    QTRY_VERIFY_WITH_TIMEOUT(todos(&ModuloModbus::lecturasFallidas, 1), 8000);
    // Read again well before the next poll, due 4 s after the failed one.
    QTRY_VERIFY_WITH_TIMEOUT(todos(&ModuloModbus::lecturasHechas, 2), 2500);
    QVERIFY(todos(&ModuloModbus::lecturasFallidas, 1));
    QCOMPARE(r->conexion(1)->intentos(), 2);
    for (auto& m : modulos) QCOMPARE(m->palabra(0), qint16(9));
  }

  // A slow station: ticks that find the last read still out are skipped, never queued.
  void nuncaDosPeticionesPendientes() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 1 valores 1", "estacion 5 retraso 120"}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 1000);
    auto m = modulo(*r, 5, 1, 1);
    QSignalSpy hechas(m.get(), &ModuloModbus::lecturaHecha);
    m->autoPoll(20);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 4, 5000);
    QCOMPARE(m->lecturasFallidas(), 0);
    QVERIFY(m->ticksOmitidos() >= 4);
    QCOMPARE(sim.pedir("contadores 5").section(' ', 4), QString("MAXPENDIENTES 1"));
  }

  // Requests of one adapter waiting for their replies at once never exceed PedidosEnCurso; the
  // rest wait their turn and are read all the same.
  void pedidosEnCurso_data() {
    QTest::addColumn<int>("pedidos");
    QTest::addColumn<int>("maximo");
    QTest::newRow("uno") << 1 << 1;
    QTest::newRow("tres") << 3 << 3;
    QTest::newRow("más que módulos") << 8 << 4;
  }
  void pedidosEnCurso() {
    QFETCH(int, pedidos);
    QFETCH(int, maximo);
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 1 valores 1 2 3 4", "estacion 5 retraso 60"}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 1000, pedidos);
    std::vector<std::unique_ptr<ModuloModbus>> modulos;
    for (int k = 1; k <= 4; ++k) modulos.push_back(modulo(*r, 5, k, 1));
    for (auto& m : modulos) m->autoPoll(20);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(modulos.begin(), modulos.end(), [](auto& m) { return m->lecturasHechas() >= 3; }),
                             10000);
    for (int k = 0; k < 4; ++k) {
      QCOMPARE(modulos[k]->lecturasFallidas(), 0);
      QCOMPARE(modulos[k]->palabra(0), qint16(k + 1));
    }
    QCOMPARE(sim.pedir("contadores 5").section(' ', 4), QString("MAXPENDIENTES %1").arg(maximo));
  }

  // A server that goes away: every poll fails at once, with no burst of connection attempts,
  // and reads come back when it is up again on the same port.
  void servidorCaidoYVuelta() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 1 valores 250"}), qPrintable(sim.error()));
    auto r = red(sim.puerto(), 5000);   // a timeout long enough to tell prompt failures apart
    auto m = modulo(*r, 5, 1, 1);
    QSignalSpy hechas(m.get(), &ModuloModbus::lecturaHecha);
    QSignalSpy fallidas(m.get(), &ModuloModbus::lecturaFallida);
    m->autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 3000);

    // Killed with a read out: that read fails with the connection, not at its timeout.
    QVERIFY(sim.enviar("estacion 5 retraso 3000"));
    QTRY_VERIFY_WITH_TIMEOUT(m->pendiente() && r->conexion(1)->enCurso() == 1, 3000);
    // Let a read sent before the delay took effect come back: the one out now is the slow one.
    QTest::qWait(300);
    QTRY_VERIFY_WITH_TIMEOUT(m->pendiente() && r->conexion(1)->enCurso() == 1, 3000);
    QElapsedTimer reloj;
    reloj.start();
    sim.matar();
    hechas.clear();
    const qint64 intentos = r->conexion(1)->intentos();
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 6, 3000);
    QVERIFY2(reloj.elapsed() < 3000, "failures waited for the reply timeout");
    QCOMPARE(hechas.count(), 0);
    for (int c : codigos(fallidas)) QCOMPARE(c, int(plat::FalloSinConexion));
    // One attempt per reconnection pause (100 ms) at most, not one per poll.
    QVERIFY(r->conexion(1)->intentos() - intentos <= reloj.elapsed() / 100 + 2);

    QVERIFY2(sim.reiniciar(), qPrintable(sim.error()));
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 5000);
    QCOMPARE(m->palabra(0), qint16(250));
  }

  // Settings no poll can serve fail every poll, without touching the network.
  void ajustesImposibles() {
    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 5 registro 1 valores 1"}), qPrintable(sim.error()));
    auto r = red(sim.puerto());
    const std::function<void(ModuloModbus&)> cambios[] = {
        [](ModuloModbus& m) { m.adaptador = 9; },   [](ModuloModbus& m) { m.tipoRegistro = 1; },
        [](ModuloModbus& m) { m.tamano = 0; },      [](ModuloModbus& m) { m.tamano = 126; },
        [](ModuloModbus& m) { m.direccion = 0; },   [](ModuloModbus& m) { m.direccion = 65536; m.tamano = 2; },
        [](ModuloModbus& m) { m.estacion = 256; },
    };
    for (const auto& cambio : cambios) {
      auto m = modulo(*r, 5, 1, 1);
      cambio(*m);
      QSignalSpy fallidas(m.get(), &ModuloModbus::lecturaFallida);
      m->autoPoll(20);
      QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 2, 2000);
      for (int c : codigos(fallidas)) QCOMPARE(c, int(plat::FalloConfiguracion));
    }
    QCOMPARE(r->conexion(1)->intentos(), 0);
  }

  // Modbus RTU through a pseudo-terminal pair.
  void rtuPorPseudoterminal() {
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty()) QSKIP("socat is not installed");
    QTemporaryDir dir;
    const QString a = dir.filePath("plc"), b = dir.filePath("pc");
    QProcess par;
    par.start(socat, {"pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    QVERIFY(par.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(a) && QFileInfo::exists(b), 3000);

    prueba::SimuladorPlc sim;
    QVERIFY2(sim.iniciar({"estacion 3 registro 1 valores 253 4355", "estacion 4 registro 1 valores 40"}, 0,
                         {"--rtu", a, "--baudios", "9600"}),
             qPrintable(sim.error()));
    RedModbus r;
    AdaptadorConfig c;
    c.tipo = AdaptadorConfig::Tipo::RTU;
    c.dispositivo = b;
    c.baudios = 9600;
    c.tiempoRespuesta = 200;
    r.agregarAdaptador(2, c);
    ModuloModbus m(r), vecino(r);
    m.adaptador = vecino.adaptador = 2;
    m.estacion = 3;
    m.tamano = 2;
    vecino.estacion = 4;
    QSignalSpy hechas(&m, &ModuloModbus::lecturaHecha);
    QSignalSpy fallidas(&m, &ModuloModbus::lecturaFallida);
    m.autoPoll(50);
    vecino.autoPoll(50);
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 2 && vecino.lecturasHechas() >= 2, 5000);
    QCOMPARE(m.palabra(0), qint16(253));
    QCOMPARE(m.palabra(1), qint16(4355));
    QCOMPARE(vecino.palabra(0), qint16(40));

    QVERIFY(sim.enviar("estacion 3 silenciosa"));
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 4, 5000);
    for (int f : codigos(fallidas)) QCOMPARE(f, int(plat::FalloTiempoAgotado));
    // One silent station beside an answering one: the port stays as it is.
    QCOMPARE(r.conexion(2)->intentos(), 1);

    // A reply with more registers than asked is as wrong as one with fewer.
    QVERIFY(sim.enviar("estacion 3 larga"));
    fallidas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(fallidas.count() >= 2, 5000);
    QCOMPARE(codigos(fallidas).last(), int(plat::FalloRespuestaInvalida));
    QVERIFY(sim.enviar("estacion 3 normal"));
    hechas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 5000);
    QCOMPARE(vecino.lecturasFallidas(), 0);

    // Nothing comes back at all for a few requests in a row: the port is opened again.
    QVERIFY(sim.enviar("estacion 3-4 silenciosa"));
    QTRY_VERIFY_WITH_TIMEOUT(r.conexion(2)->intentos() >= 2, 5000);
    QVERIFY(sim.enviar("estacion 3-4 normal"));
    hechas.clear();
    QTRY_VERIFY_WITH_TIMEOUT(hechas.count() >= 1, 5000);

    sim.detener();
    par.terminate();
    par.waitForFinished();
  }
};

QTEST_GUILESS_MAIN(TestModbus)
#include "test_modbus.moc"
