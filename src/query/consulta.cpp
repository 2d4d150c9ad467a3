/*
 * Builds the query window for the current tunnel: a title, a history grid, a notice line, and a
 * panel with the process list, fourteen value labels and the buttons. The constructor runs cargar
 * once, which picks the tunnel from the program state, lists its processes and shows the first.
 * Picking another entry closes the tag screens and reruns MostrarProceso. That reads the process,
 * fills the labels and grid, and publishes the choice and its samples into the shared state
 * (ProcesoConsulta, SectorTarjas, ProcesoTarjas, CantidadMuestras, HistoriaProceso). Reports go
 * through the generarReporte callback, which keeps the report buttons disabled until its
 * completion callback runs.
 */
#include "query/consulta.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/pantalla.h"
#include "processes/abreviar.h"
#include "query/buscartarja.h"
#include "query/modelohistoria.h"
#include "query/reporte.h"

namespace cons {

namespace {

// Sizes are written in twips and divided by this to get pixels, e.g. a button of 1695 by 375
// becomes 113 by 25.
constexpr int kTwips = 15;
// kValores, kCaptions and kColumnaDe are read by the same index i, so their entries must stay in
// the same order; index 7 (observation) is the only value aligned left.
const char* const kValores[] = {"LblFini", "LblHini", "LblOpeIni", "lblCondicion", "LblFfin", "LblHfin", "LblOpeFin",
                                "lblObservacion", "LblProducto", "LblOrigen", "LblPallets", "LblEnvase", "LblDestino",
                                "LblPuchos"};
const char* const kCaptions[] = {"Fecha Inicio:", "Hora Inicio:", "Operador Inicio:", "Condicion:", "Fecha Término:",
                                 "Hora Término:", "Operador Término:", "Observación", "Producto:", "Origen:",
                                 "N° de Pallets", "Envase:", "Destino:", "Nº de Puchos"};
// Columns of captions and values, four under the process list.
const int kColumnaDe[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3};
// The buttons a report run disables and enables again, in that order; an empty list disables them too.
const char* const kBotonesReporte[] = {"cmdImprimir", "cmdCambia", "cmdExportar", "cmdGrafico", "cmdBuscar", "cmdPuchos"};

QFont negrita(const QString& familia, double puntos) { return plat::fuente(familia, puntos, true); }

// An invalid date gives empty text instead of a formatted one.
QString fecha(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }
QString hora(const QDate& d, const QTime& t) {
  // A time is shown with its date: an end time without an end date means nothing.
  return d.isValid() && t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString();
}

}  // namespace

FormConsulta::FormConsulta(mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f, QWidget* padre)
    : QWidget(padre, Qt::Window), e_(e), s_(s), f_(f) {
  setObjectName(QStringLiteral("frmConsulta"));
  setWindowTitle(QStringLiteral("Consulta de Proceso"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  setAutoFillBackground(true);
  // 10830/15 - 8 = 714 and 9255/15 - 30 = 587 pixels.
  resize(10830 / kTwips - 8, 9255 / kTwips - 30);

  auto* raiz = new QVBoxLayout(this);
  titulo_ = new QLabel(this);
  titulo_->setObjectName(QStringLiteral("lblTitulo"));
  titulo_->setAlignment(Qt::AlignCenter);
  titulo_->setFont(negrita(QStringLiteral("Times New Roman"), 15.75));
  QPalette azul = titulo_->palette();
  azul.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xC0));
  titulo_->setPalette(azul);
  raiz->addWidget(titulo_);

  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  // The model is parented to the grid, so it goes away with it.
  modelo_ = new ModeloHistoria(grid_);
  grid_->setModel(modelo_);
  grid_->setFont(plat::fuente(QStringLiteral("MS Sans Serif"), 8.25));
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Every row has a fixed height of one font line plus 4 pixels.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(false);
  raiz->addWidget(grid_, 1);

  mensaje_ = new QLabel(QStringLiteral("Exportando Archivo......"), this);
  mensaje_->setObjectName(QStringLiteral("lblmensaje"));
  mensaje_->setAlignment(Qt::AlignCenter);
  mensaje_->setFont(negrita(QStringLiteral("MS Sans Serif"), 12));
  // The notice comes and goes in room kept for it: the buttons never move under the pointer.
  QSizePolicy sitio = mensaje_->sizePolicy();
  sitio.setRetainSizeWhenHidden(true);
  mensaje_->setSizePolicy(sitio);
  mensaje_->hide();
  raiz->addWidget(mensaje_);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Picture2"));
  auto* filaPanel = new QHBoxLayout(panel);
  auto* datos = new QGridLayout;
  auto* etiquetaLista = new QLabel(QStringLiteral("Procesos:"), panel);
  etiquetaLista->setObjectName(QStringLiteral("Label24"));
  cmbProceso_ = new QComboBox(panel);
  cmbProceso_->setObjectName(QStringLiteral("cmbProceso"));
  cmbProceso_->setCursor(Qt::PointingHandCursor);
  datos->addWidget(etiquetaLista, 0, 0);
  datos->addWidget(cmbProceso_, 0, 1, 1, 3);
  const QFont sans = negrita(QStringLiteral("MS Sans Serif"), 8.25);
  // Next row pair per column, starting at 1 because row 0 holds the process list. Item i takes
  // grid row 2*fila-1 for its caption and 2*fila for its value: column 0 gets rows 1/2, 3/4, 5/6,
  // 7/8, and column 3 gets three pairs.
  int filaEn[4] = {1, 1, 1, 1};
  for (int i = 0; i < 14; ++i) {
    const int col = kColumnaDe[i];
    auto* caption = new QLabel(QString::fromUtf8(kCaptions[i]), panel);
    caption->setFont(sans);
    auto* v = new QLabel(panel);
    v->setObjectName(QString::fromLatin1(kValores[i]));
    v->setFont(sans);
    v->setFrameShape(QFrame::Box);
    v->setAutoFillBackground(true);
    QPalette verde = v->palette();
    verde.setColor(QPalette::Window, QColor(0x00, 0xC0, 0x00));
    v->setPalette(verde);
    v->setAlignment(i == 7 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    v->setMinimumWidth(80);
    const int fila = filaEn[col]++;
    datos->addWidget(caption, 2 * fila - 1, col);
    datos->addWidget(v, 2 * fila, col);
  }
  filaPanel->addLayout(datos, 1);
  auto* botones = new QVBoxLayout;
  // The order here is the order in the button column. Every name but cmdSalir is in
  // kBotonesReporte, so Salir stays enabled during a report.
  const std::pair<const char*, const char*> kBotones[] = {
      {"cmdImprimir", "Imprimir Proceso"}, {"cmdCambia", "Tarjas"}, {"cmdPuchos", "Puchos"}, {"cmdExportar", "Exportar"},
      {"cmdGrafico", "Gráfico"},           {"cmdBuscar", "Buscar Tarja"}, {"cmdSalir", "Salir"}};
  for (const auto& [nombre, texto] : kBotones) {
    auto* b = new QPushButton(QString::fromUtf8(texto), panel);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setFixedSize(1695 / kTwips, 375 / kTwips);
    b->setCursor(Qt::PointingHandCursor);
    botones->addWidget(b);
  }
  botones->addStretch();
  filaPanel->addLayout(botones);
  raiz->addWidget(panel, 1);

  // activated is emitted only on a user choice, not on setCurrentIndex, so cargar calls
  // elegirProceso itself for the first entry.
  connect(cmbProceso_, qOverload<int>(&QComboBox::activated), this, &FormConsulta::elegirProceso);
  connect(boton("cmdCambia"), &QPushButton::clicked, this, &FormConsulta::tarjas);
  connect(boton("cmdPuchos"), &QPushButton::clicked, this, &FormConsulta::puchos);
  connect(boton("cmdGrafico"), &QPushButton::clicked, this, &FormConsulta::grafico);
  connect(boton("cmdBuscar"), &QPushButton::clicked, this, &FormConsulta::buscar);
  connect(boton("cmdImprimir"), &QPushButton::clicked, this, &FormConsulta::imprimir);
  connect(boton("cmdExportar"), &QPushButton::clicked, this, &FormConsulta::exportar);
  connect(boton("cmdSalir"), &QPushButton::clicked, this, &QWidget::close);

  cargar();
}

// Looks a child up by object name; a name not created in the constructor yields null.
QLabel* FormConsulta::valor(const QString& nombre) const { return findChild<QLabel*>(nombre); }
QPushButton* FormConsulta::boton(const QString& nombre) const { return findChild<QPushButton*>(nombre); }

void FormConsulta::cargar() {
  // t_ is set only when TunelActual fits both TotalProcesos and Sectores. Otherwise it keeps its
  // value, and a negative one leaves an empty title and the empty state.
  if (e_.TunelActual >= 1 && e_.TunelActual <= e_.TotalProcesos &&
      static_cast<size_t>(e_.TunelActual) <= e_.Sectores.size())
    t_ = e_.TunelActual - 1;
  titulo_->setText(t_ >= 0 ? e_.Sectores[t_] : QString());
  std::optional<QStringList> lista;
  // A tunnel without processes has no process table: nothing to list.
  if (t_ >= 0 && e_.TieneProceso[t_] && !s_.terminando) lista = ListaProcesos(s_, e_.Sectores[t_]);
  // An empty list and a failed read both reach the empty state. A failed read then rewrites item 0
  // so the two can be told apart.
  if (!lista || lista->isEmpty()) {
    estadoVacio();
    // A read that failed is not an empty tunnel: its message (a box, or standard error) said why.
    if (t_ >= 0 && e_.TieneProceso[t_] && !lista) cmbProceso_->setItemText(0, QStringLiteral("No se pudo leer la lista de procesos"));
    return;
  }
  cmbProceso_->addItems(*lista);
  cmbProceso_->setEnabled(true);
  cmbProceso_->setCurrentIndex(0);
  elegirProceso(0);
}

// Leaves the combo with one disabled placeholder, all report buttons disabled, the value labels
// cleared and the grid loaded with no table.
void FormConsulta::estadoVacio() {
  cmbProceso_->clear();
  cmbProceso_->addItem(QStringLiteral("No existen Procesos"));
  cmbProceso_->setEnabled(false);
  habilitarReporte(false);
  for (const char* v : kValores) valor(QString::fromLatin1(v))->clear();
  modelo_->cargar(nullptr, {});
}

// The index is not used: MostrarProceso reads the combo's current text.
void FormConsulta::elegirProceso(int indice) {
  Q_UNUSED(indice);
  if (t_ < 0) return;
  // The tag screens never show another process than the one published here.
  f_.cerrar(QStringLiteral("frmTarjas"));
  f_.cerrar(QStringLiteral("frmPuchos1"));
  MostrarProceso();
}

void FormConsulta::MostrarProceso() {
  // Each read is followed by a check of terminando, so a shutdown begun during a read returns
  // before any widget or shared state is touched.
  if (t_ < 0 || s_.terminando) return;
  const QString tunel = e_.Sectores[t_];
  e_.ProcesoConsulta = cmbProceso_->currentText();
  proceso_ = LeerProceso(s_, tunel, e_.ProcesoConsulta);
  if (s_.terminando) return;
  // The tag screens' sector and process are published even when the process read failed.
  e_.SectorTarjas = tunel;
  e_.ProcesoTarjas = e_.ProcesoConsulta;

  // On a failed read the defaults drive the buttons, and the counts show blank rather than a
  // number.
  const ProcesoConsultado p = proceso_.value_or(ProcesoConsultado{});
  boton(QStringLiteral("cmdCambia"))->setEnabled(p.pallets != 0);
  boton(QStringLiteral("cmdPuchos"))->setEnabled(p.puchos != 0);
  const bool leido = proceso_.has_value();
  valor(QStringLiteral("LblFini"))->setText(fecha(p.fechaIni));
  valor(QStringLiteral("LblHini"))->setText(hora(p.fechaIni, p.horaIni));
  valor(QStringLiteral("LblFfin"))->setText(fecha(p.fechaFin));
  valor(QStringLiteral("LblHfin"))->setText(hora(p.fechaFin, p.horaFin));
  valor(QStringLiteral("LblOpeIni"))->setText(p.operador);
  valor(QStringLiteral("LblOpeFin"))->setText(p.operadorFin);
  valor(QStringLiteral("LblPallets"))->setText(leido ? QString::number(p.pallets) : QString());
  valor(QStringLiteral("LblProducto"))->setText(p.producto);
  valor(QStringLiteral("LblOrigen"))->setText(p.origen);
  valor(QStringLiteral("LblDestino"))->setText(p.destino);
  valor(QStringLiteral("LblEnvase"))->setText(p.envase);
  valor(QStringLiteral("LblPuchos"))->setText(leido ? QString::number(p.puchos) : QString());
  valor(QStringLiteral("lblCondicion"))->setText(p.condicion);
  valor(QStringLiteral("lblObservacion"))->setText(p.observacion);

  const RangoHistoria rango = rangoDe(proceso_, s_.reloj->ahora());
  auto tabla = LeerHistoria(s_, tunel, rango);
  if (s_.terminando) return;
  if (!tabla) tabla = std::make_shared<TablaHistoria>();  // unreadable: published as no rows

  QStringList encabezados{QStringLiteral("Fecha")};
  // One header per sensor after Fecha; a label that cannot be abbreviated gets an empty header.
  for (int i = 0; i < e_.NumSensores[t_]; ++i)
    encabezados << proc::AbreviarSensor(e_.EtiquetasSensor[t_][i]).value_or(QString());
  modelo_->cargar(tabla, encabezados);
  // Another process starts at its newest sample, at the top: never mid-process.
  grid_->scrollToTop();
  // Column 0 is at least 1700/15 = 113 pixels wide; each sensor column is set to 800/15 = 53.
  if (modelo_->columnCount() > 0) plat::anchoColumnaAlMenos(grid_, 0, 1700 / kTwips);
  for (int c = 1; c < modelo_->columnCount(); ++c) grid_->setColumnWidth(c, 800 / kTwips);

  // The sample count and samples are taken from the same table the grid shows, an empty one if the
  // read failed.
  e_.CantidadMuestras = tabla->filas();
  e_.HistoriaProceso = muestrasDe(*tabla, e_.NumSensores[t_]);
}

void FormConsulta::tarjas() { f_.mostrar(QStringLiteral("frmTarjas")); }
void FormConsulta::puchos() { f_.mostrar(QStringLiteral("frmPuchos1")); }
void FormConsulta::grafico() { f_.mostrar(QStringLiteral("frmGrafico")); }
void FormConsulta::buscar() { BuscarTarja(e_, s_); }

// Toggles all six report buttons together, Tarjas and Puchos included, whatever MostrarProceso set
// for them.
void FormConsulta::habilitarReporte(bool si) {
  for (const char* b : kBotonesReporte) boton(QString::fromLatin1(b))->setEnabled(si);
}

void FormConsulta::reporte(bool exportar) {
  // With no callback set, the click does nothing and the buttons stay enabled.
  if (!generarReporte) return;
  habilitarReporte(false);
  mensaje_->setText(Reporte::aviso(exportar));
  mensaje_->show();
  // If the form is destroyed before the report ends, the QPointer is null and the completion call
  // does nothing.
  QPointer<FormConsulta> yo(this);
  generarReporte(exportar, [yo] {
    if (yo) yo->terminarReporte();
  });
}

void FormConsulta::terminarReporte() {
  // The notice's room is kept when hidden, so the layout does not shift.
  mensaje_->hide();
  habilitarReporte(true);
}

}  // namespace cons
