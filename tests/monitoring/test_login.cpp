#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "monitoring/login.h"
#include "monitoring/ventanaprincipal.h"
#include "monitoring/ventanausuarios.h"
#include "platform/contrasena.h"
#include "platform/profile.h"
#include "support/instalacion.h"

using namespace prueba;

namespace {

// Rows beyond the tool's: a user without a password, a repeated login and a number outside
// the users table (as if added after start-up by hand).
void agregarUsuario(Instalacion& inst, const QVariant& numero, const QString& login, const QVariant& hash,
                    const QString& nombre) {
  plat::db::Error e;
  auto base = plat::db::Database::abrir(inst.sistema("Usuarios.dat"), inst.servicios.claveBD, &e);
  QVERIFY2(base, qPrintable(e.mensaje));
  // As if changed by hand in another tool, past the table's own checks.
  QVERIFY2(base->ejecutar("PRAGMA ignore_check_constraints = ON", {}, &e), qPrintable(e.mensaje));
  QVERIFY2(base->agregar("Tabla1", {{0, numero}, {1, login}, {2, hash}, {3, nombre}}, &e), qPrintable(e.mensaje));
}

struct Programa {
  Instalacion inst;
  mon::EstadoPrograma e;

  Programa() {
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios({{"admin", "Clave", "Administrador"}, {"Ana", "Secreta", "Ana Rojas"}, {"o'brien", "x", "O'Brien"}});
    agregarUsuario(inst, 3, "sinclave", QVariant(), "Sin Clave");
    agregarUsuario(inst, 4, "doble", plat::hashContrasena("primera"), "Primera");
    agregarUsuario(inst, 5, "DOBLE", plat::hashContrasena("segunda"), "Segunda");
    if (!mon::LeerConfiguracion(e, inst.servicios)) qFatal("configuración de prueba no cargó");
    // Added after start-up, each with password "z": user numbers that are not the row's position.
    const QString z = plat::hashContrasena("z");
    agregarUsuario(inst, 15, "lejano", z, "Lejano");
    agregarUsuario(inst, QVariant(), "nulo", z, "Nulo");
    agregarUsuario(inst, "abc", "texto", z, "Texto");
    agregarUsuario(inst, -1, "negativo", z, "Negativo");
    agregarUsuario(inst, 1.5, "decimal", z, "Decimal");
    agregarUsuario(inst, 2, "ajeno", z, "Ajeno");  // another user's number
    // A cost raised far above what the users tool writes: checking it would take minutes.
    agregarUsuario(inst, 13, "costoso", QString(z).replace(",t=2,", ",t=4294967295,"), "Costoso");
  }
  // The administrator logged in, no box shown yet.
  void comoAdministrador() {
    e.IndiceUsuario = "0";
    QVERIFY(plat::EscribirIni(e.ArchivoConfiguracion, "Configuracion", "IndiceUsuario", "0"));
    inst.prompter.mostrados.clear();
  }
  QString claveIndice() const { return plat::LeerIni(e.ArchivoConfiguracion, "Configuracion", "IndiceUsuario"); }
};

}  // namespace

class TestLogin : public QObject {
  Q_OBJECT
  std::unique_ptr<Programa> p_;  // hashing is slow on purpose: one users file for the table

private slots:
  void initTestCase() { p_ = std::make_unique<Programa>(); }

