/*
 * Polls the configured Modbus modules and feeds each result into the program state, then reports
 * whether the first readings arrived in time. The calls must come in order: leerAdaptadores
 * registers the adapter, CrearModbus sizes one word buffer per module, and ConfigurarModBus adds
 * the modules, wires the polling thread's signals and starts both polling and the one-second
 * Timer1. Until enough good reads are counted, tickTimer1 counts seconds. Either primerasLecturas
 * or tiempoAgotado then ends the wait. The same object owns the notification-area icon, its menu
 * and the about window.
 */
#include "monitoring/comunicacion.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QPainter>

#include "monitoring/lecturas.h"
#include "platform/profile.h"
#include "platform/pantalla.h"

namespace mon {

// The about window: the company's name on grey; a click or a key hides it.
class VentanaAcercaDe : public QWidget {
public:
  VentanaAcercaDe() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Sistema de Comunicación."));
    setObjectName(QStringLiteral("frmComunicacion"));
    setStyleSheet(QStringLiteral("background: rgb(192,192,192);"));
    setFixedSize(9705 / 15, 5175 / 15);
    auto* l = new QLabel(QStringLiteral("Derodov od Evedodiruze"), this);
    l->setFont(QFont(QStringLiteral("MS Sans Serif"), 12, QFont::Bold));
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(225 / 15, 165 / 15, 6135 / 15, 615 / 15);
    // Re-centres the label horizontally, replacing the x of setGeometry. For example, the window
    // is 647 wide and the label 409, so x = (647 - 409) / 2 = 119.
    l->move((width() - l->width()) / 2, 165 / 15);
  }

protected:
  void mousePressEvent(QMouseEvent*) override { hide(); }
  void keyPressEvent(QKeyEvent*) override { hide(); }
};

namespace {
// Adds one but stops at 32767, so the counters can never overflow; 32767 stays 32767.
int sumarSaturado(int v) { return v < 32767 ? v + 1 : v; }

// Paints the 32×32 tray icon in code: a blue disc with a white rounded bar above a white circle.
QIcon iconoPrograma() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(0, 90, 170));
  g.setPen(Qt::NoPen);
  g.drawEllipse(1, 1, 30, 30);
  g.setBrush(Qt::white);
  g.drawRoundedRect(13, 5, 6, 17, 3, 3);
  g.drawEllipse(10, 18, 12, 11);
  return QIcon(p);
}
}  // namespace

// Timer1 is only configured here; ConfigurarModBus starts it, and each tick adds one second of
// waiting.
Comunicacion::Comunicacion(EstadoPrograma& e, Servicios& s, QObject* padre) : QObject(padre), e_(e), s_(s) {
  Timer1.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, &Comunicacion::tickTimer1);
}

Comunicacion::~Comunicacion() {
  Timer1.stop();
  sondeo_.detener();
  quitarIcono();
}

bool Comunicacion::leerAdaptadores() {
  const QString archivo = s_.ruta(QString::fromLatin1(plat::kArchivoAdaptadores));
  QString error;
  std::optional<plat::AdaptadorConfig> config;
  if (!QFileInfo(archivo).isFile()) {
    error = QStringLiteral("No se encontró el archivo de adaptadores Modbus (Sistema/Adaptadores.ini).");
  } else {
    config = plat::leerAdaptador(
        e_.AdaptadorModbus, [&](const QString& sec, const QString& clave) { return plat::LeerIni(archivo, sec, clave); },
        &error);
  }
  // A missing file and a rejected adapter section both end here, with the reason in error, and no
  // adapter is added to the poller.
  if (!config) {
    s_.prompter->mensaje(error + QStringLiteral(" Consulte con su proveedor del Software."), plat::Critico,
                         QStringLiteral("Error de comunicación"));
    return false;
  }
  sondeo_.agregarAdaptador(e_.AdaptadorModbus, *config);
  return true;
}

void Comunicacion::CrearModbus() {
  // Negative counts are clamped to zero, which leaves the buffer empty.
  ModBusAI.assign(size_t(std::max(e_.TotalSensores, 0)), {});
  ModBusDI.assign(size_t(std::max(e_.TotalDI, 0)), {});
  // The idle other channel reads nothing, so no module is made for it.
}

void Comunicacion::ConfigurarModBus() {
  // The polling thread numbers its modules in the order they are added: the temperature ones
  // 0..nAI-1, then the digital ones.
  size_t m = 0;
  for (int t = 0; t < e_.TotalProcesos; ++t) {
    // The bound on m stops adding temperature modules once ModBusAI is full, even if the
    // per-tunnel counts add up to more than TotalSensores.
    for (int n = 0; n < e_.NumSensores[t] && m < ModBusAI.size(); ++n, ++m)
      sondeo_.agregarModulo({e_.AdaptadorModbus, e_.DireccionAI, 3, 2, e_.RutaSensor[t][n]});
  }
  // nAI splits the flat module index. For example, with tunnels of 3 and 2 probes, nAI is 5, so
  // poller index 5 maps to ModBusDI[0].
  const int nAI = int(m);
  for (size_t d = 0; d < ModBusDI.size(); ++d)
    sondeo_.agregarModulo({e_.AdaptadorModbus, e_.DireccionEstados, 3, 1, e_.RutaDI[d]});
  connect(&sondeo_, &plat::SondeoModbus::lecturaHecha, this, [this, nAI](int i, const QVector<quint16>& p) {
    if (i < nAI) {
      ModBusAI[size_t(i)] = p;
      lecturaAIHecha(i);
    } else {
      ModBusDI[size_t(i - nAI)] = p;
      lecturaDIHecha(i - nAI);
    }
  });
  connect(&sondeo_, &plat::SondeoModbus::lecturaFallida, this, [this, nAI](int i, int) {
    if (i < nAI)
      lecturaAIFallida(i);
    else
      lecturaDIFallida(i - nAI);
  });
  // Timer1 starts with the polling, so the watchdog counts from the first poll.
  sondeo_.iniciar(e_.IntervaloLectura);
  Timer1.start();
}

