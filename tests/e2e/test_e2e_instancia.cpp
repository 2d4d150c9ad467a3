// One copy per installation: a second one is refused whatever the storage, the path, the user or
// the temporary folder; a copy that has ended keeps nobody out. A lock file it cannot prove ended
// (another machine's, unreadable) is named with what to do, left as it is, and the program starts
// once the operator has done it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include <unistd.h>

#include "support/instalacion.h"
#include "support/programa.h"

using namespace prueba;

namespace {

void escribirArchivo(const QString& ruta, const QByteArray& datos) {
  QFile f(ruta);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(datos), datos.size());
}

QByteArray leerArchivo(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

// A process number of this machine that has just ended.
qint64 pidTerminado() {
  QProcess p;
  p.start("true", {});
  const qint64 pid = p.waitForStarted(10000) ? p.processId() : 0;
  p.waitForFinished(10000);
  return pid > 0 ? pid : 999999;
}

// The folder made unwritable for the program: by permissions, or, for the superuser whom
// permissions do not stop, by the immutable attribute.
class CarpetaSoloLectura {
public:
  explicit CarpetaSoloLectura(const QString& carpeta) : carpeta_(carpeta) {
    if (::geteuid() != 0) {
      ok_ = QFile::setPermissions(carpeta_, QFile::ReadOwner | QFile::ExeOwner);
    } else {
      ok_ = QProcess::execute("chattr", {"+i", carpeta_}) == 0;
      inmutable_ = ok_;
    }
  }
  ~CarpetaSoloLectura() { liberar(); }
  bool ok() const { return ok_; }
  void liberar() {
    if (inmutable_) QProcess::execute("chattr", {"-i", carpeta_});
    inmutable_ = false;
    QFile::setPermissions(carpeta_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

private:
  QString carpeta_;
  bool ok_ = false;
  bool inmutable_ = false;
};

// Two ordinary users of this machine (the superuser ignores folder permissions).
constexpr uint kUsuarioA = 65534;
constexpr uint kUsuarioB = 65533;

void soloLectura(const QString& carpeta, bool si) { QProcess::execute("chmod", {si ? "a-w" : "a+w", carpeta}); }

}  // namespace

class TestE2eInstancia : public QObject {
  Q_OBJECT

  // An installation the program can start on (its PLC never answers; that does not matter here).
  void preparar(Instalacion& inst) {
    ConfigPrueba c;
    c.claves["Comunicacion/TimeOutMax"] = "120";
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    escribirAdaptadores(inst.sistema(), 1);
  }

  // Starts the program and expects it to end at once with one box that names the lock file.
  QString rechazado(Instalacion& inst) {
    ProgramaReal programa;
    if (!programa.iniciar(inst.carpeta())) return "<no inició>";
    if (!programa.proceso().waitForFinished(30000)) return "<no terminó>: " + programa.salida();
    const QStringList m = programa.mensajes();
    if (programa.proceso().exitCode() != 1 || m.size() != 1) return "<salida inesperada>: " + programa.salida();
    if (!m[0].contains(inst.sistema("zevurivov.lock"))) return "<no nombra el archivo>: " + m[0];
    return m[0];
  }

  // Once the operator has removed the cause, the program starts and holds the lock itself.
  void arrancaDespues(Instalacion& inst) {
    ProgramaReal programa;
    QVERIFY(programa.iniciar(inst.carpeta()));
    const QByteArray pid = QByteArray::number(programa.proceso().processId());
    QVERIFY2(esperar([&] { return leerArchivo(inst.sistema("zevurivov.lock")).startsWith(pid + '\n'); }, 30000),
             qPrintable(programa.salida()));
    QVERIFY(programa.enMarcha());
    programa.detener();
  }

  // The installation with its files, made by a first run of `usuario` (0: this one).
  void primeraEjecucion(Instalacion& inst, uint usuario = 0) {
    preparar(inst);
    if (usuario != 0) abrirATodos(inst.carpeta());
    ProgramaReal primera;
    primera.comoUsuario(usuario);
    QVERIFY(primera.iniciar(inst.carpeta()));
    QVERIFY2(enVigilancia(primera), qPrintable(primera.salida()));
    primera.detener();
    QFile::remove(inst.sistema("zevurivov.lock"));  // as a normal exit leaves it
    if (usuario != 0) abrirATodos(inst.carpeta());
  }

  // Copy 1, run by user A with "Sistema" read-only.
  void primeraEnSoloLectura(Instalacion& inst, ProgramaReal& primera) {
    primeraEjecucion(inst, kUsuarioA);
    if (QTest::currentTestFailed()) return;
    soloLectura(inst.sistema(), true);
    primera.comoUsuario(kUsuarioA);
    QVERIFY(primera.iniciar(inst.carpeta()));
    QVERIFY2(enVigilancia(primera), qPrintable(primera.salida()));
  }

  // Past the lock and into the start-up check, still running.
  static bool enVigilancia(ProgramaReal& p) {
    return esperar([&] { return p.salida().contains(QString::fromUtf8("comprobación")) || !p.enMarcha(); }, 30000) &&
           p.enMarcha();
  }

private slots:
  void segundaCopia_data() {
    QTest::addColumn<bool>("habilitarSistema");  // "Sistema" takes writes once the first copy runs
    QTest::addColumn<bool>("otroTemporal");
    QTest::addColumn<bool>("porEnlace");  // the installation reached through a symbolic link
    QTest::addColumn<uint>("usuario");
    QTest::newRow("Sistema habilitado después") << true << false << false << kUsuarioA;
    QTest::newRow("otra carpeta temporal") << false << true << false << kUsuarioA;
    QTest::newRow("enlace simbólico") << false << false << true << kUsuarioA;
    QTest::newRow("otro usuario") << false << false << false << kUsuarioB;
  }

  // The first copy runs with "Sistema" read-only; the second is told another copy runs, and the
  // first goes on.
  void segundaCopia() {
    QFETCH(bool, habilitarSistema);
    QFETCH(bool, otroTemporal);
    QFETCH(bool, porEnlace);
    QFETCH(uint, usuario);
    if (::geteuid() != 0) QSKIP("hace falta el superusuario para correr el programa como usuarios comunes");
    Instalacion inst;
    ProgramaReal primera;
    primeraEnSoloLectura(inst, primera);
    if (QTest::currentTestFailed()) return;
    if (habilitarSistema) soloLectura(inst.sistema(), false);

    QTemporaryDir otra;
    QString carpeta = inst.carpeta();
    if (porEnlace) {
      carpeta = otra.filePath("enlace");
      QVERIFY(QFile::link(inst.carpeta(), carpeta));
    }
    abrirATodos(otra.path());
    ProgramaReal segunda;
    segunda.comoUsuario(usuario);
    if (otroTemporal) segunda.fijarEntorno("TMPDIR", otra.path());
    QVERIFY(segunda.iniciar(carpeta));
    QVERIFY2(segunda.proceso().waitForFinished(30000), qPrintable(segunda.salida()));
    const QStringList m = segunda.mensajes();
    QVERIFY2(segunda.proceso().exitCode() == 1 && m.size() == 1 &&
                 m[0].contains(QString::fromUtf8("El sistema ya se está ejecutando")) &&
                 !segunda.salida().contains(QString::fromUtf8("comprobación")),
             qPrintable(segunda.salida()));
    QVERIFY(primera.enMarcha());
    primera.detener();
    soloLectura(inst.sistema(), false);
  }

  // A copy killed on a read-only "Sistema" keeps no other user's copy out.
  void copiaTerminadaNoImpide() {
    if (::geteuid() != 0) QSKIP("hace falta el superusuario para correr el programa como usuarios comunes");
    Instalacion inst;
    ProgramaReal primera;
    primeraEnSoloLectura(inst, primera);
    if (QTest::currentTestFailed()) return;
    primera.matar();
    ProgramaReal segunda;
    segunda.comoUsuario(kUsuarioB);
    QVERIFY(segunda.iniciar(inst.carpeta()));
    QVERIFY2(enVigilancia(segunda), qPrintable(segunda.salida()));
    segunda.detener();
    soloLectura(inst.sistema(), false);
  }

  void otroEquipo() {
    Instalacion inst;
    preparar(inst);
    const QByteArray cerrojo = "4242\nzevurivov\notro-equipo-de-planta\n";
    escribirArchivo(inst.sistema("zevurivov.lock"), cerrojo);
    const QString m = rechazado(inst);
    QVERIFY2(m.startsWith("Advertencia|") && m.contains(QString::fromUtf8("«otro-equipo-de-planta»")) &&
                 m.contains("borre ese archivo"),
             qPrintable(m));
    QCOMPARE(leerArchivo(inst.sistema("zevurivov.lock")), cerrojo);  // another machine's: left alone
    QFile::remove(inst.sistema("zevurivov.lock"));
    arrancaDespues(inst);
  }

  void ilegible() {
    Instalacion inst;
    preparar(inst);
    escribirArchivo(inst.sistema("zevurivov.lock"), "\x01\x02 basura");
    const QString m = rechazado(inst);
    QVERIFY2(m.startsWith("Advertencia|") && m.contains("No se puede leer el archivo de bloqueo") &&
                 m.contains("borre ese archivo"),
             qPrintable(m));
    QCOMPARE(leerArchivo(inst.sistema("zevurivov.lock")), QByteArray("\x01\x02 basura"));
  }

  // A copy of this machine that ended without removing its lock, in a folder nothing can be
  // deleted from: it keeps nobody out, and its file is left as it is.
  void abandonadoEnCarpetaSoloLectura() {
    Instalacion inst;
    primeraEjecucion(inst);
    if (QTest::currentTestFailed()) return;
    const QByteArray cerrojo = QByteArray::number(pidTerminado()) + "\nzevurivov\n" +
                               QSysInfo::machineHostName().toUtf8() + "\n";
    escribirArchivo(inst.sistema("zevurivov.lock"), cerrojo);
    {
      CarpetaSoloLectura soloLectura(inst.sistema());
      if (!soloLectura.ok()) QSKIP("no se pudo proteger la carpeta contra escritura en este sistema");
      ProgramaReal programa;
      QVERIFY(programa.iniciar(inst.carpeta()));
      QVERIFY2(enVigilancia(programa), qPrintable(programa.salida()));
      programa.detener();
    }
    QCOMPARE(leerArchivo(inst.sistema("zevurivov.lock")), cerrojo);
    arrancaDespues(inst);  // writable again: the ended copy's lock is taken over
  }
};

QTEST_MAIN(TestE2eInstancia)
#include "test_e2e_instancia.moc"
