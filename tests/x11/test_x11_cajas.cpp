// Message and input boxes beside the alarm window, under a real X server with a window manager:
// the stacking and the window buttons are the manager's business, not the toolkit's.
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "monitoring/configuracion.h"
#include "monitoring/limites.h"
#include "monitoring/servicios.h"
#include "monitoring/ventanaalarma.h"
#include "monitoring/ventanalimites.h"
#include "monitoring/ventanaprincipal.h"
#include "monitoring/ventanausuarios.h"
#include "platform/prompter.h"
#include "support/instalacion.h"
#include "support/servidorx.h"

using namespace prueba;

namespace {

// The box of `titulo` the prompter has open, once the window manager shows it.
template <typename T>
T* cajaAbierta(const QString& titulo) {
  T* caja = nullptr;
  (void)QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<T*>(w); c && c->isVisible() && c->windowTitle() == titulo && GestorVentanas::pila().contains(c->winId()))
        caja = c;
    return caja != nullptr;
  }, 10000);
  return caja;
}

// Width openbox needs to show `titulo` whole: the title in its default title font (sans 8 bold)
// and its icon and three buttons, each about as wide as the title bar is high, with padding.
int anchoQueNecesita(const QString& titulo, int altoBarra) {
  QFont letra(QStringLiteral("Sans"));
  letra.setPointSize(8);
  letra.setBold(true);
  return QFontMetrics(letra).horizontalAdvance(titulo) + 4 * altoBarra + 16;
}

// The screen, or the part of it in `zona`, as the operator sees it.
void captura(const QString& nombre, const QRect& zona = QRect(0, 0, -1, -1)) {
  const QString carpeta = QString(ZEV_BINARY_DIR) + "/capturas";
  QDir().mkpath(carpeta);
  QGuiApplication::primaryScreen()->grabWindow(0, zona.x(), zona.y(), zona.width(), zona.height()).save(carpeta + "/" + nombre + ".png");
}

}  // namespace

class TestCajasYAlarma : public QObject {
  Q_OBJECT
  GestorVentanas gestor_;
  Instalacion inst_;
  mon::EstadoPrograma e_;
  SonidoContado sonido_;
  plat::QtPrompter prompter_;
  std::unique_ptr<mon::VentanaPrincipal> principal_;

