// Runs on a real X server (xvfb-run): window activation is the window system's business, and the
// offscreen platform does not model it.
#include <QLineEdit>
#include <QtTest>

#include "monitoring/configuracion.h"
#include "monitoring/ventanaalarma.h"
#include "monitoring/ventanaprincipal.h"
#include "support/instalacion.h"

using namespace prueba;

class TestFocoAlarma : public QObject {
  Q_OBJECT
private slots:
  // The alarm window comes to the front every second but never takes the keyboard: a key typed
  // elsewhere must never acknowledge an alarm unseen.
  void alarmaNoTomaElTeclado() {
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    SonidoContado sonido;
    mon::VentanaPrincipal v(e, inst.servicios, sonido);
    v.cargar();
    v.show();
    QLineEdit escritura;
    escritura.show();
    escritura.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&escritura));
    escritura.setFocus();
    e.Lecturas[0][0] = mon::Lectura::numero(9.5);
    for (int i = 0; i < 3; ++i) {
      v.tickAlarmas();
      QTest::qWait(200);
    }
    QVERIFY(v.ventanaAlarma() && v.ventanaAlarma()->isVisible());
    QCOMPARE(QApplication::focusWidget(), &escritura);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!e.AceptadaAlta[0][0]);
    QVERIFY(v.ventanaAlarma());
  }
};

QTEST_MAIN(TestFocoAlarma)
#include "test_x11_foco.moc"
