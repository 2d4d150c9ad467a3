#include "platform/prompter.h"
#include "platform/pantalla.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdio>

namespace plat {

namespace {

constexpr int kSeparacion = 8;  // pixels between a box and the window it keeps clear of

// A box sized to its text alone gets its title shortened by the window manager: it is made at
// least as wide as the title needs. A message box fixes its own size from its layout, so the
// width goes in as a spacer there (replaced when the box is given another title).
void anchoParaTitulo(QDialog& caja) {
  const int ancho = anchoTitulo(caja.windowTitle());
  auto* mensaje = qobject_cast<QMessageBox*>(&caja);
  auto* rejilla = mensaje ? qobject_cast<QGridLayout*>(mensaje->layout()) : nullptr;
  if (!rejilla) {
    // An input box fixes its size from its layout too: its label takes the width.
    caja.setMinimumWidth(std::max(caja.minimumWidth(), ancho));
    if (auto* rotulo = caja.findChild<QLabel*>()) {
      const int margenes = caja.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &caja) +
                           caja.style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &caja);
      rotulo->setMinimumWidth(std::max(0, ancho - margenes));
    }
    return;
  }
  static const char kEspaciador[] = "espaciadorTitulo";
  if (auto* anterior = reinterpret_cast<QSpacerItem*>(caja.property(kEspaciador).value<quintptr>())) {
    rejilla->removeItem(anterior);
    delete anterior;
  }
  const QMargins m = rejilla->contentsMargins();
  auto* espaciador = new QSpacerItem(std::max(0, ancho - m.left() - m.right()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  rejilla->addItem(espaciador, rejilla->rowCount(), 0, 1, rejilla->columnCount());
  caja.setProperty(kEspaciador, QVariant::fromValue(reinterpret_cast<quintptr>(espaciador)));
}

// Moves a box that has just been shown below (or else above) each visible window that stays on
// top and that it would cover or hide under, when the screen has room for it there.
void despejar(QWidget* caja, const QVector<QPointer<QWidget>>& propias) {
  const QScreen* pantalla = caja->screen();
  if (!pantalla) return;
  const QRect area = pantalla->availableGeometry();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == caja || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || propias.contains(w)) continue;
    const QRect otro = w->frameGeometry();
    // A box not framed yet will get a frame like the other window's.
    const QRect mia = marcoDe(caja).isNull() ? caja->geometry().marginsAdded(marcoDe(w)) : caja->frameGeometry();
    if (!mia.intersects(otro.adjusted(-kSeparacion, -kSeparacion, kSeparacion, kSeparacion))) continue;
    QRect abajo = mia, arriba = mia;
    abajo.moveTop(otro.bottom() + 1 + kSeparacion);
    arriba.moveBottom(otro.top() - 1 - kSeparacion);
    if (area.contains(abajo)) caja->move(abajo.topLeft());
    else if (area.contains(arriba)) caja->move(arriba.topLeft());
  }
}

// Window managers keep a window above the window it is transient for: a box is made transient
// for the visible window that stays on top (the alarm window), so that it stays above it even
// when that window comes to the front again.
void sobreLasQueQuedanEncima(QWidget* caja, const QVector<QPointer<QWidget>>& propias) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == caja || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || propias.contains(w)) continue;
    caja->winId();
    if (caja->windowHandle() && w->windowHandle() && caja->windowHandle()->transientParent() != w->windowHandle())
      caja->windowHandle()->setTransientParent(w->windowHandle());
  }
}

}  // namespace

int anchoTitulo(const QString& titulo) {
  QFont letra = QApplication::font();
  letra.setBold(true);
  const QFontMetrics medida(letra);
  const int boton = medida.height() + 10;
  return medida.horizontalAdvance(titulo) + 5 * boton + 2 * kSeparacion;
}

QtPrompter::QtPrompter() {
  esperaAviso_.setSingleShot(true);
  esperaAviso_.setInterval(500);
  QObject::connect(&esperaAviso_, &QTimer::timeout, [this] { mostrarAvisoPendiente(); });
}

int QtPrompter::ejecutar(QDialog& caja) {
  caja.setWindowModality(Qt::ApplicationModal);
  caja.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  abiertas_.push_back(&caja);
  anchoParaTitulo(caja);
  sobreLasQueQuedanEncima(&caja, abiertas_);
  caja.show();
  despejar(&caja, abiertas_);
  // The window manager may place a new window itself: clear of the others again once it has.
  QPointer<QDialog> mostrada(&caja);
  QTimer::singleShot(250, &caja, [this, mostrada] {
    if (mostrada) despejar(mostrada, abiertas_);
  });
  const int r = caja.exec();
  abiertas_.removeAll(&caja);
  abiertas_.removeAll(nullptr);
  if (abiertas_.isEmpty()) mostrarAvisoPendiente();
  return r;
}

