/*
 * Runs the main window: a toolbar whose tunnel menu starts with one hidden entry per possible
 * tunnel, a status bar with the user and a storage notice, and the timers that scan alarms and
 * record history. Call cargar after construction: it reveals the menu entries, builds one minute
 * timer per tunnel, shows the user and the process window, and then starts the one-second alarm
 * scan and the delayed first sample. Each tunnel's timer counts minutes in the shared state and
 * writes a history row once its sampling time is reached. The writer's fault, recovery and discard
 * signals fill two maps, and the status-bar notice is rebuilt from them. The alarm scan opens a
 * single VentanaAlarma, which is reused until it is accepted.
 */
#include "monitoring/ventanaprincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <cstdio>

#include "monitoring/avisosalmacenamiento.h"
#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"
#include "monitoring/historia.h"
#include "monitoring/ventanaalarma.h"
#include "platform/conversions.h"
#include "platform/profile.h"

namespace mon {

namespace {

// Toolbar icons of our own, drawn so nothing outside the program is needed.
QIcon icono(int cual) {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(Qt::black, 1.5));
  // Any value of cual other than 0 to 3 gets the exit door.
  switch (cual) {
    case 0:  // processes: a tunnel with a pallet
      g.setBrush(QColor(70, 130, 180));
      g.drawRoundedRect(3, 8, 26, 20, 4, 4);
      g.setBrush(QColor(222, 184, 135));
      g.drawRect(10, 16, 12, 9);
      break;
    case 1:  // temperature limits: a thermometer
      g.setBrush(Qt::white);
      g.drawRoundedRect(13, 3, 6, 20, 3, 3);
      g.setBrush(QColor(220, 30, 30));
      g.drawEllipse(10, 20, 12, 10);
      g.drawRect(15, 10, 2, 12);
      break;
    case 2:  // alarm log: a bell
      g.setBrush(QColor(255, 204, 0));
      // Angles are in sixteenths of a degree, so 0 to 180*16 keeps the upper half of the 20×36
      // ellipse, and its flat edge at y 22 forms the bell's rim.
      g.drawChord(6, 4, 20, 36, 0, 180 * 16);
      g.drawEllipse(13, 24, 6, 6);
      break;
    case 3:  // users: a person
      g.setBrush(QColor(100, 149, 237));
      g.drawEllipse(11, 3, 10, 10);
      // The upper half of this ellipse runs from y 15 to 28 and forms the shoulders under the
      // head.
      g.drawChord(5, 15, 22, 26, 0, 180 * 16);
      break;
    default:  // exit: a door with an arrow
      g.setBrush(QColor(160, 82, 45));
      g.drawRect(6, 4, 14, 24);
      g.setPen(QPen(QColor(200, 0, 0), 3));
      g.drawLine(14, 16, 29, 16);
      g.drawLine(24, 11, 29, 16);
      g.drawLine(24, 21, 29, 16);
  }
  return QIcon(p);
}

}  // namespace

