// Screenshots of every window of the real program under a real X server (Xvfb), saved as PNG
// files in <build>/capturas for a person to compare with the plant's layouts.
#include <QDir>
#include <QImage>
#include <QtTest>

#include "support/instalacion.h"
#include "support/programa.h"
#include "support/servidorx.h"
#include "support/simulador.h"

using namespace prueba;

class TestCapturas : public QObject {
  Q_OBJECT
private slots:
  // Starts Xvfb, a PLC simulator and a two-tunnel installation, then runs one script that opens
  // each window and saves a screenshot. The test passes only when every listed PNG loads and is at
  // least 100 pixels wide.
  void cadaVentana() {
    ServidorX x;
    // Xvfb that cannot be started is treated as absent, so the test is skipped instead of failed.
    if (!x.iniciar()) QSKIP("Xvfb no está instalado");
    SimuladorPlc sim;
    QStringList planta;
    // Station st reads 2.0 + 0.3·st on probe 1, so the stations show different values: station 1
    // reads 2.3 and station 16 reads 6.8.
    for (int st = 1; st <= 16; ++st) planta << QString("estacion %1 temperatura 1 %2").arg(st).arg(2.0 + st * 0.3);
    planta << "estacion 3 temperatura 1 -2.5" << "estacion 6 temperatura 1 0 4355" << "estacion 17-20 temperatura 1 1.5"
           << "estacion 101 registro 1 valores 256" << "estacion 102 registro 1 valores 0";
    Instalacion inst;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 16, true, 2}, {"Tunel2", 4, true, 0}};
    c.cantidadDI = 2;
    c.claves["Comunicacion/Velocidad"] = "200";

    const QString destino = QString(ZEV_BINARY_DIR) + "/capturas";
    // The folder is emptied first so every image checked at the end comes from this run and not an
    // earlier one.
    QDir(destino).removeRecursively();
    QDir().mkpath(destino);
    // The main window with a running process, then every window in turn.
    const QString d = destino + "/";
    // The order of steps matters. The entry form is filled before cmdAceptar, and principal.png is
    // taken 7 s later, with the process already running.
    QString guion = "esperar 3000\n"
                    "captura " + d + "frmAlarmaActiva.png frmAlarmaActiva\n"
                    "clic cmdIniciar\n"
                    "escribir TxtProceso L-204\nescribir TxtProducto Cerezas\nescribir TxtPallets 40\n"
                    "escribir TxtPuchos 80\nescribir TxtOrigen Fundo Sur\nescribir TxtDestino Puerto\n"
                    "escribir txtEnvase Caja 5 kg\nescribir txtCondicion Normal\n"
                    "captura " + d + "ingreso.png frmProcesos\n"
                    "clic cmdAceptar\nesperar 7000\n"
                    "captura " + d + "principal.png\n";
    // %1 serves as both the file name and the window name, e.g. "captura …/frmAlarmas.png
    // frmAlarmas". Each window gets 700 ms to draw and is closed before the next one opens.
    for (const char* f : {"frmAlarmas", "frmHistorialAlarmas", "frmUsuarios"})
      guion += QString("abrir %1\nesperar 700\ncaptura %2%1.png %1\ncerrar %1\n").arg(f, d);
    guion += "clic cmdConsulta\nesperar 1500\ncaptura " + d + "frmConsulta.png frmConsulta\n"
             "clic cmdCambia\nesperar 1500\ncaptura " + d + "frmTarjas.png frmTarjas\ncerrar frmTarjas\n"
             "clic cmdPuchos\nesperar 1500\ncaptura " + d + "frmPuchos1.png frmPuchos1\n"
             "captura " + d + "frmPuchos2.png frmPuchos2\ncerrar frmPuchos1\n"
             "clic cmdGrafico\nesperar 1500\ncaptura " + d + "frmGrafico.png frmGrafico\n";
    guion += "salir\n";

    ProgramaReal programa;
    arrancar(sim, inst, programa, c, planta, guion, {}, x.display());
    // arrancar reports setup failures through QTest, so the test returns here instead of waiting
    // on a program that may not be running.
    if (QTest::currentTestFailed()) return;
    QVERIFY(programa.proceso().waitForFinished(60000));
    QStringList faltan;
    for (const QString& nombre : QStringList{"principal", "ingreso", "frmAlarmaActiva", "frmAlarmas", "frmHistorialAlarmas", "frmUsuarios",
                                              "frmConsulta", "frmTarjas", "frmPuchos1", "frmPuchos2", "frmGrafico"}) {
      const QImage img(destino + "/" + nombre + ".png");
      // A null image means the file is missing or unreadable. A width under 100 is taken as no
      // real window.
      if (img.isNull() || img.width() < 100) faltan << nombre;
    }
    // The failure message names every missing capture and adds the program's output.
    QVERIFY2(faltan.isEmpty(), qPrintable("sin captura: " + faltan.join(", ") + "\n" + programa.salida()));
  }
};

QTEST_MAIN(TestCapturas)
#include "test_capturas.moc"