void QtPrompter::alFrente() {
  QVector<QPointer<QWidget>> cajas{aviso_};
  cajas += abiertas_;
  for (const QPointer<QWidget>& caja : cajas) {
    if (!caja || !caja->isVisible()) continue;
    sobreLasQueQuedanEncima(caja, cajas);
    caja->raise();
  }
}

int QtPrompter::mensaje(const QString& texto, int estilo, const QString& titulo) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(titulo);
  box.setText(texto);
  const int botones = estilo & 0x0F;
  const int icono = estilo & 0xF0;
  if (icono == Critico) box.setIcon(QMessageBox::Critical);
  else if (icono == Informacion) box.setIcon(QMessageBox::Information);
  else if (icono == 32) box.setIcon(QMessageBox::Question);
  else if (icono == 48) box.setIcon(QMessageBox::Warning);
  switch (botones) {
    case AceptarCancelar:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case SiNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
  }
  const std::pair<QMessageBox::StandardButton, QString> textos[] = {
      {QMessageBox::Ok, QStringLiteral("Aceptar")},
      {QMessageBox::Cancel, QStringLiteral("Cancelar")},
      {QMessageBox::Yes, QStringLiteral("Sí")},
      {QMessageBox::No, QStringLiteral("No")}};
  for (const auto& [boton, texto] : textos)
    if (QAbstractButton* b = box.button(boton)) b->setText(texto);
  switch (ejecutar(box)) {
    case QMessageBox::Ok: return RespuestaAceptar;
    case QMessageBox::Yes: return RespuestaSi;
    case QMessageBox::No: return RespuestaNo;
    default: return RespuestaCancelar;
  }
}

void QtPrompter::aviso(const QString& texto, const QString& titulo) {
  avisoTexto_ = texto;
  avisoTitulo_ = titulo;
  mostrarAvisoPendiente();
}

void QtPrompter::mostrarAvisoPendiente() {
  if (avisoTexto_.isEmpty()) return;
  // The operator is answering another box: this one waits for it to close.
  if (!abiertas_.isEmpty() || QApplication::activeModalWidget()) {
    esperaAviso_.start();
    return;
  }
  auto* box = qobject_cast<QMessageBox*>(aviso_.data());
  const bool nueva = !box;
  if (nueva) {
    // A window of its own: closing the form that was active must not take it away unread.
    box = new QMessageBox(QMessageBox::Critical, avisoTitulo_, avisoTexto_, QMessageBox::Ok, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    aviso_ = box;
  }
  box->setWindowTitle(avisoTitulo_);
  box->setText(avisoTexto_);
  anchoParaTitulo(*box);
  avisoTexto_.clear();
  avisoTitulo_.clear();
  if (nueva) sobreLasQueQuedanEncima(box, abiertas_);
  box->show();
  if (nueva) despejar(box, abiertas_);
  box->raise();
}

QString QtPrompter::entrada(const QString& texto, const QString& titulo) {
  QInputDialog dlg(QApplication::activeWindow());
  dlg.setWindowTitle(titulo);
  dlg.setLabelText(texto);
  dlg.setOkButtonText(QStringLiteral("Aceptar"));
  dlg.setCancelButtonText(QStringLiteral("Cancelar"));
  if (ejecutar(dlg) != QDialog::Accepted) return QString();
  return dlg.textValue();
}

int PrompterDesatendido::mensaje(const QString& texto, int estilo, const QString& titulo) {
  std::fprintf(stderr, "MENSAJE|%s|%s\n", qUtf8Printable(titulo), qUtf8Printable(texto));
  std::fflush(stderr);
  if (pausaMs_ > 0) {
    QEventLoop espera;
    QTimer::singleShot(pausaMs_, &espera, &QEventLoop::quit);
    espera.exec();
  }
  return (estilo & 0x0F) == SiNo ? RespuestaSi : RespuestaAceptar;
}

QString PrompterDesatendido::entrada(const QString& texto, const QString& titulo) {
  std::fprintf(stderr, "ENTRADA|%s|%s\n", qUtf8Printable(titulo), qUtf8Printable(texto));
  std::fflush(stderr);
  return respuestas_.isEmpty() ? QString() : respuestas_.takeFirst();
}

}  // namespace plat