VentanaPrincipal::VentanaPrincipal(EstadoPrograma& e, Servicios& s, plat::Sonido& sonido, QWidget* padre)
    : QMainWindow(padre), e_(e), s_(s), sonido_(sonido) {
  setWindowTitle(QStringLiteral("Brenvok V1.0"));
  setWindowIcon(icono(0));
  mdi_ = new QMdiArea(this);
  mdi_->setBackground(palette().window());
  setCentralWidget(mdi_);

  auto* barra = addToolBar(QStringLiteral("Herramientas"));
  barra->setMovable(false);
  barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  barra->setObjectName(QStringLiteral("Toolbar"));

  auto* procesos = new QToolButton(barra);
  procesos->setText(QStringLiteral("Procesos"));
  procesos->setIcon(icono(0));
  procesos->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  procesos->setPopupMode(QToolButton::MenuButtonPopup);
  menu_ = new QMenu(procesos);
  // The actions are named BotonS1, BotonS2 and so on, each capturing its 1-based k. The data tag
  // "BotonS" is what menuTunel checks before switching tunnels.
  for (int k = 1; k <= kMaxTuneles; ++k) {
    QAction* a = menu_->addAction(QString());
    a->setObjectName(QStringLiteral("BotonS%1").arg(k));
    a->setData(QStringLiteral("BotonS"));
    a->setVisible(false);
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this, k] { menuTunel(k); });
  }
  procesos->setMenu(menu_);
  // With MenuButtonPopup, a click on the button itself reopens the current tunnel's window, and
  // the arrow opens the menu.
  connect(procesos, &QToolButton::clicked, this, &VentanaPrincipal::botonProcesos);
  barra->addWidget(procesos);
  barra->addSeparator();
  barra->addAction(icono(1), QStringLiteral("Alarmas Temp."), this, &VentanaPrincipal::botonLimites);
  barra->addSeparator();
  barra->addAction(icono(2), QStringLiteral("Alarmas"), this, &VentanaPrincipal::botonHistorial);
  barra->addSeparator();
  barra->addAction(icono(3), QStringLiteral("Usuarios"), this, &VentanaPrincipal::botonUsuarios);
  barra->addSeparator();
  barra->addAction(icono(4), QStringLiteral("Salir"), this, &VentanaPrincipal::botonSalir);

  statusBar()->addWidget(new QLabel(QStringLiteral("Usuario")));
  usuario_ = new QLabel(QStringLiteral("Op1"));
  usuario_->setObjectName(QStringLiteral("StatusUsuario"));
  statusBar()->addWidget(usuario_, 1);
  aviso_ = new plat::RotuloPartes;
  aviso_->setObjectName(QStringLiteral("StatusAlmacenamiento"));
  aviso_->setColores(Qt::white, QColor(192, 0, 0));
  QFont negrita = aviso_->font();
  negrita.setBold(true);
  aviso_->setFont(negrita);
  // The notice stays hidden until mostrarAviso has at least one fault to show.
  aviso_->hide();
  statusBar()->addPermanentWidget(aviso_);
  // Without a writer the notice never appears, because only these signals fill fallas_.
  if (s_.escritor) {
    connect(s_.escritor, &EscritorRegistros::falla, this, &VentanaPrincipal::fallaEscritura);
    connect(s_.escritor, &EscritorRegistros::normal, this, &VentanaPrincipal::escrituraNormal);
    connect(s_.escritor, &EscritorRegistros::descarte, this, &VentanaPrincipal::descarteEscritura);
    connect(s_.escritor, &EscritorRegistros::eliminado, this,
            [this](const QString& nombre) { informarArchivoEliminado(s_, nombre); });
  }

  tmrAlarmas_.setInterval(1000);
  connect(&tmrAlarmas_, &QTimer::timeout, this, &VentanaPrincipal::tickAlarmas);
  // tickRetardo stops this timer, so it fires once per start: one sample of every tunnel 30 s
  // after loading.
  tmrRetardo_.setInterval(30000);
  connect(&tmrRetardo_, &QTimer::timeout, this, &VentanaPrincipal::tickRetardo);
}

VentanaPrincipal::~VentanaPrincipal() {
  detenerTemporizadores();
  // alarma_ is a QPointer and reads as null once the window is gone, in which case the delete does
  // nothing.
  delete alarma_;
}

void VentanaPrincipal::cargar() {
  // The menu and the running flags are loaded before the process window is built, and the timers
  // start last so no tick finds them missing.
  CargarProcesos();
  e_.TunelActual = 1;
  MostrarFormulario();
  tmrRetardo_.start();
  tmrAlarmas_.start();
}

