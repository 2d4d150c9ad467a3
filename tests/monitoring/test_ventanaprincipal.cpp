/*
 * Tests for the monitoring main window: building the tunnel menu from the configuration, storing
 * samples to each tunnel's history file, the status-bar notice when storage fails or waits, and
 * high-temperature alarms with their window, sound and log row. Each test builds a Programa, which
 * writes a configuration and two users into a fresh installation, loads them into the shared
 * EstadoPrograma and builds the main window over that state. Tests call cargar and then drive the
 * timer handlers directly (tickProceso, tickRetardo, tickAlarmas) rather than waiting on timers.
 * They wait on inst.guardado() before reading rows back with filasBD. Boxes are recorded by the
 * installation's prompter, so tests count and read them instead of clicking them.
 */
#include <QAction>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "monitoring/ventanaalarma.h"
#include "monitoring/ventanaprincipal.h"
#include "platform/database.h"
#include "platform/profile.h"
#include "support/instalacion.h"

using namespace prueba;
using mon::Lectura;

namespace {

// Member order matters: inst, e and sonido are built before v, which is given references to them,
// and v is destroyed first because members are destroyed in reverse order.
struct Programa {
  Instalacion inst;
  mon::EstadoPrograma e;
  SonidoContado sonido;
  std::unique_ptr<mon::VentanaPrincipal> v;

  // The configuration and users must exist before LeerConfiguracion reads them; a failed load
  // calls qFatal, which ends the whole test run rather than just this test.
  explicit Programa(const ConfigPrueba& c) {
    inst.escribirConfiguracion(c);
    inst.crearUsuarios({{"admin", "x", "Administrador"}, {"ana", "y", "Ana"}});
    if (!mon::LeerConfiguracion(e, inst.servicios)) qFatal("configuración de prueba no cargó");
    v = std::make_unique<mon::VentanaPrincipal>(e, inst.servicios, sonido);
  }
};

// Three tunnels, where Camara's false flag leaves its menu entry hidden. IndiceUsuario 1 selects
// the second user, "ana", whose name "Ana" is expected in the status bar and in alarm rows.
ConfigPrueba configuracion() {
  ConfigPrueba c;
  c.tuneles = {{"Tunel1", 3, true, 0}, {"Camara", 1, false, 0}, {"Tunel3", 2, true, 0}};
  c.claves["Sector1/ProcesoCorriendo"] = "Verdadero";
  c.claves["Sector1/TiempoMuestras"] = "2";
  c.claves["Sector2/ProcesoCorriendo"] = "Verdadero";  // no processes there: ignored
  c.claves["Configuracion/IndiceUsuario"] = "1";
  return c;
}

}  // namespace

class TestVentanaPrincipal : public QObject {
  Q_OBJECT
private slots:
  // entradaTunel is numbered from 1, so entry 4 stays hidden with three tunnels configured, and
  // ProcesoCorriendo[0] and TiempoMuestras[0] hold Sector1's keys.
  void carga() {
    Programa p(configuracion());
    p.v->cargar();
    QCOMPARE(p.v->windowTitle(), QString("Brenvok V1.0"));
    QVERIFY(p.v->entradaTunel(1)->isVisible());
    QCOMPARE(p.v->entradaTunel(1)->text(), QString("Tunel1"));
    QVERIFY(!p.v->entradaTunel(2)->isVisible());
    QVERIFY(p.v->entradaTunel(3)->isVisible());
    QVERIFY(!p.v->entradaTunel(4)->isVisible());
    QCOMPARE(p.e.TunelActual, 1);
    QVERIFY(p.e.ProcesoCorriendo[0]);
    QVERIFY(!p.e.ProcesoCorriendo[1]);
    QCOMPARE(p.e.TiempoMuestras[0], 2);
    QVERIFY(p.v->muestreoActivo(0));
    QVERIFY(!p.v->muestreoActivo(1));
    QCOMPARE(p.v->findChild<QLabel*>("StatusUsuario")->text(), QString("Ana"));
    QVERIFY(p.v->ventanaProcesos());

    // While a form's box is open the buttons do nothing, the tunnel menu still acts.
    p.e.MensajeActivo = true;
    // The pointer comparison shows that botonProcesos left the processes window unchanged while
    // MensajeActivo is set.
    QWidget* antes = p.v->ventanaProcesos();
    p.v->botonProcesos();
    QCOMPARE(p.v->ventanaProcesos(), antes);
    p.v->entradaTunel(3)->trigger();
    QCOMPARE(p.e.TunelActual, 3);
  }

