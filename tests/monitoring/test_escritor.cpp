// The writer of history and alarm rows: order, retry of a failing file, what it tells and what
// it hands back at exit, on real database files.
#include <QFile>
#include <atomic>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"
#include "support/instalacion.h"

using namespace prueba;
using mon::EscritorRegistros;
using mon::FilaDatos;

namespace {

const QString kClave = QString::fromLatin1(mon::kClaveBDPredeterminada);

EscritorRegistros::Opciones rapido(size_t maximo = 20160) {
  EscritorRegistros::Opciones o;
  o.reintentoMs = 100;
  o.esperaBloqueoMs = 100;
  o.maximoPorArchivo = maximo;
  return o;
}

FilaDatos muestra(int i) { return {{0, QString("2026-01-01 00:%1:00").arg(i, 2, 10, QChar('0'))}, {1, double(i)}, {2, 0.5}}; }

// What the writer signalled, received on this thread as the screen receives it (queued): a spy
// connected directly would be filled from the writer's thread while the test reads it.
struct Senales : QObject {
  QList<QVariantList> fallas, normales, eliminados, descartes;
  explicit Senales(EscritorRegistros& w) {
    connect(&w, &EscritorRegistros::descarte, this,
            [this](const QString& n, const QString& a, int d) { descartes.append({n, a, d}); });
    connect(&w, &EscritorRegistros::falla, this,
            [this](const QString& n, const QString& a, const QString& m, int p) { fallas.append({n, a, m, p}); });
    connect(&w, &EscritorRegistros::normal, this, [this](const QString& n) { normales.append({n}); });
    connect(&w, &EscritorRegistros::eliminado, this, [this](const QString& n) { eliminados.append({n}); });
  }
};

struct Archivos {
  Instalacion inst;
  QString historia = inst.sistema("Tunel1.dat");
  QString alarmas = inst.sistema("Alarmas.dat");
  Archivos() {
    plat::db::Error err;
    QVERIFY(plat::db::Database::crear(historia, kClave, {mon::tablaHistoria(2)}, &err));
    QVERIFY(plat::db::Database::crear(alarmas, kClave, {mon::tablaAlarmas("Alarmas")}, &err));
  }
};

}  // namespace

class TestEscritor : public QObject {
  Q_OBJECT
private slots:
  // A held file keeps its rows waiting in order while another file goes on being written; once
  // free, every row is stored in order and the episode ends with one "normal".
  void ordenYReintento() {
    Archivos a;
    EscritorRegistros w(kClave, rapido());
    Senales senales(w);
    auto& fallas = senales.fallas;
    auto& normales = senales.normales;
    {
      auto ocupado = abrirBD(a.historia);
      QVERIFY(ocupado);
      for (int i = 0; i < 30; ++i) w.agregar(a.historia, "Tunel1", "Historia", muestra(i));
      w.agregar(a.alarmas, "Alarmas", "Alarmas", {{0, "2026-01-01 00:00:00"}, {1, "ALARMA"}, {2, "Tunel1"}, {3, "Ana"}});
      QTRY_VERIFY_WITH_TIMEOUT(!fallas.isEmpty(), 10000);
      QCOMPARE(fallas[0][0].toString(), QString("Tunel1"));
      QCOMPARE(fallas[0][2].toString(), QString("el archivo está en uso por otro programa"));
      QTRY_COMPARE_WITH_TIMEOUT(w.pendientes("Alarmas"), 0, 10000);  // not kept behind the held file
      QCOMPARE(w.pendientes("Tunel1"), 30);
      w.agregar(a.historia, "Tunel1", "Historia", muestra(30));
      QTRY_VERIFY_WITH_TIMEOUT(fallas.last()[3].toInt() == 31, 10000);  // the count in view follows
    }
    QVERIFY(w.esperarGuardado(10000));
    QTRY_COMPARE_WITH_TIMEOUT(normales.size(), 1, 10000);
    const auto f = filasBD(a.historia, "SELECT Fecha, P1 FROM Historia ORDER BY rowid");
    QCOMPARE(f.size(), 31);
    for (int i = 0; i < 31; ++i) QCOMPARE(f[i][1].toDouble(), double(i));
    QCOMPARE(filasBD(a.alarmas, "SELECT * FROM Alarmas").size(), 1);
    QVERIFY(w.terminar(1000).isEmpty());
  }