void VentanaPrincipal::CargarProcesos() {
  // Both bounds are needed because the menu only holds kMaxTuneles entries; tunnel index t maps to
  // the action at index t.
  for (int t = 0; t < e_.TotalProcesos && t < kMaxTuneles; ++t) {
    if (!e_.TieneProceso[t]) continue;
    QAction* a = entradaTunel(t + 1);
    a->setText(e_.Sectores[t]);
    a->setVisible(true);
    a->setEnabled(true);
  }
  // Clearing destroys the previous timers, so a second call rebuilds them from the configuration.
  tmrProcesos_.clear();
  for (int t = 0; t < e_.TotalProcesos; ++t) {
    const QString sec = QStringLiteral("Sector%1").arg(t + 1);
    const QString corriendo = plat::LeerIni(e_.ArchivoConfiguracion, sec, QStringLiteral("ProcesoCorriendo"));
    const auto flag = plat::conv::booleano(corriendo);
    // An empty value gives no flag and no message; any other unreadable value is reported and
    // taken as false.
    if (!flag && !corriendo.isEmpty())
      std::fprintf(stderr, "zevurivov: ProcesoCorriendo de [%s] no es válido: %s\n", qUtf8Printable(sec), qUtf8Printable(corriendo));
    // A tunnel without processes has no history file, so it never runs one.
    e_.ProcesoCorriendo[t] = flag.value_or(false) && e_.TieneProceso[t];
    const auto minutos = plat::conv::byte(plat::LeerIni(e_.ArchivoConfiguracion, sec, QStringLiteral("TiempoMuestras")));
    // Sampling defaults to 5 minutes when the value is missing or unreadable; a parsed 0 becomes 1
    // and 200 becomes 120.
    e_.TiempoMuestras[t] = std::clamp(minutos.value_or(5), 1, 120);

    auto timer = std::make_unique<QTimer>();
    // The timer ticks once a minute and only runs while the tunnel is running, as activarMuestreo
    // decides.
    timer->setInterval(60000);
    connect(timer.get(), &QTimer::timeout, this, [this, t] { tickProceso(t); });
    tmrProcesos_.push_back(std::move(timer));
    activarMuestreo(t, e_.ProcesoCorriendo[t]);
  }
  e_.IndiceUsuario = plat::LeerIni(e_.ArchivoConfiguracion, QStringLiteral("Configuracion"), QStringLiteral("IndiceUsuario"));
  mostrarUsuario();
}

VentanaAlarma* VentanaPrincipal::ventanaAlarma() const { return alarma_.data(); }

void VentanaPrincipal::mostrarUsuario() { usuario_->setText(e_.nombreOperador()); }

// k is 1-based. QList::value returns null when out of range, so k of 0 or above kMaxTuneles gives
// nullptr.
QAction* VentanaPrincipal::entradaTunel(int k) const { return menu_->actions().value(k - 1); }

// procesos_ is a QPointer and becomes null once the sub-window, deleted on close, is gone.
QWidget* VentanaPrincipal::ventanaProcesos() const { return procesos_ ? procesos_->widget() : nullptr; }

void VentanaPrincipal::MostrarFormulario() {
  // The old window is removed first, so the area holds only one process sub-window at a time.
  if (procesos_) {
    procesos_->close();
    delete procesos_;
  }
  QWidget* w = crearVentanaProcesos ? crearVentanaProcesos() : nullptr;
  // If the factory is unset or returns null, an empty placeholder is shown, titled with the
  // current tunnel's sector when that index is valid.
  if (!w) {
    w = new QWidget;
    const int t = e_.TunelActual - 1;
    if (t >= 0 && t < e_.TotalProcesos) w->setWindowTitle(e_.Sectores[t]);
  }
  // Both the widget and its sub-window delete themselves when the user closes them, which clears
  // procesos_.
  w->setAttribute(Qt::WA_DeleteOnClose);
  procesos_ = mdi_->addSubWindow(w, Qt::FramelessWindowHint);
  procesos_->setAttribute(Qt::WA_DeleteOnClose);
  procesos_->showMaximized();
}

void VentanaPrincipal::GuardarDatos(int t) {
  // Indices out of range and tunnels that are not running are skipped silently.
  if (t < 0 || t >= e_.TotalProcesos || !e_.ProcesoCorriendo[t]) return;
  EscribirFilaHistoria(e_, s_, t);
}

void VentanaPrincipal::GuardarDatosTodos() {
  // The loop stops early once shutdown is under way.
  for (int t = 0; t < e_.TotalProcesos && !s_.terminando; ++t) GuardarDatos(t);
}

