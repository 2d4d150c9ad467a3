/*
 * Builds and drives the process window for the tunnel chosen by e_.TunelActual. Live readings and
 * digital states are updated on a 3-second timer. The 25 newest history rows are reloaded every 6
 * seconds and whenever the writer reports rows stored for the shown tunnel. Iniciar opens an entry
 * panel whose Aceptar checks the entry with ChequearEntrada, stores it with GuardarProceso, and
 * marks the tunnel running both in memory and in the configuration file. Finalizar asks for an
 * observation and closes the row with CerrarProceso. Configurar runs after each change of tunnel
 * or running state, since it decides what is visible and which buttons are enabled.
 */
#include "processes/ventanaprocesos.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>

#include "monitoring/escritor.h"
#include "monitoring/historia.h"
#include "processes/abreviar.h"
#include "processes/disposiciontarjas.h"
#include "processes/proceso.h"
#include "platform/pantalla.h"
#include "platform/profile.h"
#include "platform/textovisible.h"

namespace proc {

namespace {

// Pallet and pucho boxes: digits and Backspace only; Enter moves on; anything else beeps.
class CajaNumerica : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  // Accepting the ShortcutOverride for Enter keeps the panel's Enter shortcut from firing while a
  // numeric box has focus. The key then reaches keyPressEvent, which moves the focus on.
  bool event(QEvent* ev) override {
    if (ev->type() == QEvent::ShortcutOverride) {
      auto* k = static_cast<QKeyEvent*>(ev);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        ev->accept();
        return true;
      }
    }
    return QLineEdit::event(ev);
  }
  void keyPressEvent(QKeyEvent* k) override {
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      focusNextChild();
      return;
    }
    const QString texto = k->text();
    // Keys that print nothing (arrows, Delete, Backspace) and Ctrl combinations such as paste go
    // to QLineEdit unchanged; the digit validator still filters what they insert.
    const bool imprimible = !texto.isEmpty() && texto.at(0).isPrint() && !(k->modifiers() & Qt::ControlModifier);
    // Only a single printable digit passes: "7" is typed, while "a" or "-" beep and are dropped.
    if (imprimible && !(texto.size() == 1 && texto.at(0) >= QLatin1Char('0') && texto.at(0) <= QLatin1Char('9'))) {
      QApplication::beep();
      return;
    }
    QLineEdit::keyPressEvent(k);
  }
};

// Draws the arrow pointing right inside 40×32 pixels. The left arrow mirrors x to 40 − x, so the
// tip at (38,16) moves to (2,16).
QPixmap flecha(bool derecha) {
  QPixmap p(40, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(0, 0, 192));
  g.setPen(Qt::NoPen);
  QPolygonF f({QPointF(2, 11), QPointF(24, 11), QPointF(24, 2), QPointF(38, 16), QPointF(24, 30), QPointF(24, 21), QPointF(2, 21)});
  if (!derecha) f = QTransform(-1, 0, 0, 1, 40, 0).map(f);
  g.drawPolygon(f);
  return p;
}

// Clickable label (arrows, sampling minutes).
class EtiquetaClic : public QLabel {
public:
  // Empty by default, in which case a click does nothing.
  std::function<void()> alClic;
  using QLabel::QLabel;

protected:
  void mousePressEvent(QMouseEvent*) override {
    if (alClic) alClic();
  }
};

// The whole style is rebuilt on every call, and only the text colour changes.
QString estiloLectura(const QColor& color) {
  return QStringLiteral("QLabel { background: white; border: 1px solid black; color: %1; }").arg(color.name());
}

QLabel* etiquetaDato(QWidget* padre, const QString& nombre, const QRect& r) {
  auto* l = new QLabel(padre);
  l->setObjectName(nombre);
  l->setGeometry(r);
  l->setAlignment(Qt::AlignCenter);
  l->setFrameShape(QFrame::Box);
  l->setStyleSheet(QStringLiteral("background: rgb(0,192,0); color: rgb(255,255,192); font: bold 8.25pt;"));
  return l;
}

QLabel* rotulo(QWidget* padre, const QString& texto, const QRect& r, const QString& estilo = QString()) {
  auto* l = new QLabel(texto, padre);
  l->setGeometry(r);
  if (!estilo.isEmpty()) l->setStyleSheet(estilo);
  return l;
}

}  // namespace

