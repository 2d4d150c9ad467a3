// The writer of history and alarm rows: order, retry of a failing file, what it tells and what
// it hands back at exit, on real database files.
#include <QFile>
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
  QList<QVariantList> fallas, normales, eliminados;
  explicit Senales(EscritorRegistros& w) {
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
    QVERIFY(plat::db::Database::crear(historia, kClave, {mon::tablaHistoria(1)}, &err));  // P1 only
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
    QVERIFY(f[0].size() == 2);  // position 2 has no column in this file: left out, the row kept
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

  // While a file fails for longer than the backlog covers, old rows go, counted; the newest are
  // stored in order, and no row is both stored and counted. Rows given after the exit are
  // refused, counted too.
  void limiteYCierre() {
    Archivos a;
    EscritorRegistros w(kClave, rapido(3));
    {
      plat::db::Error err;
      auto ocupado = abrirBD(a.historia, &err);
      QVERIFY2(ocupado, qPrintable(err.mensaje));
      for (int i = 0; i < 5; ++i) w.agregar(a.historia, "Tunel1", "Historia", muestra(i));
    }
    QVERIFY(w.esperarGuardado(10000));
    const auto f = filasBD(a.historia, "SELECT P1 FROM Historia ORDER BY rowid");
    // Rows in the middle of a try are never dropped, so the backlog may hold them beyond the limit.
    QVERIFY(f.size() >= 3);
    for (int i = 1; i < f.size(); ++i) QVERIFY(f[i - 1][0].toDouble() < f[i][0].toDouble());
    QCOMPARE(f.last()[0].toDouble(), 4.0);
    auto rezago = w.terminar(1000);
    QCOMPARE(rezago.value(0).descartadas + f.size(), 5);
    w.agregar(a.historia, "Tunel1", "Historia", muestra(9));
    QCOMPARE(w.pendientes("Tunel1"), 0);
  }
};

QTEST_MAIN(TestEscritor)
#include "test_escritor.moc"
