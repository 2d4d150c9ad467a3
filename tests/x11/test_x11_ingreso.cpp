// The process entry panel under a real X server, operated from the keyboard as at the plant.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "processes/ventanaprocesos.h"
#include "support/procesos.h"

using namespace prueba;

class TestIngresoTeclado : public QObject {
  Q_OBJECT
private slots:
  // Enter on a focused "Cancelar" drops the entry; Enter in a box still asks to start.
  void enterEnCancelar() {
    Programa p;
    p.e.IndiceUsuario = "0";
    plat::Formularios f;
    proc::VentanaProcesos v(p.e, p.inst.servicios, f);
    v.show();
    v.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    v.iniciar();
    const char* cajas[] = {"TxtProceso", "TxtProducto", "TxtPallets", "TxtPuchos", "TxtOrigen", "TxtDestino", "txtEnvase", "txtCondicion"};
    const char* textos[] = {"L-9", "Pera", "2", "1", "Fundo", "Puerto", "Caja", "Buena"};
    for (int i = 0; i < 8; ++i) v.caja(cajas[i])->setText(textos[i]);

    QPushButton* cancelar = v.boton("cmdCancelar");
    cancelar->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), cancelar);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!v.panelIngreso()->isVisible());
    QVERIFY(p.inst.prompter.mostrados.isEmpty());  // no confirmation, nothing started
    QVERIFY(!p.e.ProcesoCorriendo[0]);

    v.iniciar();
    for (int i = 0; i < 8; ++i) v.caja(cajas[i])->setText(textos[i]);
    p.inst.prompter.respuestas = {plat::RespuestaCancelar};
    v.caja("TxtOrigen")->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v.caja("TxtOrigen")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);
    QCOMPARE(p.inst.prompter.mostrados[0].texto, QString("Esta seguro de iniciar este proceso"));
  }
};

QTEST_MAIN(TestIngresoTeclado)
#include "test_x11_ingreso.moc"