// construir must run first, because Configurar and the other methods find their widgets by object
// name.
VentanaProcesos::VentanaProcesos(mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f, QWidget* padre)
    : QWidget(padre), e_(e), s_(s), f_(f) {
  setObjectName(QStringLiteral("frmProcesos"));
  construir();
  // Load: the query and tag windows belong to the tunnel shown before.
  f_.cerrar(QStringLiteral("frmConsulta"));
  f_.cerrar(QStringLiteral("frmTarjas"));
  Configurar();
  refrescarHistoria();
  tmrMuestra_.setInterval(3000);
  connect(&tmrMuestra_, &QTimer::timeout, this, &VentanaProcesos::tickMuestra);
  tmrMuestra_.start();
  tmrRefrescar_.setInterval(6000);
  connect(&tmrRefrescar_, &QTimer::timeout, this, &VentanaProcesos::refrescarHistoria);
  tmrRefrescar_.start();
  // Samples are stored by the writer a moment later: the grid shows them once they are.
  if (s_.escritor)
    connect(s_.escritor, &mon::EscritorRegistros::guardadas, this, [this](const QString& nombre) {
      // The writer reports a tunnel name, and only rows for the tunnel shown now cause a reload.
      if (tunelValido() && nombre == e_.Sectores[t()]) refrescarHistoria();
    });
}