void Comunicacion::lecturaAIHecha(int m) {
  // Indices outside the buffer are ignored rather than written.
  if (m < 0 || static_cast<size_t>(m) >= ModBusAI.size()) return;
  // Good reads are only counted while the first-readings wait is open.
  if (!Iniciado) LecturasOkAI = sumarSaturado(LecturasOkAI);
  const auto& p = ModBusAI[size_t(m)];
  LecturaAIHecha(e_, m, plat::palabra(p, 0), static_cast<std::uint16_t>(plat::palabra(p, 1)));
  pruebaPrimerasLecturas();
}

void Comunicacion::lecturaAIFallida(int m) { LecturaAIFallida(e_, m); }

void Comunicacion::lecturaDIHecha(int m) {
  if (m < 0 || static_cast<size_t>(m) >= ModBusDI.size()) return;
  if (!Iniciado) LecturasOkDI = sumarSaturado(LecturasOkDI);
  LecturaDIHecha(e_, m, plat::bit(ModBusDI[size_t(m)], 0, 8));
}

void Comunicacion::lecturaDIFallida(int m) { LecturaDIFallida(e_, m); }

void Comunicacion::pruebaPrimerasLecturas() {
  // The wait ends at 95% of one less than each total. For example, 21 sensors need 19 AI reads
  // (0.95 × 20), and 11 states need 10 DI reads (above 9.5). Only AI reads call this check.
  if (Iniciado || LecturasOkAI < 0.95 * (e_.TotalSensores - 1) || LecturasOkDI < 0.95 * (e_.TotalEstados - 1)) return;
  Iniciado = true;
  Timer1.stop();
  // The counters are cleared once the wait is over, since lecturaAIHecha and lecturaDIHecha stop
  // counting once Iniciado is set.
  LecturasOkAI = 0;
  LecturasOkDI = 0;
  emit primerasLecturas();
}

void Comunicacion::tickTimer1() {
  // SegundosEspera keeps counting past the limit, but the saturation stops it from wrapping.
  SegundosEspera = sumarSaturado(SegundosEspera);
  // One message at a time: the timer keeps ticking while it is open.
  if (SegundosEspera < e_.TiempoMaximoEspera || Iniciado || mensajeAbierto_) return;
  mensajeAbierto_ = true;
  s_.prompter->mensaje(QStringLiteral("No se pudo establecer la comunicación con los módulos"), plat::Critico,
                       QStringLiteral("Error de comunicación"));
  mensajeAbierto_ = false;
  // The timer is stopped only after the message is answered, so the watchdog fires once.
  Timer1.stop();
  SegundosEspera = 0;
  // Readings that arrived while the message was open already opened the window with its scan.
  if (!Iniciado) emit tiempoAgotado();
}

void Comunicacion::mostrarIcono() {
  // The icon is created at most once, and not at all when the desktop has no tray.
  if (icono_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  icono_ = new QSystemTrayIcon(iconoPrograma(), this);
  icono_->setToolTip(QStringLiteral("Sistema de Comunicación BRENVOK"));
  // The menu has no parent, so quitarIcono must delete it.
  menu_ = new QMenu;
  QAction* acerca = menu_->addAction(QStringLiteral("Acerca de..."), this, &Comunicacion::mostrarAcercaDe);
  QFont negrita = acerca->font();
  negrita.setBold(true);
  acerca->setFont(negrita);
  menu_->setDefaultAction(acerca);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Salir"), this, &Comunicacion::salirPedido);
  icono_->setContextMenu(menu_);
  connect(icono_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) dobleClicIcono();
  });
  icono_->show();
}

void Comunicacion::quitarIcono() {
  if (icono_) icono_->hide();
  // The icon that uses the menu is deleted first, then the menu.
  delete icono_;
  icono_ = nullptr;
  delete menu_;
  menu_ = nullptr;
}

void Comunicacion::dobleClicIcono() {
  // The display settings of this desktop, as the installation names them; started without a shell.
  const QString comando = plat::LeerIni(e_.ArchivoConfiguracion, QStringLiteral("Escritorio"), QStringLiteral("ComandoPantalla"));
  // splitCommand respects quoting. An empty or missing key yields no parts, and nothing is
  // started.
  QStringList partes = QProcess::splitCommand(comando);
  if (partes.isEmpty()) return;
  const QString programa = partes.takeFirst();
  QProcess::startDetached(programa, partes);
}

void Comunicacion::mostrarAcercaDe() {
  // The window is created on first use and then reused, re-centred on every show.
  if (!acerca_) acerca_ = std::make_unique<VentanaAcercaDe>();
  plat::centrarEnPantalla(acerca_.get());
  acerca_->show();
  acerca_->raise();
}

}  // namespace mon
