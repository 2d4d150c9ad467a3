#include "platform/gestorventanas.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace plat {

namespace {

// Motif window-manager hints, the property window managers read for a window's buttons.
constexpr uint32_t kPistaFunciones = 1u << 0;
constexpr uint32_t kPistaDecoracion = 1u << 1;
constexpr uint32_t kFuncionMover = 1u << 2;
constexpr uint32_t kDecoracionBorde = 1u << 1;
constexpr uint32_t kDecoracionTitulo = 1u << 3;

void pedirSinBotones(QWidget* ventana) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  static const char kNombre[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atomo =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kNombre - 1, kNombre), nullptr);
  if (!atomo) return;
  const uint32_t pistas[5] = {kPistaFunciones | kPistaDecoracion, kFuncionMover, kDecoracionBorde | kDecoracionTitulo, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(ventana->winId()), atomo->atom, atomo->atom, 32, 5,
                      pistas);
  xcb_flush(c);
  free(atomo);
}

// Qt writes its own hints whenever it makes the native window or changes its flags: these are
// written again just before every showing.
class PistasAlMostrar : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Show) pedirSinBotones(static_cast<QWidget*>(objeto));
    return false;
  }
};

}  // namespace

void sinBotonesDeVentana(QWidget* ventana) {
  if (!ventana || QGuiApplication::platformName() != QStringLiteral("xcb")) return;
  ventana->installEventFilter(new PistasAlMostrar(ventana));
  if (ventana->isVisible()) pedirSinBotones(ventana);
}

}  // namespace plat