void VentanaProcesos::construir() {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(pal);
  setMinimumSize(1010, 640);

  titulo_ = new QLabel(QStringLiteral("Procesos Túnel 1"), this);
  titulo_->setObjectName(QStringLiteral("lblTituloProceso"));
  titulo_->setAlignment(Qt::AlignCenter);
  titulo_->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
  titulo_->setGeometry(60, 4, 890, 44);

  auto* izq = new EtiquetaClic(this);
  izq->setPixmap(flecha(false));
  izq->setGeometry(8, 10, 40, 32);
  izq->setCursor(Qt::PointingHandCursor);
  izq->setObjectName(QStringLiteral("imgIzquierda"));
  izq->alClic = [this] { flechaIzquierda(); };
  flechaIzq_ = izq;
  auto* der = new EtiquetaClic(this);
  der->setPixmap(flecha(true));
  der->setGeometry(962, 10, 40, 32);
  der->setCursor(Qt::PointingHandCursor);
  der->setObjectName(QStringLiteral("imgDerecha"));
  der->alClic = [this] { flechaDerecha(); };
  flechaDer_ = der;

  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setModel(&modelo_);
  grid_->setGeometry(8, 56, 480, 470);
  grid_->setFont(plat::fuente(QStringLiteral("MS Sans Serif"), 8.25));
  grid_->setWordWrap(false);
  // One text line per sample, so the 25 newest all show.
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows take a fixed height of one font line plus 4 pixels.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);

  frame1_ = new QGroupBox(QStringLiteral("Estados"), this);
  frame1_->setObjectName(QStringLiteral("Frame1"));
  frame1_->setFont(QFont(QStringLiteral("Arial"), 13, QFont::Bold));
  frame1_->setGeometry(8, 532, 480, 100);
  // The state boxes sit 155 pixels apart in one row; labels beyond NumEstados are hidden by
  // Configurar.
  for (int i = 0; i < mon::kMaxEstados; ++i) {
    lblEstado_[i] = rotulo(frame1_, QStringLiteral("Estado %1:").arg(i + 1), QRect(10 + i * 155, 40, 90, 24));
    lblEstado_[i]->setFont(QFont(QStringLiteral("Arial"), 9));
    auto* forma = new QFrame(frame1_);
    forma->setGeometry(104 + i * 155, 38, 40, 28);
    forma->setFrameShape(QFrame::Box);
    forma->setAutoFillBackground(true);
    forma->setStyleSheet(QStringLiteral("background: rgb(128,128,128);"));
    shpEstado_[i] = forma;
  }

  auto* label6 = new QLabel(this);
  label6->setObjectName(QStringLiteral("Label6"));
  label6->setFrameShape(QFrame::Box);
  label6->setGeometry(496, 56, 506, 226);
  const QFont negrita(QStringLiteral("Arial"), 9, QFont::Bold);
  for (int i = 0; i < mon::kMaxSensores; ++i) {
    // The first 8 sensors go in the left column and the rest in the right. For example, i = 10
    // gives x 756 and y 64 + 2·27 = 118.
    const int x = i < 8 ? 504 : 756, y = 64 + (i % 8) * 27;
    auto* nombre = new QLabel(this);
    nombre->setObjectName(QStringLiteral("LblSensor%1").arg(i));
    nombre->setGeometry(x, y, 130, 24);
    nombre->setFont(negrita);
    nombre->setStyleSheet(QStringLiteral("color: rgb(0,0,255); background: transparent;"));
    lblSensor_[i] = nombre;
    auto* valor = new QLabel(this);
    valor->setObjectName(QStringLiteral("lblTemperatura%1").arg(i));
    valor->setGeometry(x + 134, y, 100, 24);
    valor->setFont(negrita);
    valor->setAlignment(Qt::AlignCenter);
    valor->setStyleSheet(estiloLectura(Qt::black));
    lblTemperatura_[i] = valor;
  }

  rotulo(this, QStringLiteral("Tiempo "), QRect(504, 292, 80, 20), QStringLiteral("font: bold 10pt;"));
  rotulo(this, QStringLiteral("Muestreo:"), QRect(504, 312, 80, 20), QStringLiteral("font: bold 10pt;"));
  auto* minutos = new EtiquetaClic(this);
  minutos->setObjectName(QStringLiteral("lblTMuestreo"));
  minutos->setGeometry(590, 290, 70, 42);
  minutos->setAlignment(Qt::AlignCenter);
  minutos->setFrameShape(QFrame::Box);
  minutos->setStyleSheet(QStringLiteral("background: white; font: bold 18pt;"));
  minutos->setCursor(Qt::PointingHandCursor);
  minutos->setToolTip(QStringLiteral("Indica Tiempo de Muestreo"));
  minutos->alClic = [this] { cambiarMuestreo(); };
  lblTMuestreo_ = minutos;

  picture1_ = new QFrame(this);
  picture1_->setObjectName(QStringLiteral("Picture1"));
  static_cast<QFrame*>(picture1_)->setFrameShape(QFrame::Panel);
  picture1_->setGeometry(496, 340, 506, 292);
  auto* l14 = rotulo(picture1_, QStringLiteral("Proceso"), QRect(10, 6, 200, 26));
  l14->setFont(QFont(QStringLiteral("Arial"), 14, QFont::Bold));
  l14->setStyleSheet(QStringLiteral("color: rgb(0,0,192);"));
  struct Dato {
    const char* nombre;
    const char* rotulo;
  };
  const Dato datos[] = {{"LblProceso", "Proceso"},       {"LblHini", "Hora Inicio:"},   {"LblFini", "Fecha Inicio:"},
                        {"LblProducto", "Producto:"},    {"LblPallets", "N° de Pallets"}, {"LblPuchos", "N° de Puchos"},
                        {"LblOpe", "Operador:"},         {"LblOrigen", "Origen:"},      {"LblDestino", "Destino:"},
                        {"lblEnvase", "Envase:"},        {"lblCondicion", "Condición:"}};
  // The first six data labels fill the left column and the other five the right. For example, i =
  // 7 gives column 1, row 1, at x 258 and y 68.
  for (int i = 0; i < 11; ++i) {
    const int col = i < 6 ? 0 : 1, fila = i < 6 ? i : i - 6;
    const int x = 10 + col * 248, y = 38 + fila * 30;
    rotulo(picture1_, QString::fromUtf8(datos[i].rotulo), QRect(x, y + 2, 96, 22), QStringLiteral("font: bold 8pt;"));
    etiquetaDato(picture1_, QString::fromLatin1(datos[i].nombre), QRect(x + 98, y, 138, 24));
  }
  // This notice covers the data labels and stays hidden until Configurar finds the running row
  // missing or unreadable.
  sinRegistro_ = rotulo(picture1_, QString(), QRect(10, 38, 486, 180),
                        QStringLiteral("background: rgb(255,255,192); color: rgb(192,0,0); font: bold 10pt;"));
  sinRegistro_->setObjectName(QStringLiteral("lblSinRegistro"));
  sinRegistro_->setFrameShape(QFrame::Box);
  sinRegistro_->setWordWrap(true);
  sinRegistro_->setAlignment(Qt::AlignCenter);
  sinRegistro_->setMargin(8);
  sinRegistro_->hide();
  auto boton = [&](const char* nombre, const QString& texto, int x) {
    auto* b = new QPushButton(texto, picture1_);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setGeometry(x, 236, 100, 40);
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  connect(boton("cmdIniciar", QStringLiteral("Iniciar"), 40), &QPushButton::clicked, this, &VentanaProcesos::iniciar);
  connect(boton("cmdFinalizar", QStringLiteral("Finalizar"), 200), &QPushButton::clicked, this, &VentanaProcesos::finalizar);
  connect(boton("cmdConsulta", QStringLiteral("Consulta"), 360), &QPushButton::clicked, this, &VentanaProcesos::consulta);

  // The entry panel.
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("PopUpIngreso"));
  static_cast<QFrame*>(panel_)->setFrameShape(QFrame::Panel);
  static_cast<QFrame*>(panel_)->setFrameShadow(QFrame::Raised);
  panel_->setAutoFillBackground(true);
  panel_->setPalette(pal);
  // The panel's rectangle is given in the units that aPixeles converts.
  panel_->setGeometry(aPixeles(QRect(4920, 2640, 6135, 4455)));
  auto* cabecera = rotulo(panel_, QStringLiteral("Ingrese Datos de Proceso"), QRect(2, 2, panel_->width() - 4, 22),
                          QStringLiteral("background: rgb(128,128,128); color: white; font: bold 9pt \"Arial\";"));
  cabecera->setAlignment(Qt::AlignCenter);
  struct Caja {
    const char* nombre;
    const char* rotulo;
    bool numerica;
  };
  const Caja cajas[] = {{"TxtProceso", "Proceso:", false},  {"TxtProducto", "Producto:", false},
                        {"TxtPallets", "N° de Pallets:", true}, {"TxtPuchos", "N° de Puchos:", true},
                        {"txtOperario", "Operador:", false}, {"TxtOrigen", "Origen:", false},
                        {"TxtDestino", "Destino:", false},  {"txtEnvase", "Envase:", false},
                        {"txtCondicion", "Condición:", false}};
  for (int i = 0; i < 9; ++i) {
    const int y = 30 + i * 24;
    rotulo(panel_, QString::fromUtf8(cajas[i].rotulo), QRect(10, y + 2, 110, 20), QStringLiteral("font: bold 8pt;"));
    QLineEdit* c = cajas[i].numerica ? new CajaNumerica(panel_) : new QLineEdit(panel_);
    c->setObjectName(QString::fromLatin1(cajas[i].nombre));
    c->setGeometry(124, y, 180, 22);
    // Count boxes accept digits only; the text boxes use ValidadorTextoVisible.
    if (cajas[i].numerica) c->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), c));
    else c->setValidator(new plat::ValidadorTextoVisible(c));
    // The operator box cannot be edited; iniciar fills it with the logged-in operator's name.
    if (c->objectName() == QStringLiteral("txtOperario")) {
      c->setEnabled(false);
      plat::legibleDeshabilitada(c);
    }
    // The condition box is not cleared by iniciar, so its text carries over from one entry to the
    // next.
    if (c->objectName() == QStringLiteral("txtCondicion")) {
      c->setAlignment(Qt::AlignCenter);
      c->setStyleSheet(QStringLiteral("background: rgb(0,192,0); color: black; font: bold 8pt;"));
    }
  }
  rotulo(panel_, QStringLiteral("Hora Inicio:"), QRect(310, 32, 90, 20), QStringLiteral("font: bold 8pt;"));
  etiquetaDato(panel_, QStringLiteral("LblPPHini"), QRect(310, 54, 90, 22))->setText(QStringLiteral("12:00:00"));
  rotulo(panel_, QStringLiteral("Fecha Inicio:"), QRect(310, 84, 90, 20), QStringLiteral("font: bold 8pt;"));
  etiquetaDato(panel_, QStringLiteral("LblPPFini"), QRect(310, 106, 90, 22))->setText(QStringLiteral("10/12/2001"));
  auto* aceptarB = new QPushButton(QStringLiteral("Aceptar"), panel_);
  aceptarB->setObjectName(QStringLiteral("cmdAceptar"));
  aceptarB->setGeometry(80, 256, 100, 30);
  auto* cancelarB = new QPushButton(QStringLiteral("Cancelar"), panel_);
  cancelarB->setObjectName(QStringLiteral("cmdCancelar"));
  cancelarB->setGeometry(230, 256, 100, 30);
  connect(aceptarB, &QPushButton::clicked, this, &VentanaProcesos::aceptar);
  connect(cancelarB, &QPushButton::clicked, this, &VentanaProcesos::cancelar);
  // Enter presses "Aceptar" and Escape "Cancelar" anywhere in the panel; Enter on a focused
  // button presses that button, so Enter on "Cancelar" never starts a process.
  for (auto tecla : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* atajo = new QShortcut(QKeySequence(tecla), panel_);
    atajo->setContext(Qt::WidgetWithChildrenShortcut);
    // The focus is read when the shortcut fires, so a focused Cancelar cancels rather than
    // accepts.
    connect(atajo, &QShortcut::activated, this, [this, cancelarB] {
      if (QApplication::focusWidget() == cancelarB) cancelar();
      else aceptar();
    });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel_);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &VentanaProcesos::cancelar);
  panel_->hide();
}