  // With TiempoMuestras 2, the first tick stores nothing and the second stores a row. The row has
  // 1.25 rounded to 1.3, while both the ERR reading and the reading with no value become NULL.
  void historia() {
    Programa p(configuracion());
    p.v->cargar();
    p.e.Lecturas[0] = {Lectura::numero(1.25), Lectura::err(), Lectura{}};
    p.inst.reloj.t = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    p.v->tickProceso(0);
    QVERIFY(p.inst.guardado());
    QCOMPARE(filasBD(p.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size(), 0);
    p.v->tickProceso(0);  // every 2 minutes
    QVERIFY(p.inst.guardado());
    auto f = filasBD(p.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia");
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0][0].toString(), QString("2026-01-02 03:04:05"));
    QCOMPARE(f[0][1].toDouble(), 1.3);
    QVERIFY(!f[0][2].isValid());  // "ERR"
    QVERIFY(!f[0][3].isValid());  // no value yet: empty, never 0
    p.v->GuardarDatos(2);          // not running: nothing
    QCOMPARE(filasBD(p.inst.sistema("Tunel3.dat"), "SELECT * FROM Historia").size(), 0);
    p.e.ProcesoCorriendo[2] = true;
    // tickRetardo stores for every running tunnel, so Tunel1 gets its second row and Tunel3 gets
    // its first.
    p.v->tickRetardo();  // fires once: it switches itself off
    QVERIFY(p.inst.guardado());
    QCOMPARE(filasBD(p.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size(), 2);
    QCOMPARE(filasBD(p.inst.sistema("Tunel3.dat"), "SELECT * FROM Historia").size(), 1);

    // A probe the file has no column for (the tunnel got one more after the file was made, as the
    // start told) is skipped; the rest of the row is stored.
    ConfigPrueba masSensores = configuracion();
    // Tunel3 is raised to three probes over a file made with two, and inicializado makes the
    // reload warn about P3. GuardarDatosTodos then stores P1 and P2 and skips the third value.
    masSensores.tuneles[2].sensores = 3;
    masSensores.inicializado = true;
    p.inst.escribirConfiguracion(masSensores);
    QVERIFY(mon::LeerConfiguracion(p.e, p.inst.servicios));
    QVERIFY(p.inst.prompter.mostrados.value(0).texto.contains("P3"));
    p.e.ProcesoCorriendo[0] = false;
    p.e.ProcesoCorriendo[2] = true;
    p.e.SensorHabilitado[2][0] = p.e.SensorHabilitado[2][1] = p.e.SensorHabilitado[2][2] = 1;
    p.e.Lecturas[2] = {Lectura::numero(-0.5), Lectura::numero(2), Lectura::numero(3)};
    p.v->GuardarDatosTodos();
    QVERIFY(p.inst.guardado());
    f = filasBD(p.inst.sistema("Tunel3.dat"), "SELECT * FROM Historia ORDER BY rowid");
    QCOMPARE(f.size(), 2);
    QCOMPARE(f[1][1].toDouble(), -0.5);
    QCOMPARE(f[1][2].toDouble(), 2.0);
  }

  // A history file held by someone else loses no sample and freezes nothing: the notice names
  // the tunnel in the status bar (one box for the episode) until the samples are stored, in order.
  void historiaEsperaAlArchivoOcupado() {
    // While ocupado stays open inside the block, the writer cannot store to Tunel1.dat. Leaving
    // the block closes it and lets the two waiting samples through.
    Programa p(configuracion());
    p.v->cargar();
    p.e.Lecturas[0] = {Lectura::numero(1.0), Lectura::numero(2.0), Lectura::numero(3.0)};
    {
      plat::db::Error err;
      auto ocupado = plat::db::Database::abrir(p.inst.sistema("Tunel1.dat"), mon::kClaveBDPredeterminada, &err);
      QVERIFY(ocupado);
      p.inst.reloj.t = QDateTime(QDate(2026, 1, 2), QTime(3, 0, 0));
      QElapsedTimer pantalla;
      pantalla.start();
      p.v->GuardarDatos(0);
      // The reading changes between the two calls, so the second stored row must carry 4.0, which
      // shows each sample is taken at call time rather than at write time.
      p.e.Lecturas[0][0] = Lectura::numero(4.0);
      p.inst.reloj.t = QDateTime(QDate(2026, 1, 2), QTime(3, 1, 0));
      p.v->GuardarDatos(0);
      // Both GuardarDatos calls must return within 500 ms while the file is held, so queuing
      // happens off the calling thread.
      QVERIFY(pantalla.elapsed() < 500);  // the screen thread never waited for the lock
      QTRY_VERIFY_WITH_TIMEOUT(p.v->avisoAlmacenamiento().contains("Tunel1"), 15000);
      QVERIFY2(p.v->avisoAlmacenamiento().contains("en uso por otro programa"), qPrintable(p.v->avisoAlmacenamiento()));
      QTRY_VERIFY_WITH_TIMEOUT(p.v->avisoAlmacenamiento().contains("2 muestras esperan"), 15000);
      QVERIFY(p.v->rotuloAlmacenamiento()->isVisibleTo(p.v.get()));
      QCOMPARE(p.inst.escritor().pendientes("Tunel1"), 2);
      // Rows dropped at the backlog's cap: told at once, by file, with the count in view.
      emit p.inst.escritor().descarte("Tunel1", p.inst.sistema("Tunel1.dat"), 1);
      emit p.inst.escritor().descarte("Tunel1", p.inst.sistema("Tunel1.dat"), 2);
      QVERIFY2(p.v->avisoAlmacenamiento().contains("2 descartadas"), qPrintable(p.v->avisoAlmacenamiento()));
      QCOMPARE(p.inst.prompter.mostrados.size(), 2);
      QVERIFY(p.inst.prompter.mostrados[1].texto.contains("límite") && p.inst.prompter.mostrados[1].texto.contains("Tunel1"));
      p.inst.prompter.mostrados.removeLast();
    }
    // guardado waits up to 15 s here because the writer retries only after the file is released.
    QVERIFY(p.inst.guardado(15000));
    QTRY_VERIFY_WITH_TIMEOUT(p.v->avisoAlmacenamiento().isEmpty(), 15000);
    QVERIFY(!p.v->rotuloAlmacenamiento()->isVisibleTo(p.v.get()));
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);  // one box for the whole episode
    QCOMPARE(p.inst.prompter.mostrados[0].titulo, QString("Error al guardar datos"));
    QVERIFY(p.inst.prompter.mostrados[0].texto.contains("Tunel1.dat"));
    auto f = filasBD(p.inst.sistema("Tunel1.dat"), "SELECT Fecha, P1 FROM Historia ORDER BY rowid");
    QCOMPARE(f.size(), 2);
    QCOMPARE(f[0][0].toString(), QString("2026-01-02 03:00:00"));
    QCOMPARE(f[0][1].toDouble(), 1.0);
    QCOMPARE(f[1][0].toString(), QString("2026-01-02 03:01:00"));
    QCOMPARE(f[1][1].toDouble(), 4.0);
  }