  // Files that can never take the rows: the reason the operator reads, and at exit the rows come
  // back with the text that tells them.
  void archivoQueNoRecibe_data() {
    QTest::addColumn<QString>("dano");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sin tabla Historia") << "otra tabla" << "no existe la tabla";
    QTest::newRow("basura") << "basura" << "el archivo no es una base de datos o su clave no es la de esta instalación";
    QTest::newRow("vacío") << "vacio" << "no existe la tabla";
  }
  void archivoQueNoRecibe() {
    QFETCH(QString, dano);
    QFETCH(QString, motivo);
    Archivos a;
    QFile::remove(a.historia);
    plat::db::Error err;
    if (dano == "otra tabla") QVERIFY(plat::db::Database::crear(a.historia, kClave, {mon::tablaAlarmas("Eventos")}, &err));
    QFile f(a.historia);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (dano == "basura") f.write(QByteArray(8192, '\x5a'));
    f.close();
    EscritorRegistros w(kClave, rapido());
    Senales senales(w);
    auto& fallas = senales.fallas;
    w.agregar(a.historia, "Tunel1", "Historia", muestra(1));
    w.agregar(a.historia, "Tunel1", "Historia", muestra(2));
    QTRY_VERIFY_WITH_TIMEOUT(!fallas.isEmpty(), 10000);
    QVERIFY2(fallas.last()[2].toString().startsWith(motivo), qPrintable(fallas.last()[2].toString()));
    const auto rezago = w.terminar(300);
    QCOMPARE(rezago.size(), 1);
    QCOMPARE(int(rezago[0].filas.size()), 2);
    QCOMPARE(rezago[0].filas[0], muestra(1));
    const QString texto = mon::InformarRezago(rezago);
    QVERIFY2(texto.contains("2 muestras de historia del túnel Tunel1"), qPrintable(texto));
  }

  // The exit box counts only the rows still waiting: those the cap dropped were told as they went.
  void rezagoAlCierre() {
    Archivos a;
    QTest::failOnWarning(QRegularExpression("QString::arg"));
    QVERIFY(mon::InformarRezago({{"Alarmas", a.alarmas, "Alarmas", {}, 19840}}).isEmpty());
    const std::deque<mon::FilaDatos> una{{{0, "2026-01-01 00:00:00"}, {1, "x"}}};
    const QString texto = mon::InformarRezago({{"Alarmas", a.alarmas, "Alarmas", una, 19840}});
    QVERIFY2(texto.contains("- 1 fila de Alarmas (" + a.alarmas + ")") && !texto.contains("19841"), qPrintable(texto));
  }

  // A file that is gone is told once (the program's policy ends it) and its rows are not retried.
  void archivoEliminado() {
    Archivos a;
    QVERIFY(QFile::remove(a.alarmas));
    EscritorRegistros w(kClave, rapido());
    Senales senales(w);
    auto& eliminados = senales.eliminados;
    auto& fallas = senales.fallas;
    for (int i = 0; i < 3; ++i) w.agregar(a.alarmas, "Alarmas", "Alarmas", {{0, "2026-01-01 00:00:00"}, {1, "x"}});
    QTRY_COMPARE_WITH_TIMEOUT(eliminados.size(), 1, 10000);
    QCOMPARE(eliminados[0][0].toString(), QString("Alarmas"));
    QElapsedTimer espera;
    espera.start();
    QVERIFY(!w.esperarGuardado(30000));
    QVERIFY(espera.elapsed() < 20000);  // nothing to wait for: it does not sit out the time given
    QCOMPARE(eliminados.size(), 1);
    QVERIFY(fallas.isEmpty());
    const auto rezago = w.terminar(200);
    QCOMPARE(int(rezago.value(0).filas.size()), 3);
    QVERIFY(mon::InformarRezago(rezago).isEmpty());  // its own message already said it
  }