// These three look widgets up by the object names set in construir.
QLineEdit* VentanaProcesos::caja(const QString& nombre) const { return findChild<QLineEdit*>(nombre); }
QLabel* VentanaProcesos::etiqueta(const QString& nombre) const { return findChild<QLabel*>(nombre); }
QPushButton* VentanaProcesos::boton(const QString& nombre) const { return findChild<QPushButton*>(nombre); }

int VentanaProcesos::mensaje(const QString& texto, int estilo, const QString& titulo) {
  return mon::mensaje(e_, s_, texto, estilo, titulo);
}

QString VentanaProcesos::entrada(const QString& texto, const QString& titulo) { return mon::entrada(e_, s_, texto, titulo); }

void VentanaProcesos::Configurar() {
  // Returns at once when no valid tunnel is selected.
  if (!tunelValido()) return;
  const int t = this->t();
  const bool tiene = e_.TieneProceso[t];
  static const char* datos[] = {"LblProceso", "LblHini", "LblFini", "LblProducto", "LblPallets", "LblPuchos",
                                "LblOpe",     "LblOrigen", "LblDestino", "lblEnvase", "lblCondicion"};
  bool sinFila = false;
  bool sinLeer = false;
  // The file is read only for a tunnel that has processes and one running.
  if (tiene && e_.ProcesoCorriendo[t]) {
    mon::TipoProceso& p = e_.DatosProceso[t];
    // A file that cannot be read has been reported, and the record keeps what it held; when it
    // holds nothing yet, the window says the data could not be read rather than show it empty. A
    // file read without the row (lost, or set aside by a repair) is told here too.
    const FilaActiva leida = LeerProcesoActivo(s_, e_.Sectores[t], p);
    sinFila = leida == FilaActiva::Ninguna;
    // A read failure raises the notice only when the in-memory record holds no process number;
    // otherwise the last known data stays on screen.
    sinLeer = leida == FilaActiva::NoLeida && p.Proceso.isEmpty();
    // A missing row clears the in-memory record, so stale data is not shown again later.
    if (sinFila) p = mon::TipoProceso{};
  }
  if (tiene && e_.ProcesoCorriendo[t] && !sinFila && !sinLeer) {
    const mon::TipoProceso& p = e_.DatosProceso[t];
    etiqueta("LblProceso")->setText(p.Proceso);
    etiqueta("LblFini")->setText(p.Fecha_Ini.isValid() ? p.Fecha_Ini.toString(QStringLiteral("dd/MM/yyyy")) : QString());
    etiqueta("LblHini")->setText(p.Hora_Ini.isValid() ? p.Hora_Ini.toString(QStringLiteral("HH:mm:ss")) : QString());
    etiqueta("LblProducto")->setText(p.Producto);
    etiqueta("LblPallets")->setText(QString::number(p.Pallets));
    etiqueta("LblPuchos")->setText(QString::number(p.Puchos));
    etiqueta("LblOpe")->setText(p.Operador);
    etiqueta("LblOrigen")->setText(p.Origen);
    etiqueta("LblDestino")->setText(p.Destino);
    etiqueta("lblEnvase")->setText(p.Envase);
    etiqueta("lblCondicion")->setText(p.Condicion);
  } else {
    // With no process shown, all eleven data labels are cleared.
    for (const char* d : datos) etiqueta(QString::fromLatin1(d))->clear();
  }
  if (sinFila || sinLeer) {
    sinRegistro_->setText(
        sinFila ? QStringLiteral("El proceso en curso de este túnel no tiene su registro en la base de datos Procesos: no "
                                 "se puede mostrar su número ni sus datos (el registro pudo quedar aparte al reparar el "
                                 "archivo). La historia del túnel se sigue guardando. Avise al encargado del "
                                 "mantenimiento; «Finalizar» termina el proceso.")
                : QStringLiteral("No se pudo leer el registro del proceso en curso de este túnel en la base de datos "
                                 "Procesos: sus datos se muestran cuando el archivo se pueda leer. La historia del túnel "
                                 "se sigue guardando. Avise al encargado del mantenimiento."));
    sinRegistro_->raise();
  }
  sinRegistro_->setVisible(sinFila || sinLeer);
  // A long name gets smaller, then gives up its middle: both ends show, the whole name in the tool tip.
  plat::ajustarRotulo(titulo_, e_.Sectores[t], 12);
  // The arrows appear only when more than one tunnel is configured.
  flechaIzq_->setVisible(e_.TotalProcesos > 1);
  flechaDer_->setVisible(e_.TotalProcesos > 1);
  for (int i = 0; i < mon::kMaxSensores; ++i) {
    // Sensor rows at or beyond the tunnel's sensor count are blanked and hidden.
    const bool visible = i < e_.NumSensores[t];
    plat::ajustarRotulo(lblSensor_[i], visible ? e_.EtiquetasSensor[t][i] : QString(), 7, true);
    lblSensor_[i]->setVisible(visible);
    lblTemperatura_[i]->setVisible(visible);
  }
  frame1_->setVisible(e_.NumEstados[t] != 0);
  for (int i = 0; i < mon::kMaxEstados; ++i) {
    const bool visible = i < e_.NumEstados[t];
    lblEstado_[i]->setText(visible ? e_.EtiquetasEstado[t][i] : QString());
    lblEstado_[i]->setVisible(visible);
    shpEstado_[i]->setVisible(visible);
  }
  // A tunnel without processes shows its live readings and its sampling minutes only.
  picture1_->setVisible(tiene);
  grid_->setVisible(tiene);
  // Iniciar is enabled only with no process running, and Finalizar only with one running.
  boton("cmdIniciar")->setEnabled(tiene && !e_.ProcesoCorriendo[t]);
  boton("cmdFinalizar")->setEnabled(tiene && e_.ProcesoCorriendo[t]);
  lblTMuestreo_->setText(QString::number(e_.TiempoMuestras[t]));
}

