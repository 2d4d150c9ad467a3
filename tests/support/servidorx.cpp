/*
 * Starts Xvfb and openbox as child processes and reads window-manager state over the X connection
 * the Qt application already holds. ServidorX lets Xvfb pick a free display and records it as
 * ":N". The GestorVentanas queries need the application itself to run on xcb; they read 32-bit
 * properties of the root or of a widget's window through propiedad, which looks up the atom by
 * name on each call. pedirCierre sends a close request to the root window for the manager to act
 * on. With no X11 connection every query gives an empty result and pedirCierre does nothing.
 */
#include "support/servidorx.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <xcb/xcb.h>

namespace prueba {

ServidorX::~ServidorX() {
  if (proceso_.state() != QProcess::NotRunning) {
    proceso_.terminate();
    // Terminate first, kill after 3 s; the second wait lets the killed process finish either way.
    if (!proceso_.waitForFinished(3000)) proceso_.kill();
    proceso_.waitForFinished(3000);
  }
}

bool ServidorX::iniciar(const QString& pantalla) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  if (xvfb.isEmpty()) return false;
  // -displayfd: Xvfb picks a free display and writes its number once it is ready.
  proceso_.start(xvfb, {"-displayfd", "1", "-screen", "0", pantalla, "-nolisten", "tcp"});
  if (!proceso_.waitForStarted(5000)) return false;
  // Up to 100 waits of 100 ms each, about 10 s, for the display number; without it readLine gives
  // nothing and iniciar fails.
  for (int i = 0; i < 100 && !proceso_.canReadLine(); ++i) proceso_.waitForReadyRead(100);
  const QString numero = QString::fromLatin1(proceso_.readLine()).trimmed();
  if (numero.isEmpty()) return false;
  // A line "5" gives ":5".
  display_ = ":" + numero;
  return true;
}

namespace {

xcb_connection_t* conexion() {
  // Null when there is no application or its platform is not X11, for example offscreen.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Only the first screen's root window is used.
xcb_window_t raiz(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t atomo(xcb_connection_t* c, const char* nombre) {
  // only_if_exists is 0, so a missing atom is created; a failed request gives XCB_ATOM_NONE. The
  // reply is allocated by xcb and freed here.
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(nombre)), nombre), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// The 32-bit values of a window property.
QVector<quint32> propiedad(xcb_window_t ventana, const char* nombre) {
  xcb_connection_t* c = conexion();
  QVector<quint32> valores;
  if (!c) return valores;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, ventana, atomo(c, nombre), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  // A missing property, a failed request or a format other than 32 bits gives an empty vector; the
  // value length is in bytes, hence the division by 4.
  if (r && r->format == 32) {
    const auto* v = static_cast<const quint32*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) valores << v[i];
  }
  free(r);
  return valores;
}

xcb_window_t id(const QWidget* w) { return static_cast<xcb_window_t>(w->winId()); }

}  // namespace

GestorVentanas::~GestorVentanas() {
  if (proceso_.state() != QProcess::NotRunning) {
    proceso_.terminate();
    if (!proceso_.waitForFinished(3000)) proceso_.kill();
    proceso_.waitForFinished(3000);
  }
}

bool GestorVentanas::iniciar() {
  const QString openbox = QStandardPaths::findExecutable("openbox");
  xcb_connection_t* c = conexion();
  if (openbox.isEmpty() || !c) return false;
  proceso_.start(openbox, {"--sm-disable"});
  if (!proceso_.waitForStarted(5000)) return false;
  // The root gets _NET_SUPPORTING_WM_CHECK once the manager runs; up to 10 s is allowed.
  return QTest::qWaitFor([c] { return !propiedad(raiz(c), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 10000);
}

QVector<quint32> GestorVentanas::pila() {
  xcb_connection_t* c = conexion();
  return c ? propiedad(raiz(c), "_NET_CLIENT_LIST_STACKING") : QVector<quint32>();
}

bool GestorVentanas::encima(const QWidget* arriba, const QWidget* abajo) {
  const QVector<quint32> p = pila();
  const qsizetype a = p.indexOf(id(arriba)), b = p.indexOf(id(abajo));
  // The list runs bottom to top, so a higher index is higher in the stack; a window missing from
  // the list makes the answer false.
  return a >= 0 && b >= 0 && a > b;
}

QStringList GestorVentanas::accionesPermitidas(const QWidget* ventana) {
  xcb_connection_t* c = conexion();
  QStringList nombres;
  if (!c) return nombres;
  for (quint32 a : propiedad(id(ventana), "_NET_WM_ALLOWED_ACTIONS")) {
    // One round trip per atom; an atom whose name cannot be fetched is skipped.
    xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!r) continue;
    nombres << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r))
                   .remove(QStringLiteral("_NET_WM_ACTION_"));
    free(r);
  }
  return nombres;
}

QVector<quint32> GestorVentanas::pistasMotif(const QWidget* ventana) { return propiedad(id(ventana), "_MOTIF_WM_HINTS"); }

void GestorVentanas::pedirCierre(const QWidget* ventana) {
  xcb_connection_t* c = conexion();
  if (!c) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = id(ventana);
  ev.type = atomo(c, "_NET_CLOSE_WINDOW");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = 2;  // from a pager or the like: the operator's own request
  // Sent to the root with both substructure masks, the way a client's request reaches the window
  // manager; the flush sends it at once.
  xcb_send_event(c, 0, raiz(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

}  // namespace prueba
