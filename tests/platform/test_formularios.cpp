// Where the program's forms open: over the main window, clear of its toolbar.
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QtTest>

#include "platform/formularios.h"

// Form placement: the position calculation with fixed rectangles, then real windows opened through
// Formularios.
class TestFormularios : public QObject {
  Q_OBJECT

private slots:
  void posicion_data() {
    QTest::addColumn<QSize>("marco");
    QTest::addColumn<QRect>("sobre");
    QTest::addColumn<QRect>("libre");
    QTest::addColumn<QPoint>("esperada");
    // A 1280×1000 main window whose area below the toolbar starts at y 90 and ends at 970; the
    // screen passed in is 1280×1024.
    const QRect principal(0, 0, 1280, 1000), bajoBarra(0, 90, 1280, 880);
    // x = (1280 − 730) / 2 = 275; centred y would be 50, over the toolbar, and at y 90 the bottom
    // is 990, still on the 1024-high screen, so it moves down.
    QTest::newRow("tall form moves below the toolbar") << QSize(730, 900) << principal << bajoBarra << QPoint(275, 90);
    // (1280 − 400) / 2 = 440 and (1000 − 300) / 2 = 350, already below y 90, so nothing moves.
    QTest::newRow("small form stays centred") << QSize(400, 300) << principal << bajoBarra << QPoint(440, 350);
    // Centred y is 10; at y 90 the bottom would be 1070, past 1024, so it stays at 10.
    QTest::newRow("no room below: centred, over the toolbar") << QSize(730, 980) << principal << bajoBarra << QPoint(275, 10);
    QTest::newRow("larger than the screen: title bar on screen") << QSize(1400, 1100) << principal << bajoBarra << QPoint(0, 0);
    // Centred at x 1000 it would end at 1600, past 1280, so it is pulled to 1280 − 600 = 680;
    // centred y 250 is above the free area's 260, so it moves to 260.
    QTest::newRow("main window off to the right: kept on screen")
        << QSize(600, 400) << QRect(1000, 200, 600, 500) << QRect(1000, 260, 600, 440) << QPoint(680, 260);
  }
  void posicion() {
    QFETCH(QSize, marco);
    QFETCH(QRect, sobre);
    QFETCH(QRect, libre);
    QFETCH(QPoint, esperada);
    QCOMPARE(plat::posicionCentrada(marco, sobre, libre, QRect(0, 0, 1280, 1024)), esperada);
  }

  // A form without a position of its own opens over the main window, not at the screen's corner
  // over the toolbar; one that places itself keeps its place.
  void formularioSobreLaPrincipal() {
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    QMainWindow principal;
    auto* barra = principal.addToolBar(QStringLiteral("Barra"));
    barra->setMinimumHeight(60);
    barra->addAction(QStringLiteral("Salir"));
    principal.setCentralWidget(new QWidget);
    principal.setGeometry(pantalla);
    principal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&principal));

    plat::Formularios f;
    // alojar makes each form a top-level window parented to the main window, so Qt deletes it with
    // the main window.
    auto alojar = [&principal](QWidget* w) { w->setParent(&principal, w->windowFlags() | Qt::Window); };
    // Forms are centred over the main window, with the central widget's geometry as the area clear
    // of the toolbar.
    f.centrarSobre([&principal] { return &principal; }, [&principal] { return principal.centralWidget()->geometry(); });
    f.registrar("frmConsulta", [] {
      auto* w = new QWidget;
      w->resize(400, 300);
      return w;
    }, alojar);
    f.registrar("frmPropia", [] {
      auto* w = new QWidget;
      w->setGeometry(30, 40, 200, 100);
      return w;
    }, alojar);

    QWidget* consulta = f.mostrar("frmConsulta");
    QVERIFY(QTest::qWaitForWindowExposed(consulta));
    const QRect barraGlobal(barra->mapToGlobal(QPoint(0, 0)), barra->size());
    const QRect r = consulta->frameGeometry();
    // The frame must miss the toolbar on screen, be centred on the main window to within a pixel,
    // and lie wholly on screen.
    QVERIFY2(!r.intersects(barraGlobal), qPrintable(QString("%1,%2").arg(r.x()).arg(r.y())));
    QVERIFY(qAbs(r.center().x() - principal.frameGeometry().center().x()) <= 1);
    QVERIFY(pantalla.contains(r));

    QWidget* propia = f.mostrar("frmPropia");
    QVERIFY(QTest::qWaitForWindowExposed(propia));
    // frmPropia set its own geometry, which mostrar leaves as it is.
    QCOMPARE(propia->geometry().topLeft(), QPoint(30, 40));
  }
};

QTEST_MAIN(TestFormularios)
#include "test_formularios.moc"