void VentanaProcesos::refrescarHistoria() {
  // Nothing is read when no valid tunnel is selected, when the tunnel has no processes, or while
  // the program is terminating.
  if (!tunelValido() || !e_.TieneProceso[t()] || s_.terminando) return;
  const int t = this->t();
  const QDateTime ahora = s_.reloj->ahora();
  QDateTime desde = ahora;
  // The range starts at the process's start instant when a process number is shown and the start
  // is valid; otherwise it starts at the current instant.
  if (!etiqueta("LblProceso")->text().isEmpty()) {
    const QDateTime inicio = instanteInicio(e_.DatosProceso[t]);
    if (inicio.isValid()) desde = inicio;
  }
  const FilasHistoria h = UltimasMuestras(s_, e_.Sectores[t], desde, ahora, 25);
  if (!h.ok) return;  // the grid keeps its rows
  QStringList encabezados = h.columnas;
  QString anterior;
  // Heading 0 keeps its database name. Sensor headings take the abbreviation of the label; a label
  // that AbreviarSensor does not know repeats the previous heading, and an empty one if it is the
  // first. For example, labels ["Aire", "Pulpa"] with "Pulpa" unknown give column 2 the heading of
  // column 1.
  for (int i = 0; i < e_.NumSensores[t] && i + 1 < encabezados.size(); ++i) {
    // A name outside the table takes the heading of the column before it.
    anterior = AbreviarSensor(e_.EtiquetasSensor[t][i]).value_or(anterior);
    encabezados[i + 1] = anterior;
  }
  modelo_.poner(encabezados, h.filas);
  // The time column is at least the width converted from 1700 units; reading columns are set to
  // exactly 800.
  plat::anchoColumnaAlMenos(grid_, 0, aPixeles(1700));
  for (int c = 1; c < encabezados.size(); ++c) grid_->setColumnWidth(c, aPixeles(800));
}