  // An unacknowledged alarm of probe n on the screen, over the main window.
  mon::VentanaAlarma* alarma(int n) {
    e_.Lecturas[0][n] = mon::Lectura::numero(9.5);
    principal_->tickAlarmas();
    mon::VentanaAlarma* a = principal_->ventanaAlarma();
    if (a) (void)QTest::qWaitFor([a] { return GestorVentanas::pila().contains(a->winId()); }, 10000);
    return a;
  }

private slots:
  void initTestCase() {
    if (!gestor_.iniciar()) QSKIP("openbox no está instalado");
    ConfigPrueba c;
    c.tuneles = {{"Túnel de Preenfriado Norte Número Tres", 2, true, 0}};
    inst_.escribirConfiguracion(c);
    inst_.crearUsuarios();
    QVERIFY(mon::LeerConfiguracion(e_, inst_.servicios));
    inst_.servicios.prompter = &prompter_;
    principal_ = std::make_unique<mon::VentanaPrincipal>(e_, inst_.servicios, sonido_);
    principal_->cargar();
    principal_->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(principal_.get()));
  }

  // A box opened while an alarm waits shows clear of the alarm window, above it, and is answered;
  // then the alarm is acknowledged. An alarm raised while a box is open (boxes that let the scan
  // run) goes under the box again.
  void cajaSobreLaAlarma() {
    mon::VentanaAlarma* a = alarma(0);
    QVERIFY(a && a->isVisible());
    bool vista = false, encima = false, despejada = false, sigueEncima = false;
    QTimer::singleShot(0, this, [&] {
      auto* caja = cajaAbierta<QMessageBox>("Error en ingreso de datos");
      if (!caja) return;
      vista = true;
      encima = QTest::qWaitFor([&] { return GestorVentanas::encima(caja, a); }, 5000);
      // Where the window manager first put it does not count: the box moves clear once it is shown.
      despejada = QTest::qWaitFor([&] { return !caja->frameGeometry().intersects(a->frameGeometry()); }, 5000);
      QTest::qWait(500);
      captura("caja-y-alarma");
      e_.MensajeActivo = false;  // as the login form's boxes leave it
      principal_->tickAlarmas();
      QTest::qWait(300);
      sigueEncima = QTest::qWaitFor([&] { return GestorVentanas::encima(caja, a); }, 5000);
      QTest::mouseClick(caja->button(QMessageBox::Ok), Qt::LeftButton);
    });
    mon::mensaje(e_, inst_.servicios, "Debe ingresar Producto ", plat::Critico, "Error en ingreso de datos");
    QVERIFY(vista);
    QVERIFY(encima);
    QVERIFY(despejada);
    QVERIFY(sigueEncima);
    QTest::mouseClick(a->botonAceptar(), Qt::LeftButton);
    QVERIFY(e_.AceptadaAlta[0][0]);
    QTRY_VERIFY(!principal_->ventanaAlarma());
  }

  // Every box is at least as wide as its title needs beside the window manager's buttons: the
  // title (for the limit box, the only place it names the probe) is never shortened.
  void titulosEnteros_data() {
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<int>("clase");  // 0 message box, 1 input box, 2 limit input box, 3 users form
    QTest::newRow("limite") << "Cambio de condición de alarma Pulpa Entrada Izquierda" << 2;
    QTest::newRow("ingreso") << "Error en ingreso de datos" << 0;
    QTest::newRow("inicio") << "Inicio de Proceso" << 0;
    QTest::newRow("observacion") << "Ingreso de Observación" << 1;
    QTest::newRow("tarja") << "Busqueda de tarja" << 1;
    QTest::newRow("usuarios") << "Cambio de Usuario del sistema" << 3;
    QTest::newRow("guardar") << "Error al guardar datos" << 0;
  }
  void titulosEnteros() {
    QFETCH(QString, titulo);
    QFETCH(int, clase);
    e_.EtiquetasSensor[0][0] = "Pulpa Entrada Izquierda";
    int ancho = 0, necesita = 0;
    auto medir = [&](QWidget* w) {
      if (!w) return;
      // Framed and laid out, and still so once the window manager has settled: a loaded machine
      // may show the box before its size does.
      auto listo = [w] { return w->frameGeometry() != w->geometry() && w->width() > 1; };
      (void)QTest::qWaitFor(listo, 10000);
      QTest::qWait(300);
      (void)QTest::qWaitFor(listo, 10000);
      ancho = w->frameGeometry().width();
      necesita = anchoQueNecesita(titulo, w->geometry().top() - w->frameGeometry().top());
      captura("titulo-" + QString::fromLatin1(QTest::currentDataTag()), w->frameGeometry().adjusted(-4, -4, 4, 4));
    };
    if (clase == 3) {
      mon::VentanaUsuarios usuarios(e_, inst_.servicios, [] {});
      usuarios.setAttribute(Qt::WA_DeleteOnClose, false);
      usuarios.show();
      QVERIFY(QTest::qWaitFor([&] { return GestorVentanas::pila().contains(usuarios.winId()); }, 10000));
      medir(&usuarios);
    } else {
      QTimer::singleShot(0, this, [&] {
        QDialog* caja = clase == 0 ? static_cast<QDialog*>(cajaAbierta<QMessageBox>(titulo)) : cajaAbierta<QInputDialog>(titulo);
        medir(caja);
        if (caja) caja->reject();
      });
      if (clase == 0) mon::mensaje(e_, inst_.servicios, "Debe ingresar Producto ", plat::AceptarCancelar, titulo);
      if (clase == 1) mon::entrada(e_, inst_.servicios, "Ingrese Observación del proceso", titulo);
      if (clase == 2) QCOMPARE(mon::EntradaLimite(e_, inst_.servicios, 0, 0, true), mon::ResultadoLimite::Cancelado);
    }
    qInfo("%-55s ancho %4d  necesita %4d", qUtf8Printable(titulo), ancho, necesita);
    QVERIFY(ancho > 0);
    QVERIFY2(ancho >= necesita, qPrintable(QString("%1 < %2").arg(ancho).arg(necesita)));
  }

  // The storage-failure warning waits while the operator answers another box, then shows alone.
  void avisoEsperaLaCajaAbierta() {
    bool avisoMientras = true;
    QTimer::singleShot(0, this, [&] {
      auto* caja = cajaAbierta<QInputDialog>("Ingreso de Observación");
      if (!caja) return;
      prompter_.aviso("No se puede guardar la historia del túnel X.", "Error al guardar datos");
      QTest::qWait(1200);
      avisoMientras = false;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Error al guardar datos") avisoMientras = true;
      caja->reject();
    });
    QCOMPARE(mon::entrada(e_, inst_.servicios, "Ingrese Observación del proceso", "Ingreso de Observación"), QString());
    QVERIFY(!avisoMientras);
    auto* aviso = cajaAbierta<QMessageBox>("Error al guardar datos");
    QVERIFY(aviso);
    QCOMPARE(aviso->text(), QString("No se puede guardar la historia del túnel X."));
    aviso->close();
  }

  // The storage warning is no part of the form that happened to be active: closing that form
  // leaves it in view.
  void avisoSobreviveAlFormulario() {
    auto* form = new QWidget;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowTitle("Consulta");
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    prompter_.aviso("No se puede guardar la historia del túnel Y.", "Error al guardar datos");
    QVERIFY(cajaAbierta<QMessageBox>("Error al guardar datos"));
    form->close();
    QTest::qWait(200);
    auto* aviso = cajaAbierta<QMessageBox>("Error al guardar datos");
    QVERIFY(aviso);
    aviso->close();
  }

  // The alarm window and the alarm-limits form have no control box: the manager is asked for no
  // buttons. Where it shows some anyway (openbox keeps minimise and close whatever it is asked),
  // close does what the form's own button does, or nothing, and a minimised alarm comes back.
  void sinBotonesDelGestor() {
    mon::VentanaAlarma* a = alarma(1);
    QVERIFY(a);
    mon::VentanaLimites limites(e_, inst_.servicios);
    limites.setAttribute(Qt::WA_DeleteOnClose, false);
    limites.show();
    QVERIFY(QTest::qWaitFor([&] { return GestorVentanas::pila().contains(limites.winId()); }, 10000));
    for (QWidget* w : std::initializer_list<QWidget*>{a, &limites}) {
      // Motif hints: functions and decorations given; functions move only; border and title.
      QCOMPARE(GestorVentanas::pistasMotif(w).mid(0, 3), (QVector<quint32>{3, 1u << 2, (1u << 1) | (1u << 3)}));
      QVERIFY(QTest::qWaitFor([w] { return !GestorVentanas::accionesPermitidas(w).isEmpty(); }, 5000));
      const QStringList acciones = GestorVentanas::accionesPermitidas(w);
      QVERIFY2(!acciones.contains("MAXIMIZE_HORZ") && !acciones.contains("MAXIMIZE_VERT"), qPrintable(acciones.join(' ')));
    }
    captura("alarma-y-limites");
    const bool cierraLimites = GestorVentanas::accionesPermitidas(&limites).contains("CLOSE");
    GestorVentanas::pedirCierre(a);
    GestorVentanas::pedirCierre(&limites);
    QTest::qWait(1000);
    QVERIFY(a->isVisible());  // only "Aceptar" acknowledges
    QVERIFY(!e_.AceptadaAlta[0][1]);
    QCOMPARE(limites.isVisible(), !cierraLimites);

    a->showMinimized();
    QTRY_VERIFY(a->isMinimized());
    principal_->tickAlarmas();
    QTRY_VERIFY(!a->isMinimized() && a->isVisible());
  }
};

QTEST_MAIN(TestCajasYAlarma)
#include "test_x11_cajas.moc"