void VentanaPrincipal::tickProceso(int t) {
  if (t < 0 || t >= e_.TotalProcesos) return;
  // The minute count is capped so it cannot overflow. With TiempoMuestras 5, ticks bring it to 1
  // through 5, and the fifth writes a row and resets it to 0, giving one row every 5 minutes.
  e_.MinutosMuestra[t] = std::min(e_.MinutosMuestra[t] + 1, 32767);
  if (e_.MinutosMuestra[t] >= e_.TiempoMuestras[t]) {
    GuardarDatos(t);
    e_.MinutosMuestra[t] = 0;
  }
}

void VentanaPrincipal::tickRetardo() {
  tmrRetardo_.stop();
  GuardarDatosTodos();
}

void VentanaPrincipal::activarMuestreo(int t, bool activo) {
  // Indices without a timer are ignored, so calls before CargarProcesos do nothing.
  if (t < 0 || static_cast<size_t>(t) >= tmrProcesos_.size()) return;
  if (activo) tmrProcesos_[t]->start();
  else tmrProcesos_[t]->stop();
}

bool VentanaPrincipal::muestreoActivo(int t) const {
  return t >= 0 && static_cast<size_t>(t) < tmrProcesos_.size() && tmrProcesos_[t]->isActive();
}

void VentanaPrincipal::tickAlarmas() {
  // The scan decides when these run. mostrar opens or refreshes the window, and registrar hands a
  // log row to the writer and always reports true.
  AccionesAlarma acciones;
  acciones.mostrar = [this](int t, int n, TipoAlarma tipo) { mostrarAlarma(t, n, tipo); };
  // Logged once per episode: the writer keeps the row until its file takes it.
  acciones.registrar = [this](int t, int n, TipoAlarma tipo) {
    // The description is the type's log text followed by the probe label; the equipment is the
    // sector's name.
    GuardarAlarmas(textoRegistroAlarma(tipo) + e_.EtiquetasSensor[t][n], e_.Sectores[t], e_.nombreOperador());
    return true;
  };
  EscanearAlarmas(e_, acciones);
}

void VentanaPrincipal::mostrarAlarma(int t, int n, TipoAlarma tipo) {
  // The window is built only when none is open, and the same one is reused for every alarm until
  // it is accepted.
  if (!alarma_) {
    alarma_ = new VentanaAlarma(this);
    alarma_->setObjectName(QStringLiteral("frmAlarmaActiva"));
    connect(alarma_, &VentanaAlarma::aceptada, this, &VentanaPrincipal::aceptarAlarma);
    // Resolved once per window: the sound repeats every 900 ms while it is open.
    QString archivo = s_.rutaSistema(QStringLiteral("alarma"));
    // The sound file "alarma" is tried first, then "alarma.wav"; the chosen path is captured for
    // this window's lifetime.
    if (!QFileInfo::exists(archivo)) archivo = s_.rutaSistema(QStringLiteral("alarma.wav"));
    connect(alarma_, &VentanaAlarma::sonar, this, [this, archivo] { sonido_.reproducir(archivo); });
  }
  alarma_->mostrarTextos(textoVentanaAlarma(tipo) + e_.Sectores[t], e_.EtiquetasSensor[t][n]);
  // A window manager may offer to minimise it anyway: it comes back at the next scan.
  if (alarma_->isMinimized()) alarma_->showNormal();
  // The signal's text joins the window's heading and the probe label with one space.
  emit alarmaMostrada(textoVentanaAlarma(tipo) + e_.Sectores[t] + QLatin1Char(' ') + e_.EtiquetasSensor[t][n]);
  alarma_->show();
  alarma_->raise();
  // A box the operator is answering stays above it, where it can be seen and answered.
  if (s_.prompter) s_.prompter->alFrente();
}

void VentanaPrincipal::GuardarAlarmas(const QString& descripcion, const QString& equipo, const QString& operador) {
  EscribirFilaAlarma(s_, s_.reloj->ahora(), descripcion, equipo, operador);
}

