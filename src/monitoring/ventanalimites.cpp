/*
 * Builds the alarm limits form for one tunnel at a time: a sector combo, and for each of
 * kMaxSensores rows a sensor label, low and high limit cells and an enable check box. The
 * separator lines are 1-pixel black frames. Choosing a sector reloads that tunnel's limits through
 * CargarLimites; mostrarFilas then shows only that tunnel's rows and sizes and places the form
 * from disposicionLimites. A click on a limit cell reaches EntradaLimite through the event filter,
 * and Aplicar passes the check boxes to AplicarHabilitacion.
 */
#include "monitoring/ventanalimites.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "monitoring/limites.h"
#include "platform/conversions.h"
#include "platform/gestorventanas.h"
#include "platform/pantalla.h"

namespace mon {

namespace {

constexpr int kAnchoFormulario = 5220;  // twips
constexpr int kTopFormulario = 1365;
constexpr int kAltoCaption = 375;       // caption bar and borders counted in the form's outer height

using plat::enTwips;
using plat::px;

QFont negrita(const QFont& base, double puntos = 0) {
  QFont f(base);
  f.setBold(true);
  // A size of zero or less keeps the base font's size.
  if (puntos > 0) f.setPointSizeF(puntos);
  return f;
}

// A filled frame with no border; given a one-pixel height or width, it draws as a black line.
QFrame* linea(QWidget* padre, const QString& nombre) {
  auto* l = new QFrame(padre);
  l->setObjectName(nombre);
  l->setFrameShape(QFrame::NoFrame);
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, Qt::black);
  l->setPalette(p);
  return l;
}

QLabel* encabezado(QWidget* padre, const QString& texto, int x) {
  auto* l = new QLabel(texto, padre);
  l->setGeometry(enTwips(x, 480, 1215, 255));
  l->setAlignment(Qt::AlignCenter);
  l->setStyleSheet(QStringLiteral("QLabel { border: 1px solid black; }"));
  return l;
}

}  // namespace