  void login_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("mensaje");  // "" = accepted
    QTest::addColumn<QString>("indice");   // IndiceUsuario afterwards, key and state
    QTest::newRow("login desconocido") << "nadie" << "Clave" << "Login no existe" << "0";
    QTest::newRow("password incorrecta") << "admin" << "clave1" << "Password incorrecta" << "0";
    QTest::newRow("password distingue mayusculas") << "admin" << "clave" << "Password incorrecta" << "0";
    QTest::newRow("login en otras letras y blancos") << "  ANA " << " Secreta " << "" << "1";
    QTest::newRow("login con apostrofe") << "O'Brien" << "x" << "" << "2";
    QTest::newRow("apostrofe ausente") << "x' OR '1'='1" << "x" << "Login no existe" << "0";
    QTest::newRow("clave vacia nunca coincide con vacia") << "sinclave" << "" << "Password incorrecta" << "0";
    QTest::newRow("clave vacia nunca coincide") << "sinclave" << "x" << "Password incorrecta" << "0";
    QTest::newRow("login repetido: el primero") << "doble" << "primera" << "" << "4";
    QTest::newRow("login repetido: no el segundo") << "doble" << "segunda" << "Password incorrecta" << "0";
  }
  void login() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, mensaje);
    QFETCH(QString, indice);
    Programa& p = *p_;
    p.comoAdministrador();
    int cambios = 0;
    QString nombreAlCambiar;

    const auto r = mon::IntentarLogin(p.e, p.inst.servicios, login, password, [&] {
      ++cambios;
      nombreAlCambiar = p.e.nombreOperador();
      QCOMPARE(p.claveIndice(), QString("0"));  // the status bar first, then the key
    });
    if (mensaje.isEmpty()) {
      QCOMPARE(r, mon::ResultadoLogin::Aceptado);
      QVERIFY(p.inst.prompter.mostrados.isEmpty());
      QCOMPARE(cambios, 1);
      QCOMPARE(nombreAlCambiar, p.e.nombreOperador());
    } else {
      QCOMPARE(p.inst.prompter.mostrados.size(), 1);
      QCOMPARE(p.inst.prompter.mostrados[0].texto, mensaje);
      QCOMPARE(p.inst.prompter.mostrados[0].estilo, int(plat::Critico));
      QCOMPARE(p.inst.prompter.mostrados[0].titulo, QString("Error ingreso de datos"));
      QCOMPARE(cambios, 0);
    }
    QCOMPARE(p.e.IndiceUsuario, indice);
    QCOMPARE(p.claveIndice(), indice);
    QVERIFY(!p.e.MensajeActivo);
  }

  void nombresDeLosUsuariosAceptados() {
    Programa& p = *p_;
    mon::IntentarLogin(p.e, p.inst.servicios, "ana", "Secreta");
    QCOMPARE(p.e.nombreOperador(), QString("Ana Rojas"));
    // A user whose number is damaged does not log in: the last user stays.
    QCOMPARE(mon::IntentarLogin(p.e, p.inst.servicios, "lejano", "z"), mon::ResultadoLogin::NumeroDanado);
    QCOMPARE(p.e.IndiceUsuario, QString("1"));
    QCOMPARE(p.e.nombreOperador(), QString("Ana Rojas"));
  }

  // The right password, but a number that would name nobody or someone else: refused with a
  // message, and nothing written.
  void numeroDanado_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("numero");  // as the message shows it
    QTest::newRow("fuera de la tabla") << "lejano" << "15";
    QTest::newRow("nulo") << "nulo" << QString::fromUtf8("vacío");
    QTest::newRow("texto") << "texto" << "abc";
    QTest::newRow("negativo") << "negativo" << "-1";
    QTest::newRow("decimal") << "decimal" << "1.5";
    QTest::newRow("de otro usuario") << "ajeno" << "2";
  }
  void numeroDanado() {
    QFETCH(QString, login);
    QFETCH(QString, numero);
    Programa& p = *p_;
    p.comoAdministrador();
    const auto r = mon::IntentarLogin(p.e, p.inst.servicios, login, "z", [] { QFAIL("no user change"); });
    QCOMPARE(r, mon::ResultadoLogin::NumeroDanado);
    QCOMPARE(p.inst.prompter.mostrados.size(), 1);
    QCOMPARE(p.inst.prompter.mostrados[0].titulo, QString("Error de sistema"));
    QCOMPARE(p.inst.prompter.mostrados[0].estilo, int(plat::Critico));
    const QString texto = p.inst.prompter.mostrados[0].texto;
    QVERIFY2(texto.contains(QString::fromUtf8("«%1»").arg(login)) && texto.contains(QString::fromUtf8("«%1»").arg(numero)) &&
                 texto.contains("Usuarios.dat"),
             qPrintable(texto));
    QCOMPARE(p.e.IndiceUsuario, QString("0"));
    QCOMPARE(p.claveIndice(), QString("0"));
    QCOMPARE(p.e.nombreOperador(), QString("Administrador"));
  }

  // A stored hash with a raised cost is never computed: the login answers at once (unchecked
  // it would hold the program for minutes).
  void costeElevadoNoSeCalcula() {
    Programa& p = *p_;
    p.inst.prompter.mostrados.clear();
    QElapsedTimer reloj;
    reloj.start();
    QCOMPARE(mon::IntentarLogin(p.e, p.inst.servicios, "costoso", "z"), mon::ResultadoLogin::PasswordIncorrecta);
    QVERIFY2(reloj.elapsed() < 20000, qPrintable(QString::number(reloj.elapsed())));
    QCOMPARE(p.inst.prompter.mostrados.value(0).texto, QString("Password incorrecta"));
  }

  // The users tool and the login drop the blanks around a password alike.
  void blancosComoLaHerramienta() {
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    QProcess herramienta;
    herramienta.start(QStringLiteral(ZEV_BINARY_DIR "/zevurivov-usuarios"),
                      {inst.sistema("Usuarios.dat"), "add", "0", "jperez", QString::fromUtf8("Juan Pérez")});
    QVERIFY(herramienta.waitForStarted(10000));
    herramienta.write("  clave con blancos \t\r\n");
    herramienta.closeWriteChannel();
    QVERIFY(herramienta.waitForFinished(60000));
    const QString error = QString::fromUtf8(herramienta.readAllStandardError());
    QVERIFY2(herramienta.exitStatus() == QProcess::NormalExit && herramienta.exitCode() == 0, qPrintable(error));
    QVERIFY2(error.contains("blancos"), qPrintable(error));  // the user is told

    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    for (const char* typed : {"clave con blancos", "  clave con blancos  "})
      QCOMPARE(mon::IntentarLogin(e, inst.servicios, "jperez", typed), mon::ResultadoLogin::Aceptado);
    QCOMPARE(mon::IntentarLogin(e, inst.servicios, "jperez", "clave  con blancos"), mon::ResultadoLogin::PasswordIncorrecta);
    QCOMPARE(e.nombreOperador(), QString::fromUtf8("Juan Pérez"));
  }

  // The users tool says what is wrong, naming the field and its limit; a 0-byte file (which the
  // program makes anew) is made anew; a login that would make the listing ambiguous is refused.
  void herramientaNombraLaFalta_data() {
    QTest::addColumn<bool>("vacio");  // Usuarios.dat left as a 0-byte file first
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<int>("salida");
    QTest::addColumn<QString>("error");
    QTest::newRow("archivo de 0 bytes") << true << "jperez" << "Juan" << 0 << "estaba vacío (0 bytes): se crea de nuevo";
    QTest::newRow("login de 300") << false << QString(300, 'a') << "Juan" << 1 << "el login tiene 300 caracteres; el máximo es 50";
    QTest::newRow("nombre de 300") << false << "jperez" << QString(300, 'n') << 1
                                   << "el nombre tiene 300 caracteres; el máximo es 50";
    QTest::newRow("login con tabulador") << false << "j\tperez" << "Juan" << 1 << "el login no puede tener tabuladores";
    QTest::newRow("nombre con escape") << false << "jperez" << "Juan\x1b[2J" << 1 << "el nombre no puede tener tabuladores";
    QTest::newRow("login de 50") << false << QString(50, 'a') << "Juan" << 0 << "";
  }
  void herramientaNombraLaFalta() {
    QFETCH(bool, vacio);
    QFETCH(QString, login);
    QFETCH(QString, nombre);
    QFETCH(int, salida);
    QFETCH(QString, error);
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    const QString archivo = inst.sistema("Usuarios.dat");
    QFile::remove(archivo);
    if (vacio) QVERIFY(QFile(archivo).open(QIODevice::WriteOnly));
    auto correr = [&](const QStringList& args) {
      QProcess herramienta;
      herramienta.start(QStringLiteral(ZEV_BINARY_DIR "/zevurivov-usuarios"), QStringList{archivo} + args);
      herramienta.waitForStarted(10000);
      herramienta.write("clave\n");
      herramienta.closeWriteChannel();
      herramienta.waitForFinished(60000);
      return std::make_tuple(herramienta.exitCode(), QString::fromUtf8(herramienta.readAllStandardOutput()),
                             QString::fromUtf8(herramienta.readAllStandardError()));
    };
    if (vacio) {
      const auto [codigo, salidaLista, errorLista] = correr({"list"});
      QCOMPARE(codigo, 0);
      QVERIFY2(errorLista.contains("vacío (0 bytes): no tiene usuarios"), qPrintable(errorLista));
    }
    const auto [codigo, texto, err] = correr({"add", "0", login, nombre});
    QVERIFY2(error.isEmpty() ? err.isEmpty() : err.contains(error), qPrintable(err));
    QCOMPARE(codigo, salida);
    if (salida != 0) {
      QVERIFY(!QFileInfo::exists(archivo));  // refused before anything was made
      return;
    }
    const auto [codigoLista, lista, errorLista] = correr({"list"});
    QCOMPARE(codigoLista, 0);
    QCOMPARE(lista, QString("0\t%1\t%2\n").arg(login, nombre));
  }

  void formularioYBarraDeEstado() {
    Programa& p = *p_;
    QVERIFY(plat::EscribirIni(p.e.ArchivoConfiguracion, "Configuracion", "IndiceUsuario", "0"));
    SonidoContado sonido;
    mon::VentanaPrincipal principal(p.e, p.inst.servicios, sonido);
    principal.CargarProcesos();
    auto* barra = principal.findChild<QLabel*>("StatusUsuario");
    QCOMPARE(barra->text(), QString("Administrador"));

    bool abiertoAlCambiar = false;
    QPointer<mon::VentanaUsuarios> w = new mon::VentanaUsuarios(p.e, p.inst.servicios, [&] {
      principal.mostrarUsuario();
      abiertoAlCambiar = w && w->isVisible();
    });
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->windowTitle(), QString("Cambio de Usuario del sistema"));
    QCOMPARE(w->txtPassword()->echoMode(), QLineEdit::Password);

    // Wrong password: the login stays, the password goes and takes the focus.
    QTest::keyClicks(w->txtLogin(), "ana");
    QTest::keyClicks(w->txtPassword(), "mala");
    QTest::mouseClick(w->cmdAceptar(), Qt::LeftButton);
    QCOMPARE(w->txtLogin()->text(), QString("ana"));
    QCOMPARE(w->txtPassword()->text(), QString());
    QTRY_VERIFY(w->txtPassword()->hasFocus());

    // Unknown login: both are emptied, the login takes the focus.
    w->txtLogin()->setText("nadie");
    w->txtPassword()->setText("x");
    QTest::mouseClick(w->cmdAceptar(), Qt::LeftButton);
    QCOMPARE(w->txtLogin()->text(), QString());
    QCOMPARE(w->txtPassword()->text(), QString());
    QTRY_VERIFY(w->txtLogin()->hasFocus());
    QVERIFY(w->isVisible());

    w->txtLogin()->setText("ANA");
    w->txtPassword()->setText("Secreta");
    QTest::mouseClick(w->cmdAceptar(), Qt::LeftButton);
    QVERIFY(abiertoAlCambiar);
    QCOMPARE(barra->text(), QString("Ana Rojas"));
    QCOMPARE(p.claveIndice(), QString("1"));
    QTRY_VERIFY(w.isNull());

    // "Cancelar" changes nothing.
    QPointer<mon::VentanaUsuarios> otra = new mon::VentanaUsuarios(p.e, p.inst.servicios, [] { QFAIL("no login"); });
    otra->show();
    otra->txtLogin()->setText("admin");
    otra->txtPassword()->setText("Clave");
    otra->cmdCancelar()->click();
    QTRY_VERIFY(otra.isNull());
    QCOMPARE(p.e.IndiceUsuario, QString("1"));
  }

  // The stored number selects no user row: the program starts and runs without a name.
  void numeroInvalidoAlIniciar_data() {
    QTest::addColumn<QString>("indice");
    QTest::newRow("fuera de la tabla") << "15";
    QTest::newRow("fila no cargada") << "10";
    QTest::newRow("negativo") << "-1";
    QTest::newRow("no numerico") << "abc";
    QTest::newRow("vacio") << "";
  }
  void numeroInvalidoAlIniciar() {
    QFETCH(QString, indice);
    Programa& p = *p_;
    QVERIFY(plat::EscribirIni(p.e.ArchivoConfiguracion, "Configuracion", "IndiceUsuario", indice));
    SonidoContado sonido;
    mon::VentanaPrincipal principal(p.e, p.inst.servicios, sonido);
    principal.CargarProcesos();
    QCOMPARE(principal.findChild<QLabel*>("StatusUsuario")->text(), QString());
    QCOMPARE(p.e.nombreOperador(), QString());
  }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
