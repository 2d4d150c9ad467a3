#include "platform/pantalla.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace plat {

int px(int twips) { return qRound(twips / 15.0); }

QRect enTwips(int x, int y, int ancho, int alto) { return QRect(px(x), px(y), px(ancho), px(alto)); }

void centrarEnPantalla(QWidget* w) {
  const QScreen* pantalla = QGuiApplication::primaryScreen();
  if (!w || !pantalla) return;
  const QRect r = pantalla->geometry();
  w->move(r.x() + (r.width() - w->width()) / 2, r.y() + (r.height() - w->height()) / 2);
}

}  // namespace plat
