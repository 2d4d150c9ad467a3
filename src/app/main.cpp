// zevurivov: the cooling-tunnel temperature monitor.
#include <QApplication>
#include <QCryptographicHash>
#include <csignal>
#include <cstdio>
#include <QDir>
#include <memory>

#include "monitoring/basesdatos.h"
#include "monitoring/comunicacion.h"
#include "monitoring/configuracion.h"
#include "monitoring/escritor.h"
#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "monitoring/ventanainicio.h"
#include "monitoring/ventanaprincipal.h"
#include "guion.h"
#include "ventanas.h"
#include "platform/clock.h"
#include "platform/espanol.h"
#include "platform/formularios.h"
#include "platform/instanciaunica.h"
#include "platform/pantalla.h"
#include "platform/office/trabajohojacalculo.h"
#include "processes/ventanaprocesos.h"
#include "platform/programfolder.h"
#include "platform/prompter.h"
#include "platform/sonido.h"

int main(int argc, char** argv) {
  // Local-time conversions read the zone once instead of checking /etc/localtime on every call.
  if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
  QApplication app(argc, argv);
  // A peer that goes away (the office, a PLC) must give a failed call, never end the program.
  std::signal(SIGPIPE, SIG_IGN);
  app.setApplicationName(QStringLiteral("zevurivov"));
  app.setQuitOnLastWindowClosed(false);
  plat::fijarFuentePrograma();
  // Qt's own dialogs (print, file, standard buttons) in Spanish like the rest of the program.
  if (!plat::cargarTraduccionQt(app))
    std::fprintf(stderr, "zevurivov: falta el catálogo español de Qt (qt6-translations-l10n)\n");

  // ZEVURIVOV_DESATENDIDO=1: nobody at the screen (end-to-end tests); boxes go to standard error.
  plat::QtPrompter prompterPantalla;
  // ZEVURIVOV_PAUSA_MENSAJES=ms: each box stays that long before its answer, events running.
  plat::PrompterDesatendido prompterDesatendido(
      qEnvironmentVariable("ZEVURIVOV_RESPUESTAS").split(QLatin1Char('\n'), Qt::SkipEmptyParts),
      qEnvironmentVariableIntValue("ZEVURIVOV_PAUSA_MENSAJES"));
  const bool desatendido = qEnvironmentVariableIntValue("ZEVURIVOV_DESATENDIDO") == 1;
  plat::Prompter& prompter = desatendido ? static_cast<plat::Prompter&>(prompterDesatendido) : prompterPantalla;
  plat::SystemClock reloj;
  plat::QtSonido sonido;
  mon::Servicios s;
  s.carpeta = plat::carpetaPrograma();
  s.claveBD = mon::leerClaveBD(s.ruta(QStringLiteral("Sistema")));
  s.prompter = &prompter;
  s.reloj = &reloj;
  s.salir = [] { QApplication::exit(1); };

  // One copy per installation: a second one must not repair files the first one uses nor put a
  // second master on the PLC network.
  const QString sistema = s.ruta(QStringLiteral("Sistema"));
  const QString huellaInstalacion =
      QString::fromLatin1(QCryptographicHash::hash(s.carpeta.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
  // A full disk or a read-only folder must not keep the watch from starting: this machine's hold
  // then suffices.
  plat::InstanciaUnica instancia(s.carpeta,
                                 (QDir(sistema).exists() ? sistema : s.carpeta) + QStringLiteral("/zevurivov.lock"));
  if (!instancia.tomar()) {
    const plat::AvisoInstancia aviso = instancia.aviso();
    prompter.mensaje(aviso.texto, aviso.estilo, aviso.titulo);
    return 1;
  }

  mon::VentanaInicio inicio;
  inicio.show();
  app.processEvents();

  mon::EstadoPrograma e;
  if (!mon::LeerConfiguracion(e, s)) return 1;
  mon::EscritorRegistros escritor(s.claveBD);
  s.escritor = &escritor;

  mon::Comunicacion com(e, s);
  if (!com.leerAdaptadores()) return 1;
  com.CrearModbus();
  com.ConfigurarModBus();
  com.mostrarIcono();

  // The report's office, started when the query form opens; one private profile per installation,
  // so two installations on one machine never share an office.
  plat::OpcionesOficina opcionesOficina;
  opcionesOficina.carpetaPerfil = QDir::temp().filePath(QStringLiteral("zevurivov-oficina-") + huellaInstalacion);
  plat::ServicioHojaCalculo oficina(opcionesOficina);
  plat::Formularios formularios;
  std::unique_ptr<mon::VentanaPrincipal> principal;
  registrarVentanas(formularios, e, s, oficina, [&] { return principal.get(); });
  auto abrirPrincipal = [&] {
    if (!principal) {
      principal = std::make_unique<mon::VentanaPrincipal>(e, s, sonido);
      if (desatendido) {  // nobody sees the screen: its storage notice and alarms go to standard error
        QObject::connect(principal.get(), &mon::VentanaPrincipal::avisoCambiado, [](const QString& texto) {
          std::fprintf(stderr, "AVISO|%s\n", qUtf8Printable(texto));
          std::fflush(stderr);
        });
        QObject::connect(principal.get(), &mon::VentanaPrincipal::alarmaMostrada, [](const QString& texto) {
          std::fprintf(stderr, "ALARMA|%s\n", qUtf8Printable(texto));
          std::fflush(stderr);
        });
      }
      principal->alCerrar = [] { QApplication::exit(0); };
      principal->crearVentanaProcesos = [&] {
        auto* v = new proc::VentanaProcesos(e, s, formularios);
        v->activarMuestreo = [&](int t, bool activo) { principal->activarMuestreo(t, activo); };
        return v;
      };
      principal->abrirLimites = [&] { formularios.mostrar(QStringLiteral("frmAlarmas")); };
      principal->abrirHistorialAlarmas = [&] { formularios.mostrar(QStringLiteral("frmHistorialAlarmas")); };
      principal->abrirUsuarios = [&] { formularios.mostrar(QStringLiteral("frmUsuarios")); };
      principal->cargar();
      principal->showMaximized();
    }
    inicio.close();
  };
  s.detenerTemporizadores = [&] {
    com.Timer1.stop();
    if (principal) principal->detenerTemporizadores();
  };
  // ZEVURIVOV_GUION: operator actions to run once the main window is open (tests, screenshots).
  std::unique_ptr<Guion> guion;
  const QString archivoGuion = qEnvironmentVariable("ZEVURIVOV_GUION");
  auto abrirPrincipalYGuion = [&] {
    abrirPrincipal();
    if (!archivoGuion.isEmpty() && !guion) {
      guion = std::make_unique<Guion>(Guion::leer(archivoGuion), formularios, [&](int k) { principal->menuTunel(k); });
      guion->comenzar();
    }
  };
  QObject::connect(&com, &mon::Comunicacion::primerasLecturas, [&] {
    abrirPrincipalYGuion();
    if (!principal->tmrAlarmas().isActive()) principal->tmrAlarmas().start();
  });
  // The alarm scan runs from the moment the main window opens, first readings or not: a module
  // that never answered is exactly what its communication alarm is for.
  QObject::connect(&com, &mon::Comunicacion::tiempoAgotado, [&] { abrirPrincipalYGuion(); });
  QObject::connect(&com, &mon::Comunicacion::salirPedido, [] { QApplication::exit(0); });

  const int codigo = app.exec();
  // Whatever ended the loop (the toolbar, the icon's menu, a script, a vanished file): the scan
  // and the samples stop before the boxes below, so no alarm is raised that could not be logged.
  s.detenerTemporizadores();
  s.terminando = true;
  formularios.cerrarTodos();
  // Rows still waiting get a last chance; whatever a file would not take is told, never dropped
  // in silence.
  const QString perdidas = mon::InformarRezago(escritor.terminar(5000));
  if (!perdidas.isEmpty() && principal)
    prompter.mensaje(perdidas, plat::Critico, QStringLiteral("Error al guardar datos"));
  principal.reset();
  // Last of all, after every write: the next start may trust the files with the quick check.
  if (codigo == 0) mon::MarcarCierreNormal(s);
  return codigo;
}