VentanaLimites::VentanaLimites(EstadoPrograma& e, Servicios& s, QWidget* padre)
    : QWidget(padre, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), e_(e), s_(s) {
  setObjectName(QStringLiteral("frmAlarmas"));
  setWindowTitle(QStringLiteral("Configuración de Alarmas"));
  // Only "Cerrar" closes it; a close button the window manager shows anyway does the same.
  plat::sinBotonesDeVentana(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  setMouseTracking(true);

  auto* label1 = new QLabel(QStringLiteral("Sector :"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setFont(negrita(font(), 12));
  label1->setGeometry(enTwips(720, 0, 1080, 360));

  cmbSector_ = new QComboBox(this);
  cmbSector_->setObjectName(QStringLiteral("cmbSector"));
  cmbSector_->setFont(negrita(font()));
  cmbSector_->setGeometry(enTwips(1800, 0, 2745, 360));

  encabezado(this, QStringLiteral("ALL"), 1560)->setObjectName(QStringLiteral("Label10"));
  encabezado(this, QStringLiteral("ALU"), 2760)->setObjectName(QStringLiteral("Label9"));
  encabezado(this, QStringLiteral("Habilitación"), 3960)->setObjectName(QStringLiteral("Label2"));

  // Every row is built once here, and mostrarFilas later hides the rows past the tunnel's sensor
  // count. Rows sit 360 twips apart from 720, so row 2 starts at 1440.
  for (int r = 0; r < kMaxSensores; ++r) {
    Fila& f = filas_[r];
    const int y = 720 + 360 * r;
    f.sensor = new QLabel(this);
    f.sensor->setObjectName(QStringLiteral("lblSensor%1").arg(r));
    f.sensor->setGeometry(enTwips(120, y, 1455, 375));
    f.sensor->setFont(negrita(font()));
    f.sensor->setStyleSheet(QStringLiteral("QLabel { border: 1px solid black; }"));
    // The cells are labels, not edits. The form filters their events so that hovering highlights a
    // cell and a click opens the limit entry; each cell starts unhighlighted.
    for (QLabel** celda : {&f.all, &f.alu}) {
      *celda = new QLabel(this);
      (*celda)->setAlignment(Qt::AlignCenter);
      (*celda)->setFont(negrita(font()));
      (*celda)->setCursor(Qt::PointingHandCursor);
      (*celda)->installEventFilter(this);
      colorCelda(*celda, false);
    }
    f.all->setObjectName(QStringLiteral("txtALL%1").arg(r));
    f.all->setGeometry(enTwips(1560, y, 1215, 375));
    f.alu->setObjectName(QStringLiteral("txtALU%1").arg(r));
    f.alu->setGeometry(enTwips(2760, y, 1215, 375));
    f.habilitar = new QCheckBox(QStringLiteral("Habilitar"), this);
    f.habilitar->setObjectName(QStringLiteral("chkHabilitar%1").arg(r));
    // Wide enough for its caption in today's fonts, still inside the column.
    f.habilitar->setGeometry(enTwips(4080, 840 + 360 * r, 1065, 225));
    f.linea = linea(this, QStringLiteral("lnaHabilitar%1").arg(r));
    // Runs from 3960 to 5160 twips, with one pixel added so the line reaches the vertical line at
    // 5160.
    f.linea->setGeometry(px(3960), px(1080 + 360 * r), px(5160) - px(3960) + 1, 1);
  }
  lnaVertical_ = linea(this, QStringLiteral("lnaVertical"));
  // Placed at full length here; mostrarFilas sets its length and visibility for each tunnel.
  lnaVertical_->setGeometry(px(5160), px(720), 1, px(9000) - px(720));

  cmdAplicar_ = new QPushButton(QStringLiteral("Aplicar"), this);
  cmdAplicar_->setObjectName(QStringLiteral("cmdAplicar"));
  cmdAplicar_->setGeometry(enTwips(960, 9165, 1215, 495));
  cmdCerrar_ = new QPushButton(QStringLiteral("Cerrar"), this);
  cmdCerrar_->setObjectName(QStringLiteral("cmdCerrar"));
  cmdCerrar_->setGeometry(enTwips(2640, 9165, 1215, 495));
  connect(cmdAplicar_, &QPushButton::clicked, this, &VentanaLimites::aplicar);
  connect(cmdCerrar_, &QPushButton::clicked, this, &QWidget::close);

  setFixedWidth(px(kAnchoFormulario));
  // One entry per process, and no more entries than there are sector names, so a combo index is
  // the tunnel index.
  for (int t = 0; t < e_.TotalProcesos && static_cast<size_t>(t) < e_.Sectores.size(); ++t)
    cmbSector_->addItem(e_.Sectores[t]);
  // Connected after the items are added, so filling the combo triggers no load; the first tunnel
  // is loaded explicitly just below.
  connect(cmbSector_, &QComboBox::currentIndexChanged, this, &VentanaLimites::elegirTunel);
  tunel_ = 0;
  CargarAlarmas();
}

void VentanaLimites::elegirTunel(int indice) {
  // The combo reports -1 when it has no current item; the tunnel shown then stays as it is.
  if (indice < 0) return;
  tunel_ = indice;
  CargarAlarmas();
}

void VentanaLimites::CargarAlarmas() {
  // An out-of-range tunnel loads nothing, and mostrarFilas shows no rows for it.
  if (tunelValido()) CargarLimites(e_, tunel_);
  mostrarFilas();
}

bool VentanaLimites::tunelValido() const {
  // Also checks NumSensores' size, because mostrarFilas indexes that vector by tunnel.
  return tunel_ >= 0 && tunel_ < e_.TotalProcesos && static_cast<size_t>(tunel_) < e_.NumSensores.size();
}

void VentanaLimites::mostrarFilas() {
  const int t = tunel_;
  // Clamped, so a stored count outside 0..kMaxSensores neither goes negative nor indexes past
  // filas_.
  const int n = tunelValido() ? std::clamp(e_.NumSensores[t], 0, kMaxSensores) : 0;
  for (int r = 0; r < kMaxSensores; ++r) {
    Fila& f = filas_[r];
    const bool visible = r < n;
    for (QWidget* w : std::initializer_list<QWidget*>{f.alu, f.all, f.sensor, f.linea, f.habilitar}) w->setVisible(visible);
    if (!visible) continue;
    plat::ajustarRotulo(f.sensor, e_.EtiquetasSensor[t][r], 7, true);
    // Only a stored 1 counts as enabled.
    f.habilitar->setChecked(e_.SensorHabilitado[t][r] == 1);
    f.alu->setText(plat::conv::formatoLectura(e_.LimiteAlto[t][r]));
    f.all->setText(plat::conv::formatoLectura(e_.LimiteBajo[t][r]));
  }

  const DisposicionLimites d = disposicionLimites(n);
  lnaVertical_->setVisible(d.lineaVertical);
  // The added pixel makes the line include its end point.
  lnaVertical_->setGeometry(px(5160), px(720), 1, px(d.finLineaVertical) - px(720) + 1);
  cmdCerrar_->move(cmdCerrar_->x(), px(d.topBotones));
  cmdAplicar_->move(cmdAplicar_->x(), px(d.topBotones));
  // disposicionLimites gives the outer height, with the caption bar and borders included, so
  // kAltoCaption is subtracted to get the client height.
  setFixedHeight(px(d.altoFormulario - kAltoCaption));
  if (isWindow()) {
    const QScreen* pantalla = screen();
    const int anchoPantalla = pantalla ? pantalla->geometry().width() : 0;
    // Centred horizontally on its screen at a fixed top. With no screen the width counts as 0, and
    // the form goes to the left edge.
    move(std::max(0, (anchoPantalla - px(kAnchoFormulario)) / 2), px(kTopFormulario));
  }
}

// When the entry is out of range, the rows are left as they are.
void VentanaLimites::entradaLimite(int r, bool alta) {
  // EntradaLimite has read the limits back already.
  if (EntradaLimite(e_, s_, tunel_, r, alta) != ResultadoLimite::FueraDeRango) mostrarFilas();
}

void VentanaLimites::aplicar() {
  const int t = tunel_;
  // A tunnel outside 0..TotalProcesos is ignored. Otherwise one flag per shown row is collected,
  // in row order.
  if (t < 0 || t >= e_.TotalProcesos) return;
  std::vector<bool> marcados;
  for (int r = 0; r < std::clamp(e_.NumSensores[t], 0, kMaxSensores); ++r) marcados.push_back(filas_[r].habilitar->isChecked());
  AplicarHabilitacion(e_, t, marcados);
}

void VentanaLimites::colorCelda(QLabel* celda, bool resaltada) {
  celda->setStyleSheet(resaltada ? QStringLiteral("QLabel { border: 1px solid black; color: white; background-color: #0000ff; }")
                                 : QStringLiteral("QLabel { border: 1px solid black; color: black; background-color: white; }"));
  // The property records each cell's current state, so resaltar restyles only the cells whose
  // state changes.
  celda->setProperty("resaltada", resaltada);
}

// Highlights at most one cell, in column columna (0 low, 1 high) of row r; passing -1 clears every
// cell.
void VentanaLimites::resaltar(int columna, int r) {
  for (int i = 0; i < kMaxSensores; ++i) {
    for (int c = 0; c < 2; ++c) {
      QLabel* celda = c == 0 ? filas_[i].all : filas_[i].alu;
      const bool resaltada = c == columna && i == r;
      if (celda->property("resaltada").toBool() != resaltada) colorCelda(celda, resaltada);
    }
  }
}

bool VentanaLimites::eventFilter(QObject* objeto, QEvent* evento) {
  for (int r = 0; r < kMaxSensores; ++r) {
    // Finds the row and column of the watched object; events of any other object pass through
    // unchanged.
    const int columna = objeto == filas_[r].all ? 0 : objeto == filas_[r].alu ? 1 : -1;
    if (columna < 0) continue;
    if (evento->type() == QEvent::Enter || evento->type() == QEvent::MouseMove) {
      resaltar(columna, r);
    } else if (evento->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(evento);
      if (m->button() == Qt::LeftButton && static_cast<QWidget*>(objeto)->rect().contains(m->position().toPoint()))
        entradaLimite(r, columna == 1);
      // The release is consumed either way. The entry opens only for a left button released inside
      // the cell, so dragging off the cell cancels it.
      return true;
    }
    break;
  }
  return QWidget::eventFilter(objeto, evento);
}

// The form tracks the mouse, so moving anywhere off the cells clears the highlight.
void VentanaLimites::mouseMoveEvent(QMouseEvent* evento) {
  resaltar(-1, -1);
  QWidget::mouseMoveEvent(evento);
}

}  // namespace mon
