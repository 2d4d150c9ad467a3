/*
 * Shows a fixed-size, frameless splash window centred on the screen. paintEvent draws all of its
 * content: a vertical blue gradient, a white inset border, and centred lines of text at fixed
 * vertical positions.
 */
#include "monitoring/ventanainicio.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include "platform/pantalla.h"

namespace mon {

VentanaInicio::VentanaInicio() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmInicio"));
  // Design units divided by 15 give pixels: 8490 by 4665 becomes 566 by 311.
  setFixedSize(8490 / 15, 4665 / 15);
  plat::centrarEnPantalla(this);
}

void VentanaInicio::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fondo(0, 0, 0, height());
  fondo.setColorAt(0, QColor(0, 70, 140));
  fondo.setColorAt(1, QColor(120, 190, 230));
  g.fillRect(rect(), fondo);
  g.setPen(QPen(Qt::white, 2));
  // Inset by 6 on the top and left and by 7 on the bottom and right, so the 2-pixel pen stays
  // inside the window.
  g.drawRect(rect().adjusted(6, 6, -7, -7));
  g.setFont(QFont(QStringLiteral("Arial"), 36, QFont::Bold));
  g.drawText(QRect(0, 60, width(), 70), Qt::AlignCenter, QStringLiteral("BRENVOK"));
  g.setFont(QFont(QStringLiteral("Arial"), 13, QFont::Bold));
  g.drawText(QRect(0, 135, width(), 30), Qt::AlignCenter, QStringLiteral("Control de temperatura de túneles de frío"));
  g.setFont(QFont(QStringLiteral("Arial"), 11));
  g.drawText(QRect(0, 230, width(), 30), Qt::AlignCenter, QStringLiteral("Derodov od Evedodiruze"));
  g.drawText(QRect(0, 260, width(), 30), Qt::AlignCenter, QStringLiteral("Iniciando comunicación con los módulos..."));
}

}  // namespace mon