void VentanaProcesos::tickMuestra() {
  if (!tunelValido()) return;
  const int t = this->t();
  for (int i = 0; i < e_.NumSensores[t]; ++i) {
    // The tunnel's high and low limits per sensor, and its unit, come from the program state.
    const VistaLectura v = MostrarLectura(e_.Lecturas[t][i], e_.LimiteAlto[t][i], e_.LimiteBajo[t][i], e_.UnidadSensor[t]);
    lblTemperatura_[i]->setText(v.texto);
    // Only the text takes the colour; an empty reading keeps the last one.
    if (v.color) lblTemperatura_[i]->setStyleSheet(estiloLectura(*v.color));
  }
  // Digital modules feed the state rows in order: tunnel 1's rows first, then tunnel 2's.
  int modulo = 0;
  // The state rows of earlier tunnels come first in EstadosDI. For example, with NumEstados {2, 3}
  // and t = 1, this tunnel reads EstadosDI[2] to EstadosDI[4]; an index past the end shows as
  // inactive.
  for (int u = 0; u < t; ++u) modulo += e_.NumEstados[u];
  for (int i = 0; i < e_.NumEstados[t]; ++i, ++modulo) {
    const bool activo = static_cast<size_t>(modulo) < e_.EstadosDI.size() && e_.EstadosDI[modulo] == 1;
    shpEstado_[i]->setStyleSheet(activo ? QStringLiteral("background: rgb(0,255,0);") : QStringLiteral("background: rgb(128,128,128);"));
  }
}

void VentanaProcesos::cambiarTunel(int paso) {
  // These windows all belong to the tunnel shown now, so they are closed before the switch.
  for (const char* nombre : {"frmTarjas", "frmPuchos1", "frmPuchos2", "frmConsulta", "frmGrafico"})
    f_.cerrar(QString::fromLatin1(nombre));
  panel_->hide();  // an entry belongs to the tunnel it was typed for
  // Tunnel numbers wrap around. With 3 tunnels, +1 from tunnel 3 gives 1 and −1 from tunnel 1
  // gives 3.
  int k = e_.TunelActual + paso;
  if (k > e_.TotalProcesos) k = 1;
  if (k < 1) k = e_.TotalProcesos;
  e_.TunelActual = k;
  Configurar();
  refrescarHistoria();
  // Another tunnel's grid opens at its first column and newest row; the periodic refresh keeps
  // wherever the operator scrolled.
  grid_->scrollToTop();
  grid_->horizontalScrollBar()->setValue(0);
  // Readings are shown at once instead of waiting up to 3 seconds for the timer.
  tickMuestra();
}

void VentanaProcesos::flechaDerecha() { cambiarTunel(+1); }
void VentanaProcesos::flechaIzquierda() { cambiarTunel(-1); }

