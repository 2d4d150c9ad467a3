// The real program meets a lock file it cannot prove alive: it says which file and what to do,
// leaves the file as it is, and starts once the operator has done it.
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

private slots:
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

  // A copy that ended without removing its lock, in a folder nothing can be deleted from.
  void abandonadoEnCarpetaSoloLectura() {
    Instalacion inst;
    preparar(inst);
    const QByteArray cerrojo = QByteArray::number(pidTerminado()) + "\nzevurivov\n" +
                               QSysInfo::machineHostName().toUtf8() + "\n";
    escribirArchivo(inst.sistema("zevurivov.lock"), cerrojo);
    {
      CarpetaSoloLectura soloLectura(inst.sistema());
      if (!soloLectura.ok()) QSKIP("no se pudo proteger la carpeta contra escritura en este sistema");
      const QString m = rechazado(inst);
      QVERIFY2(m.startsWith("Advertencia|") && m.contains("no se puede borrar") && m.contains(inst.sistema()) &&
                   m.contains("permiso de escritura"),
               qPrintable(m));
      QVERIFY(!m.contains(QString::fromUtf8("ya se está ejecutando")));
    }
    QCOMPARE(leerArchivo(inst.sistema("zevurivov.lock")), cerrojo);
    arrancaDespues(inst);  // writable again: the ended copy's lock is taken over
  }
};

QTEST_MAIN(TestE2eInstancia)
#include "test_e2e_instancia.moc"