  // A row with a value for a column its file lacks (another tunnel's file put in its place) is
  // never cut: it waits, with the reason in view, and is stored whole once the file fits.
  void filaQueNoCabeNoSeCorta() {
    Archivos a;
    QFile::remove(a.historia);
    plat::db::Error err;
    QVERIFY(plat::db::Database::crear(a.historia, kClave, {mon::tablaHistoria(1)}, &err));  // P1 only
    EscritorRegistros w(kClave, rapido());
    Senales senales(w);
    w.agregar(a.historia, "Tunel1", "Historia", muestra(1));  // P1 and P2
    QTRY_VERIFY_WITH_TIMEOUT(!senales.fallas.isEmpty(), 10000);
    QVERIFY2(senales.fallas[0][2].toString().contains("P2"), qPrintable(senales.fallas[0][2].toString()));
    QCOMPARE(filasBD(a.historia, "SELECT * FROM Historia").size(), 0);
    QCOMPARE(w.pendientes("Tunel1"), 1);
    // The right file back in its place.
    QVERIFY(QFile::remove(a.historia));
    QVERIFY(plat::db::Database::crear(a.historia, kClave, {mon::tablaHistoria(2)}, &err));
    QVERIFY(w.esperarGuardado(10000));
    const auto f = filasBD(a.historia, "SELECT P1, P2 FROM Historia");
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0][1].toDouble(), 0.5);
  }

  // The reason in view follows the cause even when the count of waiting rows stays the same.
  void motivoSigueALaCausa() {
    Archivos a;
    EscritorRegistros w(kClave, rapido());
    Senales senales(w);
    {
      auto ocupado = abrirBD(a.alarmas);
      QVERIFY(ocupado);
      w.agregar(a.alarmas, "Alarmas", "Alarmas", {{0, "2026-01-01 00:00:00"}, {1, "x"}, {2, "T"}, {3, "A"}});
      QTRY_VERIFY_WITH_TIMEOUT(!senales.fallas.isEmpty(), 10000);
      QCOMPARE(senales.fallas.last()[2].toString(), QString("el archivo está en uso por otro programa"));
    }
    QFile f(a.alarmas);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(8192, '\x5a'));
    f.close();
    QTRY_VERIFY_WITH_TIMEOUT(senales.fallas.last()[2].toString().startsWith("el archivo no es una base de datos"), 10000);
    QCOMPARE(senales.fallas.last()[3].toInt(), 1);
    w.terminar(200);
  }

  // A long backlog of one file does not hold back the new row of another file.
  void otroArchivoNoEsperaAlRezago() {
    Archivos a;
    EscritorRegistros w(kClave, rapido());
    std::atomic<int> detrasDeLaAlarma{-1};
    connect(&w, &EscritorRegistros::guardadas, &w, [&](const QString& nombre) {
      if (nombre == "Alarmas") detrasDeLaAlarma = w.pendientes("Tunel1");
    }, Qt::DirectConnection);
    {
      auto ocupado = abrirBD(a.historia);
      QVERIFY(ocupado);
      for (int i = 0; i < 5000; ++i) w.agregar(a.historia, "Tunel1", "Historia", muestra(i % 60));
    }
    // Freed: the backlog is being stored when the alarm comes.
    QElapsedTimer plazo;
    plazo.start();
    while (w.pendientes("Tunel1") == 5000 && plazo.elapsed() < 30000) QThread::yieldCurrentThread();
    w.agregar(a.alarmas, "Alarmas", "Alarmas", {{0, "2026-01-01 00:00:00"}, {1, "x"}, {2, "T"}, {3, "A"}});
    QVERIFY(w.esperarGuardado(60000));
    // Stored after one step of the backlog at most, not after all of it.
    QVERIFY2(detrasDeLaAlarma >= 5000 - 3 * 500, qPrintable(QString::number(detrasDeLaAlarma)));
    QCOMPARE(filasBD(a.historia, "SELECT count(*) FROM Historia").value(0).value(0).toInt(), 5000);
  }

  // While a file fails for longer than the backlog covers, old rows go, counted; the newest are
  // stored in order, and no row is both stored and counted. Rows given after the exit are
  // refused, counted too.
  void limiteYCierre() {
    Archivos a;
    EscritorRegistros w(kClave, rapido(3));
    Senales senales(w);
    {
      plat::db::Error err;
      auto ocupado = abrirBD(a.historia, &err);
      QVERIFY2(ocupado, qPrintable(err.mensaje));
      for (int i = 0; i < 5; ++i) w.agregar(a.historia, "Tunel1", "Historia", muestra(i));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!senales.descartes.isEmpty(), 10000);  // told as they go
    QCOMPARE(senales.descartes[0][0].toString(), QString("Tunel1"));
    QVERIFY(w.esperarGuardado(10000));
    const auto f = filasBD(a.historia, "SELECT P1 FROM Historia ORDER BY rowid");
    // Rows in the middle of a try are never dropped, so the backlog may hold them beyond the limit.
    QVERIFY(f.size() >= 3);
    for (int i = 1; i < f.size(); ++i) QVERIFY(f[i - 1][0].toDouble() < f[i][0].toDouble());
    QCOMPARE(f.last()[0].toDouble(), 4.0);
    auto rezago = w.terminar(1000);
    QCOMPARE(rezago.value(0).descartadas + f.size(), 5);
    QCOMPARE(senales.descartes.last()[2].toInt(), rezago.value(0).descartadas);
    w.agregar(a.historia, "Tunel1", "Historia", muestra(9));
    QCOMPARE(w.pendientes("Tunel1"), 0);
  }
};

QTEST_MAIN(TestEscritor)
#include "test_escritor.moc"