void VentanaProcesos::iniciar() {
  // Does nothing unless the tunnel has processes and none is running.
  if (!tunelValido() || !e_.TieneProceso[t()] || e_.ProcesoCorriendo[t()]) return;
  panel_->show();
  panel_->raise();
  const QDateTime ahora = s_.reloj->ahora();
  etiqueta("LblPPFini")->setText(ahora.toString(QStringLiteral("dd/MM/yyyy")));
  etiqueta("LblPPHini")->setText(ahora.toString(QStringLiteral("HH:mm:ss")));
  // The condition box is left as it was; the operator box is refilled and the other seven boxes
  // are cleared.
  plat::ponerTexto(caja("txtOperario"), e_.nombreOperador());
  for (const char* c : {"TxtProceso", "TxtPallets", "TxtPuchos", "TxtProducto", "TxtOrigen", "TxtDestino", "txtEnvase"})
    caja(QString::fromLatin1(c))->clear();
  caja("TxtProceso")->setFocus();
}

void VentanaProcesos::cancelar() { panel_->hide(); }

void VentanaProcesos::aceptar() {
  // The Enter shortcut belongs to the hidden panel too, so a hidden panel is a no-op.
  if (panel_->isHidden() || !tunelValido()) return;
  const int t = this->t();
  if (e_.ProcesoCorriendo[t]) {  // a process already runs here
    panel_->hide();
    return;
  }
  // One reading of the clock: a start at midnight is not a day off.
  const QDateTime ahora = s_.reloj->ahora();
  // The shown start instant is refreshed so that it matches the instant that gets stored.
  etiqueta("LblPPFini")->setText(ahora.toString(QStringLiteral("dd/MM/yyyy")));
  etiqueta("LblPPHini")->setText(ahora.toString(QStringLiteral("HH:mm:ss")));
  EntradaProceso x{caja("TxtProceso")->text(), caja("TxtProducto")->text(), caja("TxtPallets")->text(),
                   caja("TxtPuchos")->text(),  caja("txtOperario")->text(), caja("TxtOrigen")->text(),
                   caja("TxtDestino")->text(), caja("txtEnvase")->text(),  caja("txtCondicion")->text()};
  if (const auto fallo = ChequearEntrada(x)) {
    mensaje(fallo->mensaje, plat::Critico, QStringLiteral("Error en ingreso de datos"));
    // Indexed by CampoEntrada in declaration order; Ninguno (index 4) has no box, so no focus
    // moves.
    static const char* foco[] = {"TxtProceso", "TxtProducto", "TxtPallets", "TxtPuchos", nullptr,
                                 "TxtOrigen",  "TxtDestino",  "txtEnvase",  "txtCondicion"};
    if (const char* nombre = foco[static_cast<int>(fallo->foco)]) caja(QString::fromLatin1(nombre))->setFocus();
    return;
  }
  // Any answer other than Aceptar hides the panel; the typed entry stays in the boxes.
  if (mensaje(QStringLiteral("Esta seguro de iniciar este proceso"), plat::AceptarCancelar, QStringLiteral("Inicio de Proceso")) !=
      plat::RespuestaAceptar) {
    cancelar();
    return;
  }
  mon::TipoProceso p;
  p.Fecha_Ini = ahora.date();
  p.Hora_Ini = ahora.time();
  p.Proceso = x.proceso;
  p.Producto = x.producto;
  p.Operador = x.operador;
  p.Origen = x.origen;
  p.Destino = x.destino;
  p.Envase = x.envase;
  p.Condicion = x.condicion;
  // ChequearEntrada has already accepted these texts as numbers.
  p.Pallets = x.pallets.trimmed().toInt();
  p.Puchos = x.puchos.trimmed().toInt();

  switch (GuardarProceso(e_, s_, t, p)) {
    case ResultadoInicio::Duplicado:
      mensaje(QStringLiteral("El proceso ya existe."), plat::Critico, QStringLiteral("Error en nombre de proceso"));
      // The panel reopens with the entry intact, so only the number needs to change.
      panel_->show();
      caja("TxtProceso")->setFocus();
      return;
    case ResultadoInicio::Fallo:
      if (!s_.terminando)
        mensaje(QStringLiteral("No se pudo guardar el proceso en la base de datos Procesos; no se inició. "
                               "Consulte con su proveedor de software."),
                plat::Critico, QStringLiteral("Error de sistema"));
      // On failure nothing is marked running and the panel stays as it is. No message is shown
      // while the program is terminating.
      return;
    case ResultadoInicio::Iniciado:
      break;
  }
  // Memory changes only after the row is stored. A failed configuration write is reported but does
  // not undo the start.
  e_.DatosProceso[t] = p;
  e_.ProcesoCorriendo[t] = true;
  const QString seccion = QStringLiteral("Sector%1").arg(e_.TunelActual);
  const bool escrito =
      plat::EscribirIni(e_.ArchivoConfiguracion, seccion, QStringLiteral("ProcesoCorriendo"), QStringLiteral("Verdadero"));
  // activarMuestreo is an optional callback; when it is unset, nothing happens.
  if (activarMuestreo) activarMuestreo(t, true);
  panel_->hide();
  Configurar();
  if (!escrito)
    mensaje(QStringLiteral("No se pudo escribir el archivo de configuración: el proceso está iniciado, pero al reiniciar "
                           "el sistema no seguirá registrando. Consulte con su proveedor de software."),
            plat::Critico, QStringLiteral("Error de sistema"));
  mensaje(QStringLiteral("Desea ingresar las tarjas del proceso."), plat::SiNo, QStringLiteral("Ingreso de Tarjas"));
  // A sample is written right after the start so the grid gets a first row of the new process.
  GuardarMuestra();
  refrescarHistoria();
}

