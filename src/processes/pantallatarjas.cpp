/*
 * Builds and runs the tag-entry windows: a pallet screen, or a first and second pucho screen that
 * share one process and act as one form. The constructor fixes the sector and process,
 * ArmarPantalla lays out headers, rows of four boxes and buttons from DisponerPantalla's numbers,
 * and CargarTarjas fills them with the process's fixed values and any saved tags. tramos tells
 * which screen owns which global row indices, so loading and saving walk both pucho screens in one
 * pass. The second pucho screen opens on the first one's first show, and closing either closes the
 * other.
 */
#include "processes/pantallatarjas.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/pantalla.h"
#include "platform/textovisible.h"

namespace proc {

namespace {

// The outer size in the layout includes the frame and caption; these are what the client area
// gives up to them.
constexpr int kMarcoAncho = 8;
constexpr int kMarcoAlto = 30;

QString tituloVentana(Pantalla p) {
  switch (p) {
    case Pantalla::Tarjas:
      return QStringLiteral("Ingreso de Tarjas");
    case Pantalla::Puchos1:
      return QStringLiteral("Ingreso de Puchos");
    case Pantalla::Puchos2:
      return QStringLiteral("Ingreso de Puchos Segunda Pantalla");
  }
  return {};
}

// Suffix of the pucho screens' object names; its last character also ends their row-label and
// button names.
QString sufijo(Pantalla p) {
  switch (p) {
    case Pantalla::Tarjas:
      return {};
    case Pantalla::Puchos1:
      return QStringLiteral("Pucho1");
    case Pantalla::Puchos2:
      return QStringLiteral("Pucho2");
  }
  return {};
}

QFont negrita(double puntos) { return plat::fuente(QStringLiteral("MS Sans Serif"), puntos, true); }

// Room a row label leaves its text: inside the border, after the indent.
constexpr int kSangria = 2;

// A row label shows its whole number: "Pucho Nº68" must never pass for "Pucho Nº6".
void ajustarEtiqueta(QLabel* l) {
  QFont f = l->font();
  const QRect r = l->contentsRect();
  // The room given is the contents width less the same indent set on the label, so the fitted text
  // clears it.
  f.setPointSizeF(plat::puntosQueCaben(f, l->text(), QSizeF(r.width() - kSangria, r.height()), false, 5));
  l->setFont(f);
}

// Column header: 600 twips from the top, one row pitch (255) tall, boxed and centred; left and
// width come in twips.
QLabel* encabezado(QWidget* padre, const QString& texto, int left, int ancho, const QString& nombre) {
  auto* l = new QLabel(texto, padre);
  l->setObjectName(nombre);
  l->setAlignment(Qt::AlignCenter);
  l->setFrameShape(QFrame::Box);
  l->setGeometry(aPixeles(QRect(left, 600, ancho, 255)));
  return l;
}

const QString kTituloError = QStringLiteral("Error ingreso de datos");

}  // namespace

// Names by which plat::Formularios finds, shows and closes each screen; the two pucho screens find
// each other through them.
QString PantallaTarjas::nombre(Pantalla p) {
  switch (p) {
    case Pantalla::Tarjas:
      return QStringLiteral("frmTarjas");
    case Pantalla::Puchos1:
      return QStringLiteral("frmPuchos1");
    case Pantalla::Puchos2:
      return QStringLiteral("frmPuchos2");
  }
  return {};
}

// Qt::Window makes the screen a top-level window even with a parent.
PantallaTarjas::PantallaTarjas(Pantalla p, mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f,
                               QWidget* padre)
    : QWidget(padre, Qt::Window), pantalla_(p), e_(e), s_(s), f_(f) {
  setObjectName(nombre(p));
  setWindowTitle(tituloVentana(p));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(plat::fuente(QStringLiteral("MS Sans Serif"), 8.25));

  // The screen stays with the process it was opened for, whatever the query form shows later.
  sector_ = e_.SectorTarjas;
  proceso_ = e_.ProcesoTarjas;
  // The second pucho screen takes the first one's sector and process, so both load and save the
  // same process.
  if (p == Pantalla::Puchos2) {
    socio_ = f_.abierto<PantallaTarjas>(nombre(Pantalla::Puchos1));
    if (socio_) {
      sector_ = socio_->sector_;
      proceso_ = socio_->proceso_;
    }
  }
  // Order matters: CargarTarjas walks the rows and reads the datos_ that ArmarPantalla sets up.
  ArmarPantalla();
  CargarTarjas();
}

// Looked up by name on every call, so the first pucho screen also finds the second; the pallet
// screen has no partner.
PantallaTarjas* PantallaTarjas::socio() const {
  if (pantalla_ == Pantalla::Tarjas) return nullptr;
  return f_.abierto<PantallaTarjas>(nombre(pantalla_ == Pantalla::Puchos1 ? Pantalla::Puchos2 : Pantalla::Puchos1));
}

void PantallaTarjas::ArmarPantalla() {
  // The second pucho screen is opened by the first one, which has just read the same process row.
  if (socio_) datos_ = socio_->datos_;
  else if (!s_.terminando) datos_ = LeerProcesoDeTarjas(s_, sector_, proceso_);
  disp_ = DisponerPantalla(pantalla_, cantidadTarjas());
  const QString suf = sufijo(pantalla_);

  const QStringList textos{QStringLiteral("N\u00BA de Tarja"), QStringLiteral("Producto"), QStringLiteral("Embalaje"),
                           QStringLiteral("Envase")};
  const auto izq = encabezadosLeft(pantalla_, 0);
  const auto der = encabezadosLeft(pantalla_, 1);
  const QStringList nombresIzq{QStringLiteral("Label9"), QStringLiteral("Label10"), QStringLiteral("Label11"),
                               QStringLiteral("Label12")};
  // Left headers always show; right headers are built on every screen but shown only when the
  // layout has two columns.
  for (int i = 0; i < 4; ++i) {
    encabezado(this, textos[i], izq[i], kAnchos[i], nombresIzq[i]);
    encabezadosDer_[i] = encabezado(this, textos[i], der[i], kAnchos[i], QStringLiteral("encabezadoDer%1").arg(i));
    encabezadosDer_[i]->setVisible(disp_.dosColumnas);
  }

  // Row 0 is always there, as drawn; rows 1 and up follow it.
  const QString nombreEtiqueta = pantalla_ == Pantalla::Tarjas ? QStringLiteral("lblNroPallet") : QStringLiteral("lblNroPucho") + suf.right(1);
  const QStringList nombresCajas = pantalla_ == Pantalla::Tarjas
                                       ? QStringList{"txtNroTarja", "txtProducto", "txtEmbalaje", "txtEnvase"}
                                       : QStringList{"txtNro" + suf, "txtProducto" + suf, "txtEmbalaje" + suf, "txtEnvase" + suf};
  // At least one row is built, so filas_[0] exists for the focus call below even when the layout
  // asks for none.
  const int n = std::max(disp_.filas, 1);
  QWidget* anterior = nullptr;
  for (int k = 0; k < n; ++k) {
    Fila fila;
    fila.etiqueta = new QLabel(textoFila(pantalla_, disp_, k), this);
    fila.etiqueta->setObjectName(QStringLiteral("%1_%2").arg(nombreEtiqueta).arg(k));
    fila.etiqueta->setFont(negrita(8.25));
    fila.etiqueta->setFrameShape(QFrame::Box);
    fila.etiqueta->setAutoFillBackground(true);
    fila.etiqueta->setBackgroundRole(QPalette::Button);
    fila.etiqueta->setGeometry(aPixeles(etiquetaFila(pantalla_, k)));
    fila.etiqueta->setIndent(kSangria);
    // Called after geometry, frame and indent are set, because the fit is measured against the
    // label's final contents rectangle.
    ajustarEtiqueta(fila.etiqueta);
    const auto cajas = cajasFila(pantalla_, k);
    for (int c = 0; c < 4; ++c) {
      auto* caja = new QLineEdit(this);
      // Each name carries its row index, e.g. txtNroPucho2_5 for row 5's tag box on the second
      // pucho screen.
      caja->setObjectName(QStringLiteral("%1_%2").arg(nombresCajas[c]).arg(k));
      caja->setAlignment(Qt::AlignCenter);
      caja->setGeometry(aPixeles(cajas[c]));
      caja->setValidator(new plat::ValidadorTextoVisible(caja));
      plat::legibleDeshabilitada(caja);
      // Tab order runs through the four boxes of each row, row after row, then on to Guardar and
      // Cancelar.
      if (anterior) setTabOrder(anterior, caja);
      anterior = caja;
      fila.cajas[c] = caja;
    }
    filas_.push_back(fila);
  }

  guardar_ = new QPushButton(QStringLiteral("Guardar"), this);
  // Pucho screens append "Puchos1" or "Puchos2"; the pallet screen keeps the bare names.
  guardar_->setObjectName(QStringLiteral("cmdAceptar") + (suf.isEmpty() ? QString() : QStringLiteral("Puchos") + suf.right(1)));
  cancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
  cancelar_->setObjectName(QStringLiteral("cmdCancelar") + (suf.isEmpty() ? QString() : QStringLiteral("Puchos") + suf.right(1)));
  for (QPushButton* b : {guardar_, cancelar_}) b->setCursor(Qt::PointingHandCursor);
  guardar_->setGeometry(aPixeles(QRect(disp_.guardarLeft, disp_.botonesTop, 1215, 435)));
  cancelar_->setGeometry(aPixeles(QRect(disp_.cancelarLeft, disp_.botonesTop, 1215, 435)));
  guardar_->setVisible(disp_.botones);
  cancelar_->setVisible(disp_.botones);
  // A split first pucho screen hides its buttons and takes them out of the focus chain; the second
  // screen saves for both.
  if (disp_.botones) {
    if (anterior) setTabOrder(anterior, guardar_);
    setTabOrder(guardar_, cancelar_);
  } else {
    guardar_->setFocusPolicy(Qt::NoFocus);
    cancelar_->setFocusPolicy(Qt::NoFocus);
  }
  connect(guardar_, &QPushButton::clicked, this, &PantallaTarjas::GuardarTarjas);
  connect(cancelar_, &QPushButton::clicked, this, &QWidget::close);
  filas_[0].cajas[0]->setFocus();

  // Outer twips to client pixels: width 7482 gives 498 px, less the 8-px frame, 490; the floor of
  // 1 keeps the size valid.
  const QSize interior(std::max(aPixeles(disp_.ancho) - kMarcoAncho, 1), std::max(aPixeles(disp_.alto) - kMarcoAlto, 1));
  titulo_ = new QLabel(QStringLiteral("Proceso: ") + proceso_, this);
  titulo_->setObjectName(QStringLiteral("lblTitulo"));
  titulo_->setFont(negrita(12));
  titulo_->adjustSize();
  tunel_ = new QLabel(sector_, this);
  tunel_->setObjectName(QStringLiteral("lblTunel"));
  tunel_->setFont(negrita(12));
  tunel_->move(aPixeles(120), aPixeles(120));
  tunel_->adjustSize();
  // "Proceso: <number>" always shows whole: a tunnel name too long for the room it leaves gets
  // smaller, then gives up its middle.
  const int cabe = interior.width() - 2 * aPixeles(120) - aPixeles(230) - titulo_->width();
  // Only a name that does not fit is shrunk: at 490 px of client width a 200-px title leaves the
  // tunnel 490 − 16 − 15 − 200 = 259 px.
  if (tunel_->width() > cabe) {
    tunel_->resize(std::max(cabe, 1), tunel_->height());
    plat::ajustarRotulo(tunel_, sector_, 8);
  }
  // Placed after any shrinking, so the title starts 15 px past the tunnel label's final width.
  titulo_->move(tunel_->width() + aPixeles(230), aPixeles(120));

  resize(interior);
  // Fallback desktop when no primary screen is reported.
  QRect escritorio(0, 0, 1024, 768);
  if (QScreen* pantalla = QGuiApplication::primaryScreen()) escritorio = pantalla->availableGeometry();
  QPoint junto;
  // The partner's position goes to twips so posicionVentana can add its 300-twip offset; the
  // result comes back in pixels.
  if (socio_) junto = socio_->pos() * kTwipsPorPixel;
  QPoint lugar = posicionVentana(disp_, escritorio.size() * kTwipsPorPixel, junto) / kTwipsPorPixel;
  // Centred places are relative to the available area, so its origin is added; the
  // partner-relative place is already in desktop coordinates.
  if (disp_.lugar != Lugar::JuntoAPuchos1) lugar += escritorio.topLeft();
  // A window wider than the desktop keeps its caption bar reachable.
  move(std::max(lugar.x(), escritorio.left()), std::max(lugar.y(), escritorio.top()));
}

// Segments of work: owning screen, global index of its first row, row count. Pallets and an
// unsplit first pucho screen give one; the second pucho screen gives the split first screen's rows
// from 0 and its own from 68.
QVector<PantallaTarjas::Tramo> PantallaTarjas::tramos() {
  switch (pantalla_) {
    case Pantalla::Tarjas:
      return {{this, 0, disp_.filas}};
    case Pantalla::Puchos1:
      // The split screen is loaded and saved by the second one.
      if (disp_.dividida) return {};
      return {{this, 0, disp_.filas}};
    case Pantalla::Puchos2: {
      QVector<Tramo> r;
      if (socio_ && socio_->disp_.dividida) r.push_back({socio_.data(), 0, socio_->disp_.filas});
      r.push_back({this, kFilasPorPantalla, disp_.filas});
      return r;
    }
  }
  return {};
}

void PantallaTarjas::CargarTarjas() {
  const auto partes = tramos();
  // Nothing to load for a split first pucho screen or while the program is ending.
  if (partes.isEmpty() || s_.terminando) return;
  const QString producto = datos_ ? datos_->producto : QString();
  const QString envase = datos_ ? datos_->envase : QString();
  for (const Tramo& t : partes) {
    for (int i = 0; i < t.filas; ++i) {
      const Fila& f = t.dueno->filas_[i];
      // Product and container are editable only when esVarios holds for the process's value;
      // otherwise they show that value.
      f.cajas[1]->setEnabled(esVarios(producto));
      plat::ponerTexto(f.cajas[1], esVarios(producto) ? QString() : producto);
      // Packing is always enabled and emptied for the operator to type.
      f.cajas[2]->setEnabled(true);
      f.cajas[2]->clear();
      f.cajas[3]->setEnabled(esVarios(envase));
      plat::ponerTexto(f.cajas[3], esVarios(envase) ? QString() : envase);
      f.cajas[0]->clear();
    }
  }
  // Saved rows come from the pucho or pallet table, each at its global index.
  const auto guardadas = LeerTarjas(s_, tablaDe(pantalla_ != Pantalla::Tarjas), sector_, proceso_);
  if (!guardadas) return;
  // Each saved row goes to the segment covering its index: row 70 falls in the segment from 68, at
  // its row 2; uncovered rows are dropped. Saved values replace all four boxes, fixed ones
  // included.
  for (int k = 0; k < guardadas->size(); ++k) {
    for (const Tramo& t : partes) {
      const int i = k - t.desde;
      if (i < 0 || i >= t.filas) continue;
      const TextosTarja& g = (*guardadas)[k];
      const Fila& f = t.dueno->filas_[i];
      const QString textos[] = {g.tarja, g.producto, g.embalaje, g.envase};
      for (int c = 0; c < 4; ++c) plat::ponerTexto(f.cajas[c], textos[c]);
    }
  }
}

int PantallaTarjas::mensaje(const QString& texto, int estilo, const QString& titulo) {
  // Nothing of this window is touched once the box returns: it may have been closed meanwhile.
  // mon::mensaje holds the state and services itself and never reaches back through `this`.
  return mon::mensaje(e_, s_, texto, estilo, titulo);
}

// Clears the offending tag and brings its window forward for retyping; the owner may be the other
// pucho screen.
void PantallaTarjas::enfocar(PantallaTarjas* dueno, int fila) {
  QLineEdit* caja = dueno->filas_[fila].cajas[0];
  caja->clear();
  dueno->activateWindow();
  caja->setFocus();
}

void PantallaTarjas::GuardarTarjas() {
  const auto partes = tramos();
  if (partes.isEmpty() || s_.terminando) return;
  // The window may close while a message box is up; yo and the owner guards are checked after each
  // box before widgets are touched.
  QPointer<PantallaTarjas> yo(this);

  // Repeats are sought within each segment's tags; the first segment with one stops the save and
  // focus goes to the row FilaRepetida reports.
  for (const Tramo& t : partes) {
    QStringList tarjas;
    for (int i = 0; i < t.filas; ++i) tarjas << t.dueno->filas_[i].cajas[0]->text();
    const int r = FilaRepetida(tarjas);
    if (r < 0) continue;
    QPointer<PantallaTarjas> dueno(t.dueno);
    mensaje(QStringLiteral("No se puede repetir el número de tarja en el mismo proceso"), plat::Critico, kTituloError);
    if (yo && dueno) enfocar(dueno, r);
    return;
  }
  e_.MensajeActivo = false;

  // filas is the flattened list in global order; origen maps each of its indices back to the
  // screen and row it came from.
  QVector<TextosTarja> filas;
  QVector<std::pair<PantallaTarjas*, int>> origen;
  for (const Tramo& t : partes) {
    for (int i = 0; i < t.filas; ++i) {
      const Fila& f = t.dueno->filas_[i];
      filas.push_back({f.cajas[0]->text(), f.cajas[1]->text(), f.cajas[2]->text(), f.cajas[3]->text()});
      origen.push_back({t.dueno, i});
    }
  }
  const bool puchos = pantalla_ != Pantalla::Tarjas;
  const QString noGuardadas = QStringLiteral("No se pudieron guardar las tarjas. Consulte con su proveedor del Software.");
  // Only pucho tags are checked against other processes; a failed lookup stops the save with the
  // general message.
  if (puchos) {
    QStringList tarjas;
    for (const auto& f : filas) tarjas << f.tarja;
    bool fallo = false;
    const auto ajena = BuscarTarjaAjena(s_, tarjas, proceso_, &fallo);
    if (s_.terminando) return;
    if (fallo) {
      mensaje(noGuardadas, plat::Critico, kTituloError);
      return;
    }
    if (ajena) {
      // ajena->fila indexes the flattened list, so origen tells which screen and row hold that
      // tag.
      QPointer<PantallaTarjas> dueno(origen[ajena->fila].first);
      mensaje(QStringLiteral("No se puede repetir el número de tarja. Tarja ingresada en el proceso ") + ajena->proceso +
                  QStringLiteral(", del sector ") + ajena->sector,
              plat::Critico, kTituloError);
      if (yo && dueno) enfocar(dueno, origen[ajena->fila].second);
      return;
    }
  }

  // Rows are saved from the first segment's global index: 0 normally, 68 for a second pucho screen
  // whose first screen is not split.
  const int primera = partes.first().desde;
  const auto r = proc::GuardarTarjas(s_, tablaDe(puchos), sector_, proceso_, primera, filas);
  if (s_.terminando || !yo) return;
  if (r.estado == ResultadoGuardado::FaltanFilas) {
    // Numbers shown are 1-based: primera 68, 20 rows and almacenadas 75 give "los puchos 76 a 88";
    // almacenadas below primera gives 69 to 88.
    const int desde = std::max(r.almacenadas, primera) + 1;
    const int hasta = primera + static_cast<int>(filas.size());
    const QString cosa = puchos ? QStringLiteral("pucho") : QStringLiteral("pallet");
    const QString cuales = desde == hasta ? QStringLiteral("el %1 %2").arg(cosa).arg(desde)
                                          : QStringLiteral("los %1s %2 a %3").arg(cosa).arg(desde).arg(hasta);
    mensaje(QStringLiteral("No se guardaron las tarjas: el proceso no tiene registro para ") + cuales +
                QStringLiteral(". Consulte con su proveedor del Software."),
            plat::Critico, kTituloError);
    return;
  }
  if (r.estado != ResultadoGuardado::Hecho) {
    mensaje(noGuardadas, plat::Critico, kTituloError);
    return;
  }
  guardar_->setEnabled(false);
  mensaje(QStringLiteral("Tarjas Ingresadas"), plat::Informacion, QStringLiteral("Ingreso de Tarjas"));
  // Closing a pucho screen also closes its partner through closeEvent.
  if (yo) close();
}

void PantallaTarjas::showEvent(QShowEvent* ev) {
  QWidget::showEvent(ev);
  // Only the first show opens the second screen; later shows after hiding do nothing.
  if (mostrada_) return;
  mostrada_ = true;
  // Opened last, once this screen is registered, so the second one finds its rows.
  if (pantalla_ == Pantalla::Puchos1 && disp_.dividida) f_.mostrar(nombre(Pantalla::Puchos2));
}

void PantallaTarjas::closeEvent(QCloseEvent* ev) {
  // Set before the partner is closed, so the partner's closeEvent sees this one closing and does
  // not close it back.
  cerrando_ = true;
  QWidget::closeEvent(ev);
  if (pantalla_ == Pantalla::Tarjas) return;
  // The two pucho screens close together, whichever is closed first.
  PantallaTarjas* otro = socio();
  if (otro && !otro->cerrando_) f_.cerrar(nombre(otro->pantalla_));
}

}  // namespace proc