void VentanaPrincipal::fallaEscritura(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes) {
  // A box appears only when a file first enters fallas_; later failures only update its reason and
  // backlog in the notice. For example, two failures of the same file show one box and then a
  // changed count.
  const bool nueva = !fallas_.contains(nombre);
  fallas_[nombre] = {motivo, pendientes};
  mostrarAviso();
  // One box per episode; the status bar keeps the notice until the file takes its rows.
  if (nueva && s_.prompter)
    s_.prompter->aviso(cajaFallaEscritura(nombre, archivo, motivo, pendientes), QStringLiteral("Error al guardar datos"));
}

void VentanaPrincipal::descarteEscritura(const QString& nombre, const QString& archivo, int descartadas) {
  // value gives 0 for names never seen. Entries are never removed here, so the box appears at the
  // first discard of each file in a run.
  const bool primera = descartadas_.value(nombre) == 0;
  descartadas_[nombre] = descartadas;
  // The notice keeps the count in view.
  if (fallas_.contains(nombre)) mostrarAviso();
  if (primera && s_.prompter)
    s_.prompter->aviso(cajaDescarte(nombre, archivo, descartadas), QStringLiteral("Error al guardar datos"));
}

void VentanaPrincipal::escrituraNormal(const QString& nombre) {
  // The notice is rebuilt only if that file was actually in fault.
  if (fallas_.remove(nombre)) mostrarAviso();
}

void VentanaPrincipal::mostrarAviso() {
  QVector<plat::ParteRotulo> partes;
  // One line per faulting file, in the map's key order, joined by " | ". Each line carries that
  // file's discard count, or 0 if it has none.
  for (auto f = fallas_.cbegin(); f != fallas_.cend(); ++f) {
    if (!partes.isEmpty()) partes.push_back({QStringLiteral(" | ")});
    partes += lineaFallaEscritura(f.key(), f->motivo, f->pendientes, descartadas_.value(f.key()));
  }
  aviso_->setPartes(partes);
  aviso_->setVisible(!partes.isEmpty());
  // The signal is emitted on every rebuild, even when the text is empty.
  emit avisoCambiado(aviso_->texto());
}

QString VentanaPrincipal::avisoAlmacenamiento() const { return aviso_->texto(); }

void VentanaPrincipal::aceptarAlarma() {
  // The state is updated first. The window is then hidden and released, so the next alarm builds a
  // new one and looks up its sound again.
  AceptarAlarma(e_);
  if (alarma_) {
    alarma_->hide();
    alarma_->deleteLater();
    alarma_ = nullptr;
  }
}

void VentanaPrincipal::botonProcesos() {
  // While a message is active, every toolbar action except the menu entries does nothing.
  if (!e_.MensajeActivo) MostrarFormulario();
}

void VentanaPrincipal::menuTunel(int k) {
  QAction* a = entradaTunel(k);
  // Entries without the "BotonS" tag, and tunnels beyond TotalProcesos, leave the current tunnel
  // unchanged.
  if (!a || a->data().toString() != QStringLiteral("BotonS") || k > e_.TotalProcesos) return;
  e_.TunelActual = k;
  MostrarFormulario();
}

void VentanaPrincipal::botonLimites() {
  if (!e_.MensajeActivo && abrirLimites) abrirLimites();
}
void VentanaPrincipal::botonHistorial() {
  if (!e_.MensajeActivo && abrirHistorialAlarmas) abrirHistorialAlarmas();
}
void VentanaPrincipal::botonUsuarios() {
  if (!e_.MensajeActivo && abrirUsuarios) abrirUsuarios();
}
void VentanaPrincipal::botonSalir() {
  if (e_.MensajeActivo) return;
  // Timers are stopped before the event loop exits so no tick runs during shutdown.
  detenerTemporizadores();
  QApplication::exit(0);
}

void VentanaPrincipal::detenerTemporizadores() {
  tmrAlarmas_.stop();
  tmrRetardo_.stop();
  for (auto& t : tmrProcesos_) t->stop();
}

void VentanaPrincipal::closeEvent(QCloseEvent* ev) {
  // The close is always accepted. alCerrar, if set, runs after the timers have stopped.
  detenerTemporizadores();
  ev->accept();
  if (alCerrar) alCerrar();
}

}  // namespace mon
