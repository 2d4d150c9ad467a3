#include "monitoring/ventanahistorialalarmas.h"

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QLineEdit>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include "monitoring/basesdatos.h"
#include "monitoring/historialalarmas.h"
#include "platform/pantalla.h"

namespace mon {

namespace {

using plat::enTwips;
using plat::px;

QFont timesNegrita() { return plat::fuente(QStringLiteral("Times New Roman"), 10.5, true); }

// A frame drawn as the designs draw it: the caption set into the frame's top line, the controls
// inside the line.
QGroupBox* marco(QWidget* padre, const QString& nombre, const QString& titulo, int x, int ancho) {
  auto* g = new QGroupBox(titulo, padre);
  g->setObjectName(nombre);
  g->setGeometry(enTwips(x, 495, ancho, 732));
  g->setFont(timesNegrita());
  const int medio = g->fontMetrics().height() / 2;
  g->setStyleSheet(QStringLiteral("QGroupBox { border: 1px solid gray; margin-top: %1px; }"
                                  "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                                  " left: 6px; top: 0px; padding: 0 2px; }")
                       .arg(medio));
  return g;
}

// Where a control of a frame goes: its design place, moved down below the frame's top line
// when the caption's font needs more than the design gave it.
QRect dentroDelMarco(const QGroupBox* marco, int x, int y, int ancho, int alto) {
  QRect r = enTwips(x, y, ancho, alto);
  const int lineaSuperior = marco->fontMetrics().height() / 2 + 1;
  const int arriba = std::max(r.top(), lineaSuperior + 2);
  const int abajo = marco->height() - 2;  // inside the bottom line
  r.moveTop(std::min(arriba, std::max(lineaSuperior + 1, abajo - r.height())));
  return r;
}

QDateTimeEdit* selectorFecha(QGroupBox* marco, const QString& nombre) {
  auto* d = new QDateTimeEdit(marco);
  d->setObjectName(nombre);
  d->setDisplayFormat(QStringLiteral("dd\\MM\\yyyy HH:mm"));
  d->setCalendarPopup(true);
  // The application's font, not the frame's: setting family and size marks them as set, so the
  // frame's Times 10.5 does not fill them in when the application font leaves them unset.
  QFont f = QApplication::font();
  f.setFamily(f.family());
  f.setBold(false);
  f.setPointSizeF(f.pointSizeF());
  d->setFont(f);
  d->setGeometry(dentroDelMarco(marco, 120, 240, 2532 - 240, 375));
  return d;
}

const int kAnchos[] = {1700, 4800, 1700, 1700};

}  // namespace

VentanaHistorialAlarmas::VentanaHistorialAlarmas(Servicios& s, QWidget* padre)
    : QWidget(padre, Qt::Window), s_(s) {
  setObjectName(QStringLiteral("frmHistorialAlarmas"));
  setWindowTitle(QStringLiteral("Historial de Alarmas"));
  setAttribute(Qt::WA_DeleteOnClose);
  setGeometry(px(1575), px(1905), px(12555), px(8190));

  auto* frame1 = marco(this, QStringLiteral("Frame1"), QStringLiteral("Fecha Inicio"), 1425, 2532);
  dtpInicio_ = selectorFecha(frame1, QStringLiteral("dtpInicio"));
  auto* frame3 = marco(this, QStringLiteral("Frame3"), QStringLiteral("Fecha Termino"), 4065, 2532);
  dtpFin_ = selectorFecha(frame3, QStringLiteral("dtpFin"));
  auto* frame4 = marco(this, QStringLiteral("Frame4"), QStringLiteral("Seleccione Tabla"), 6705, 3252);
  cmbEquipo_ = new QComboBox(frame4);
  cmbEquipo_->setObjectName(QStringLiteral("cmbEquipo"));
  cmbEquipo_->setGeometry(dentroDelMarco(frame4, 120, 240, 2955, 375));
  cmbEquipo_->setFont(timesNegrita());
  cmbEquipo_->setToolTip(QStringLiteral("Seleccione Equipo"));
  cmbEquipo_->setEditable(true);
  cmbEquipo_->setInsertPolicy(QComboBox::NoInsert);

  modelo_ = new plat::ModeloTabla(this);
  QStringList columnas;
  for (const db::Campo& c : tablaAlarmas(QStringLiteral("Alarmas")).campos) columnas << c.nombre;
  modelo_->poner(columnas, {});
  grilla_ = new QTableView(this);
  grilla_->setObjectName(QStringLiteral("MSFlexGrid1"));
  grilla_->setGeometry(enTwips(465, 1425, 11700, 5535));
  grilla_->setModel(modelo_);
  grilla_->verticalHeader()->hide();
  grilla_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grilla_->setSelectionMode(QAbstractItemView::SingleSelection);
  grilla_->setWordWrap(false);
  anchosColumnas();

  cmdMostrar_ = new QPushButton(QStringLiteral("Mostrar"), this);
  cmdMostrar_->setObjectName(QStringLiteral("cmdMostrar"));
  cmdMostrar_->setGeometry(enTwips(3690, 7230, 1245, 480));
  cmdSalir_ = new QPushButton(QStringLiteral("Salir"), this);
  cmdSalir_->setObjectName(QStringLiteral("cmdSalir"));
  cmdSalir_->setGeometry(enTwips(6855, 7230, 1245, 480));
  connect(cmdMostrar_, &QPushButton::clicked, this, &VentanaHistorialAlarmas::mostrar);
  connect(cmdSalir_, &QPushButton::clicked, this, &QWidget::close);

  // Load: the last day, and the tunnels the log knows.
  const QDateTime ahora = s_.reloj ? s_.reloj->ahora() : QDateTime::currentDateTime();
  dtpInicio_->setDateTime(ahora.addDays(-1));
  dtpFin_->setDateTime(ahora);
  finAlAbrir_ = dtpFin_->dateTime();
  const QStringList equipos = EquiposAlarmas(s_);
  // A name longer than the box shows from its start.
  connect(cmbEquipo_, &QComboBox::currentIndexChanged, this, [this] { cmbEquipo_->lineEdit()->setCursorPosition(0); });
  cmbEquipo_->addItems(equipos);
  cmbEquipo_->setCurrentIndex(equipos.isEmpty() ? -1 : 0);
}

void VentanaHistorialAlarmas::mostrar() {
  // An end the operator left as the form proposed it means "up to now": an alarm raised since the
  // form opened is listed too.
  if (dtpFin_->dateTime() == finAlAbrir_) {
    dtpFin_->setDateTime(s_.reloj ? s_.reloj->ahora() : QDateTime::currentDateTime());
    finAlAbrir_ = dtpFin_->dateTime();
  }
  auto rs = ConsultarAlarmas(s_, cmbEquipo_->currentText().trimmed(), dtpInicio_->dateTime(), dtpFin_->dateTime());
  if (!rs) return;
  modelo_->poner(rs->nombres(), FilasParaGrilla(*rs));
  anchosColumnas();
}

void VentanaHistorialAlarmas::anchosColumnas() {
  // The grid's whole width serves: what the design widths leave free goes to texts they cut.
  QVector<int> anchos;
  for (int a : kAnchos) anchos << px(a);
  plat::repartirAnchoColumnas(grilla_, anchos, 1);
}

}  // namespace mon
