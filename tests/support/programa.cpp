/*
 * Launches the built program as a child process for tests, with an environment set up for an
 * unattended run on a temporary installation folder, optionally as another user through setpriv.
 * iniciar starts from the system environment, adds the script file, the answers and the display
 * platform, and applies the fijarEntorno entries last. salida keeps adding standard error to one
 * string across calls, and mensajes picks box lines out of it. arrancar chains the simulator
 * start, the installation setup and the program start, and stops at the first failed check.
 */
#include "support/programa.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QtTest>

namespace prueba {

QString ProgramaReal::ruta() { return QStringLiteral(ZEV_BINARY_DIR) + "/zevurivov"; }

bool ProgramaReal::iniciar(const QString& carpeta, const QStringList& respuestas, const QString& plataforma,
                           const QString& guion) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!guion.isEmpty()) {
    QFile f(carpeta + "/guion.txt");
    // The script file is truncated on each start, so an earlier script never lingers; a failed
    // open or write returns false before any process is started.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(guion.toUtf8()) < 0) return false;
    env.insert("ZEVURIVOV_GUION", f.fileName());
  } else {
    env.remove("ZEVURIVOV_GUION");  // no script from the test's own surroundings
  }
  env.insert("ZEVURIVOV_HOME", carpeta);
  env.insert("ZEVURIVOV_DESATENDIDO", "1");
  // All answers travel in one newline-joined variable; an empty list leaves any inherited value in
  // place.
  if (!respuestas.isEmpty()) env.insert("ZEVURIVOV_RESPUESTAS", respuestas.join('\n'));
  // ":5" sets DISPLAY=:5 with the xcb platform; any other value, such as "offscreen", is taken as
  // the Qt platform name itself.
  if (plataforma.startsWith(':')) {  // an X display
    env.insert("DISPLAY", plataforma);
    env.insert("QT_QPA_PLATFORM", "xcb");
  } else {
    env.insert("QT_QPA_PLATFORM", plataforma);
  }
  // These come after everything above, so a value given to fijarEntorno overrides one that iniciar
  // sets itself.
  for (const QString& clave : entorno_.keys()) env.insert(clave, entorno_.value(clave));
  QString programa = ruta();
  QStringList argumentos;
  // For uid 1000 this runs: setpriv --reuid=1000 --regid=1000 --clear-groups <program path>.
  if (usuario_ != 0) {
    env.remove("XDG_RUNTIME_DIR");  // the superuser's
    env.insert("HOME", QDir::tempPath());
    argumentos = QStringList{QString("--reuid=%1").arg(usuario_), QString("--regid=%1").arg(usuario_),
                             "--clear-groups", programa};
    programa = "setpriv";  // it becomes the program: same process number
  }
  proceso_.setProcessEnvironment(env);
  proceso_.setProcessChannelMode(QProcess::SeparateChannels);
  proceso_.start(programa, argumentos);
  // This only waits, for up to 10 s, until the process has started; it says nothing about the
  // program being ready.
  return proceso_.waitForStarted(10000);
}

void ProgramaReal::detener() {
  if (proceso_.state() == QProcess::NotRunning) return;
  proceso_.terminate();
  if (!proceso_.waitForFinished(5000)) {
    proceso_.kill();
    proceso_.waitForFinished(5000);
  }
}

void ProgramaReal::matar() {
  proceso_.kill();
  proceso_.waitForFinished(5000);
}

QString ProgramaReal::salida() {
  salida_ += QString::fromUtf8(proceso_.readAllStandardError());
  return salida_;
}

QStringList ProgramaReal::mensajes() {
  salida();
  QStringList r;
  // section('|', 1) keeps everything after the first bar, so "MENSAJE|Title|Text" gives
  // "Title|Text".
  for (const QString& l : salida_.split('\n'))
    if (l.startsWith("MENSAJE|") || l.startsWith("ENTRADA|")) r << l.section('|', 1);
  return r;
}

// Blocks until chmod ends and ignores its exit status; X adds execute only to folders and files
// already executable by someone.
void abrirATodos(const QString& carpeta) { QProcess::execute("chmod", {"-R", "a+rwX", carpeta}); }

// arg(numero, producto) fills %1 and %2; the two numbers then fill the lowest markers left, %3 and
// %4.
QString guionIniciarProceso(const QString& numero, const QString& producto, int pallets, int puchos) {
  return QString("clic cmdIniciar\n"
                 "escribir TxtProceso %1\n"
                 "escribir TxtProducto %2\n"
                 "escribir TxtPallets %3\n"
                 "escribir TxtPuchos %4\n"
                 "escribir TxtOrigen Fundo Sur\n"
                 "escribir TxtDestino Puerto\n"
                 "escribir txtEnvase Caja 5 kg\n"
                 "escribir txtCondicion Normal\n"
                 "clic cmdAceptar\n")
      .arg(numero, producto)
      .arg(pallets)
      .arg(puchos);
}

void arrancar(SimuladorPlc& sim, Instalacion& inst, ProgramaReal& programa, const ConfigPrueba& c,
              const QStringList& planta, const QString& guion, const QStringList& respuestas,
              const QString& plataforma) {
  QVERIFY2(sim.iniciar(planta), qPrintable(sim.error()));
  inst.escribirConfiguracion(c);
  inst.crearUsuarios();
  escribirAdaptadores(inst.sistema(), sim.puerto());
  // A check that fails inside any of the three calls above only returns from that call, so the
  // test's state is checked here before the program is started.
  if (QTest::currentTestFailed()) return;
  QVERIFY(programa.iniciar(inst.carpeta(), respuestas, plataforma, guion));
}

}  // namespace prueba