  // The texts of a storage failure, in singular and plural; with a long tunnel name the status
  // bar's notice stays inside the window and gives up part of the name, never the count.
  void avisoDeAlmacenamiento_data() {
    // caja holds fragments separated by '|', each checked on its own, so the box's exact wording
    // between them is free.
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<int>("pendientes");
    QTest::addColumn<QString>("cuenta");
    QTest::addColumn<QString>("caja");
    // This name is long enough that, at 1024 px, the notice cannot show it whole.
    const QString largo = QString::fromUtf8("Túnel de Preenfriado Norte Número Tres Cerezas de Exportación Temporada");
    QTest::newRow("una muestra") << largo << 1 << "(1 muestra espera)"
                                 << QString::fromUtf8("No se puede guardar la historia del túnel %1 en el archivo").arg(largo)
                                        + "|1 muestra espera y se guardará en orden";
    QTest::newRow("muestras") << "Tunel1" << 3 << "(3 muestras esperan)"
                              << QString::fromUtf8("No se puede guardar la historia del túnel Tunel1 en el archivo|"
                                                   "3 muestras esperan y se guardarán en orden");
    QTest::newRow("una alarma") << "Alarmas" << 1 << "(1 alarma espera)"
                                << QString::fromUtf8("No se pueden guardar las alarmas en el archivo|1 alarma espera y se guardará");
    QTest::newRow("alarmas") << "Alarmas" << 12 << "(12 alarmas esperan)"
                             << QString::fromUtf8("No se pueden guardar las alarmas en el archivo|12 alarmas esperan y se guardarán");
  }
  void avisoDeAlmacenamiento() {
    QFETCH(QString, nombre);
    QFETCH(int, pendientes);
    QFETCH(QString, cuenta);
    QFETCH(QString, caja);
    Programa p(configuracion());
    p.v->cargar();
    p.v->resize(1024, 768);
    p.v->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.v.get()));
    const QString motivo = QString::fromUtf8("el disco está lleno");
    // falla is emitted directly with the file name, its path, the reason and the pending count,
    // without a real write failing.
    emit p.inst.escritor().falla(nombre, p.inst.sistema(nombre + ".dat"), motivo, pendientes);
    QTRY_VERIFY(p.v->rotuloAlmacenamiento()->isVisible());
    const QString entero = p.v->avisoAlmacenamiento();
    QVERIFY2(entero.startsWith(nombre == "Alarmas" ? QString::fromUtf8("No se guardan las alarmas: ")
                                                  : QString::fromUtf8("No se guarda la historia del túnel %1: ").arg(nombre)),
             qPrintable(entero));
    QVERIFY2(entero.endsWith(motivo + " " + cuenta), qPrintable(entero));
    plat::RotuloPartes* r = p.v->rotuloAlmacenamiento();
    // The label's right edge, mapped into the window, must not pass the window's width.
    QVERIFY(r->mapTo(p.v.get(), QPoint(r->width(), 0)).x() <= p.v->width());
    const QString visible = r->textoVisible();
    // The reason and count must stay at the end of the visible text, so any cut is taken from the
    // name.
    QVERIFY2(visible.endsWith(motivo + " " + cuenta), qPrintable(visible));  // the name gives way first
    QVERIFY(QFontMetricsF(r->font()).horizontalAdvance(visible) <= r->width());
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);
    for (const QString& trozo : caja.split('|'))
      QVERIFY2(p.inst.prompter.mostrados[0].texto.contains(trozo), qPrintable(p.inst.prompter.mostrados[0].texto));
  }

  void alarmaConVentanaSonidoYRegistro() {
    Programa p(configuracion());
    // The file is created in upper case, so cargar must find the sound file whatever its letter
    // case.
    QFile sonido(p.inst.sistema("ALARMA.wav"));  // found whatever its letter case
    QVERIFY(sonido.open(QIODevice::WriteOnly));
    sonido.close();
    p.v->cargar();
    // The reading at index 1 of Tunel3 triggers the alarm, which the window names "Sensor 1".
    p.e.Lecturas[2][1] = Lectura::numero(9.5);
    p.v->tickAlarmas();
    auto* w = p.v->ventanaAlarma();
    QVERIFY(w && w->isVisible());
    QCOMPARE(w->textoTunel(), QString("ALARMA POR ALTA TEMPERATURA Tunel3"));
    QCOMPARE(w->textoSensor(), QString("Sensor 1"));
    // After two ticks exactly one alarm row exists, recorded with the logged-in user "Ana".
    p.v->tickAlarmas();
    QVERIFY(p.inst.guardado());
    auto f = filasBD(p.inst.sistema("Alarmas.dat"), "SELECT * FROM Alarmas");
    QCOMPARE(f.size(), 1);
    QCOMPARE(f[0][1].toString(), QString("ALARMA POR ALTA TEMPERATURA Sensor 1"));
    QCOMPARE(f[0][2].toString(), QString("Tunel3"));
    QCOMPARE(f[0][3].toString(), QString("Ana"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.sonido.reproducidos.isEmpty(), 3000);
    QVERIFY(p.sonido.reproducidos[0].endsWith("ALARMA.wav"));
    QTest::mouseClick(w->botonAceptar(), Qt::LeftButton);
    QVERIFY(!p.v->ventanaAlarma());
    // After acceptance, AceptadaAlta keeps the next tick from opening the window again.
    QVERIFY(p.e.AceptadaAlta[2][1]);
    p.v->tickAlarmas();
    QVERIFY(!p.v->ventanaAlarma());
  }

  void alarmaSinArchivoTerminaUnaVez() {
    Programa p(configuracion());
    p.v->cargar();
    // The services hook is pointed at this window so that handling the deleted file can stop its
    // timers.
    p.inst.servicios.detenerTemporizadores = [&] { p.v->detenerTemporizadores(); };
    QVERIFY(QFile::remove(p.inst.sistema("Alarmas.dat")));
    // An ERR and a PF reading give two alarm rows for the deleted file, both kept pending.
    p.e.Lecturas[0][0] = Lectura::err();
    p.e.Lecturas[0][1] = Lectura::pf();
    p.v->tickAlarmas();
    p.v->tickAlarmas();
    QTRY_COMPARE_WITH_TIMEOUT(p.inst.prompter.mostrados.size(), 1, 10000);
    // Events are processed so that any box the second row might bring has arrived before the count
    // is checked again.
    QCoreApplication::processEvents();  // the second row of the gone file brings no second box
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);
    QCOMPARE(p.inst.escritor().pendientes("Alarmas"), 2);
    QCOMPARE(p.inst.prompter.mostrados[0].texto, QString("La base de datos Alarmas fue eliminada, consulte con su proveedor de software"));
    // After the deleted file is reported, both the alarm timer and Sector1's sampling are stopped.
    QVERIFY(!p.v->tmrAlarmas().isActive());
    QVERIFY(!p.v->muestreoActivo(0));
  }
};

QTEST_MAIN(TestVentanaPrincipal)
#include "test_ventanaprincipal.moc"
