/*
 * Unit tests of the alarm scan. A table-driven case feeds one probe's readings, acceptances and
 * form-box states through EscanearAlarmas and AceptarAlarma, and records the alarm letters passed
 * to the display callback and when the log callback fires. Other cases check that a failed log is
 * retried on later scans until it succeeds, and that with several alarms the last one raised
 * becomes the current one. A last case checks the window and log texts.
 */
#include <QtTest>

#include "monitoring/alarmas.h"
#include "support/instalacion.h"

using mon::Lectura;
using mon::TipoAlarma;

namespace {

// Turns a step's text into a reading. "ERR", "PF" and "OUT" become their special readings and an
// empty string a default reading. Anything else is parsed as a number, and a non-numeric string
// would parse as 0.
Lectura lectura(const QString& s) {
  if (s == "ERR") return Lectura::err();
  if (s == "PF") return Lectura::pf();
  if (s == "OUT") return Lectura::out();
  if (s.isEmpty()) return Lectura{};
  return Lectura::numero(s.toDouble());
}

QString letra(TipoAlarma t) { return mon::letraAlarma(t); }

}  // namespace

class TestAlarmas : public QObject {
  Q_OBJECT
private slots:
  // Each step is a reading for probe (0,0) followed by one scan, or "A" (Aceptar), or "M+"/"M-"
  // (a form's box opens / closes). The outcome of a scan lists the kinds raised, "*" when logged.
  void maquinaDeEstados_data() {
    QTest::addColumn<double>("bajo");
    QTest::addColumn<QStringList>("pasos");
    QTest::addColumn<QStringList>("esperado");
    // Trace: 8.0 sits on the limit, so it neither raises nor clears. The third 8.1 is shown but
    // not logged because the alarm was never cleared. Only after 7.9 clears it does 8.1 log again.
    QTest::newRow("igual al limite ni levanta ni borra")
        << -2.0 << QStringList{"8.1", "8.0", "8.1", "7.9", "8.1"} << QStringList{"H*", "", "H", "", "H*"};
    QTest::newRow("alta aceptada calla hasta bajar")
        << -2.0 << QStringList{"8.1", "A", "9", "8", "ERR", "A", "9", "7.9", "8.1"}
        << QStringList{"H*", "", "", "", "E*", "", "", "", "H*"};
    QTest::newRow("baja y su aceptacion")
        << -2.0 << QStringList{"-2.1", "A", "-3", "-2", "-1.9", "-2.5"} << QStringList{"L*", "", "", "", "", "L*"};
    QTest::newRow("error aceptado y nueva falla")
        << -2.0 << QStringList{"ERR", "ERR", "A", "ERR", "5", "ERR"} << QStringList{"E*", "E", "", "", "", "E*"};
    QTest::newRow("falla de sonda") << -2.0 << QStringList{"PF", "A", "PF", "OUT", "PF"} << QStringList{"P*", "", "", "", "P*"};
    QTest::newRow("OUT no levanta nada") << 1.0 << QStringList{"OUT", "OUT"} << QStringList{"", ""};
    QTest::newRow("sin valor no levanta nada") << 1.0 << QStringList{"", "0.5"} << QStringList{"", "L*"};
    QTest::newRow("caja abierta salta escaneos")
        << -2.0 << QStringList{"M+", "9", "9", "M-", "9"} << QStringList{"", "", "", "", "H*"};
  }
  void maquinaDeEstados() {
    QFETCH(double, bajo);
    QFETCH(QStringList, pasos);
    QFETCH(QStringList, esperado);
    // Only the low limit of probe (0,0) is set per row; every other limit comes as estadoDePrueba
    // leaves it.
    auto e = prueba::estadoDePrueba({1});
    e.LimiteBajo[0][0] = bajo;
    QString resultado;
    mon::AccionesAlarma a;
    // The expected "H*" form holds only because the scan calls mostrar before registrar for the
    // same alarm.
    a.mostrar = [&](int, int, TipoAlarma t) { resultado += letra(t); };
    a.registrar = [&](int, int, TipoAlarma) {
      resultado += "*";
      return true;
    };
    for (int i = 0; i < pasos.size(); ++i) {
      // Cleared on every step, so each expected entry holds only that step's output.
      resultado.clear();
      if (pasos[i] == "A") {
        mon::AceptarAlarma(e);
      } else if (pasos[i].startsWith("M")) {
        e.MensajeActivo = pasos[i] == "M+";
      } else {
        e.Lecturas[0][0] = lectura(pasos[i]);
        mon::EscanearAlarmas(e, a);
      }
      QVERIFY2(resultado == esperado[i], qPrintable(QString("paso %1 (%2): «%3», se esperaba «%4»")
                                                        .arg(i)
                                                        .arg(pasos[i], resultado, esperado[i])));
    }
  }

  // registrar fails on its first call (intentos 1) and succeeds on its second (intentos 2). The
  // third scan must not log again, so intentos stays at 2.
  void registroFallidoSeReintenta() {
    auto e = prueba::estadoDePrueba({1});
    e.Lecturas[0][0] = Lectura::numero(9);
    int intentos = 0;
    mon::AccionesAlarma a;
    a.registrar = [&](int, int, TipoAlarma) { return ++intentos >= 2; };
    mon::EscanearAlarmas(e, a);
    QVERIFY(!e.RegistradaAlta[0][0]);
    mon::EscanearAlarmas(e, a);
    QVERIFY(e.RegistradaAlta[0][0]);
    mon::EscanearAlarmas(e, a);
    QCOMPARE(intentos, 2);
  }

  void variasAlarmasMuestraLaUltima() {
    // Two tunnels: a high reading at tunnel 0 probe 1 and an error at tunnel 1 probe 0. Both are
    // shown in scan order, and the current alarm is the last one, (1,0).
    auto e = prueba::estadoDePrueba({2, 1});
    e.Lecturas[0][1] = Lectura::numero(9);
    e.Lecturas[1][0] = Lectura::err();
    QStringList mostradas;
    mon::AccionesAlarma a;
    a.mostrar = [&](int t, int n, TipoAlarma tipo) { mostradas << QString("%1.%2%3").arg(t).arg(n).arg(letra(tipo)); };
    mon::EscanearAlarmas(e, a);
    QCOMPARE(mostradas, QStringList({"0.1H", "1.0E"}));
    QCOMPARE(e.AlarmaTunel, 1);
    QCOMPARE(e.AlarmaSensor, 0);
    // Accepting acknowledges only the current alarm, so the next scan shows just the unaccepted
    // 0.1H.
    mon::AceptarAlarma(e);
    mostradas.clear();
    mon::EscanearAlarmas(e, a);
    QCOMPARE(mostradas, QStringList({"0.1H"}));
  }

  void textos() {
    // Each text ends in a space, so the sensor's name can follow it.
    QCOMPARE(mon::textoVentanaAlarma(TipoAlarma::Error), QString::fromUtf8("ERROR COMUNICACIÓN "));
    QCOMPARE(mon::textoRegistroAlarma(TipoAlarma::Error), QString::fromUtf8("Error de Comunicación "));
    QCOMPARE(mon::textoVentanaAlarma(TipoAlarma::Sonda), QString("ERROR SONDA "));
    QCOMPARE(mon::textoRegistroAlarma(TipoAlarma::Sonda), QString("Falla Sonda "));
    QCOMPARE(mon::textoRegistroAlarma(TipoAlarma::Baja), QString("ALARMA POR BAJA TEMPERATURA "));
  }
};

QTEST_MAIN(TestAlarmas)
#include "test_alarmas.moc"