void VentanaProcesos::GuardarMuestra() {
  if (tunelValido()) mon::EscribirFilaHistoria(e_, s_, t());
}

void VentanaProcesos::finalizar() {
  // Does nothing unless a process is running in this tunnel.
  if (!tunelValido() || !e_.TieneProceso[t()] || !e_.ProcesoCorriendo[t()]) return;
  const int t = this->t();
  // The closing sample is written before any question is asked.
  GuardarMuestra();
  if (s_.terminando) return;
  f_.cerrar(QStringLiteral("frmTarjas"));
  const QString observacion =
      entrada(QStringLiteral("Ingrese Observación del proceso"), QStringLiteral("Ingreso de Observación")).left(20);
  if (observacion.trimmed().isEmpty()) return;
  const QString operador = e_.nombreOperador();
  if (operador.trimmed().isEmpty()) {
    // Without an operator name the process cannot be closed; its observation is kept.
    GuardarObservacion(s_, e_.Sectores[t], observacion);
    return;
  }
  // The configuration tells a restart whether the tunnel records: it is written before the row
  // is closed, so a file that cannot take it leaves the process running, as at the start.
  const QString seccion = QStringLiteral("Sector%1").arg(e_.TunelActual);
  // This write comes before the row is closed, so a configuration file that cannot take it leaves
  // both the row and the state unchanged.
  if (!plat::EscribirIni(e_.ArchivoConfiguracion, seccion, QStringLiteral("ProcesoCorriendo"), QStringLiteral("Falso"))) {
    mensaje(QStringLiteral("No se pudo escribir el archivo de configuración: el proceso no se finalizó y sigue en curso. "
                           "Consulte con su proveedor de software."),
            plat::Critico, QStringLiteral("Error de sistema"));
    return;
  }
  if (!CerrarProceso(s_, e_.Sectores[t], observacion, operador, s_.reloj->ahora())) {
    // When the close fails, the configuration is put back to running so that it matches the row,
    // which is still active.
    plat::EscribirIni(e_.ArchivoConfiguracion, seccion, QStringLiteral("ProcesoCorriendo"), QStringLiteral("Verdadero"));
    if (!s_.terminando)
      mensaje(QStringLiteral("No se pudo cerrar el proceso en la base de datos Procesos; sigue en curso. "
                             "Consulte con su proveedor de software."),
              plat::Critico, QStringLiteral("Error de sistema"));
    return;
  }
  if (activarMuestreo) activarMuestreo(t, false);
  panel_->hide();
  // Memory is updated last, only after both the configuration and the row show the process closed.
  e_.ProcesoCorriendo[t] = false;
  Configurar();
  // All nine boxes are cleared here, the operator and condition boxes included.
  for (const char* c : {"TxtProceso", "TxtProducto", "TxtPallets", "TxtPuchos", "txtOperario", "TxtOrigen", "TxtDestino",
                        "txtEnvase", "txtCondicion"})
    caja(QString::fromLatin1(c))->clear();
  refrescarHistoria();
}

void VentanaProcesos::cambiarMuestreo() {
  if (!tunelValido()) return;
  const int t = this->t();
  const QString r = entrada(QStringLiteral("Ingrese Valor entre 1 y 120 Minutos"), QStringLiteral("Cambio de tiempo de Muestreo"));
  // An empty answer re-shows the current minutes and changes nothing.
  if (r.isEmpty()) {
    lblTMuestreo_->setText(QString::number(e_.TiempoMuestras[t]));
    return;
  }
  const auto v = MinutosDeMuestreo(r);
  // An answer outside 1 to 120 is refused with a message and the current value is kept. For
  // example, "45" sets 45 minutes and "0" is refused.
  if (!v) {
    mensaje(QStringLiteral("Error de entrada de Datos"), plat::SoloAceptar, QStringLiteral("Mensaje de Error"));
    return;
  }
  // The new value is kept in memory and in the tunnel's section of the configuration, and then
  // shown.
  e_.TiempoMuestras[t] = *v;
  plat::EscribirIni(e_.ArchivoConfiguracion, QStringLiteral("Sector%1").arg(e_.TunelActual), QStringLiteral("TiempoMuestras"),
                    QString::number(*v));
  lblTMuestreo_->setText(QString::number(*v));
}

void VentanaProcesos::consulta() { f_.mostrar(QStringLiteral("frmConsulta")); }

}  // namespace proc
