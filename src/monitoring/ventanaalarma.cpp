#include "monitoring/ventanaalarma.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/pantalla.h"

namespace mon {

namespace {

QPixmap imagenAdvertencia() {
  QPixmap p(51, 50);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(255, 204, 0));
  g.setPen(QPen(Qt::black, 2));
  g.drawPolygon(QPolygonF({QPointF(25.5, 3), QPointF(48, 46), QPointF(3, 46)}));
  g.setFont(QFont(QStringLiteral("Times New Roman"), 22, QFont::Bold));
  g.drawText(QRectF(0, 12, 51, 36), Qt::AlignCenter, QStringLiteral("!"));
  return p;
}

QLabel* etiquetaRoja(const QString& texto, int puntos) {
  auto* l = new QLabel(texto);
  l->setAlignment(Qt::AlignCenter);
  l->setFont(QFont(QStringLiteral("Times New Roman"), puntos, QFont::Bold));
  l->setStyleSheet(QStringLiteral("color: rgb(255,0,0); background: transparent;"));
  return l;
}

}  // namespace

VentanaAlarma::VentanaAlarma(QWidget* padre)
    : QDialog(padre, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus) {
  setWindowTitle(QStringLiteral("Atención"));
  setModal(false);
  // It comes to the front every second; it must never take the keyboard from the operator.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setStyleSheet(QStringLiteral("QDialog { background: rgb(192,192,192); }"));
  setFixedSize(9540 / 15, 2670 / 15);

  auto* arriba = new QHBoxLayout;
  auto* imagen = new QLabel;
  imagen->setPixmap(imagenAdvertencia());
  imagen->setFixedSize(765 / 15, 750 / 15);
  arriba->addWidget(imagen);
  arriba->addWidget(etiquetaRoja(QStringLiteral("ALARMA ACTIVADA"), 24), 1);
  arriba->addSpacing(765 / 15);

  label3_ = etiquetaRoja(QString(), 18);
  label2_ = etiquetaRoja(QString(), 18);
  aceptar_ = new QPushButton(QStringLiteral("Aceptar"));
  aceptar_->setFont(QFont(QStringLiteral("Times New Roman"), 12, QFont::Bold));
  aceptar_->setFixedSize(1452 / 15, 372 / 15);
  aceptar_->setFocusPolicy(Qt::NoFocus);
  aceptar_->setAutoDefault(false);
  aceptar_->setDefault(false);

  auto* v = new QVBoxLayout(this);
  v->addLayout(arriba);
  v->addWidget(label3_);
  v->addWidget(label2_);
  v->addWidget(aceptar_, 0, Qt::AlignHCenter);

  connect(aceptar_, &QPushButton::clicked, this, &VentanaAlarma::aceptada);
  timer2_.setInterval(900);
  connect(&timer2_, &QTimer::timeout, this, &VentanaAlarma::sonar);
  timer2_.start();

  plat::centrarEnPantalla(this);
}

void VentanaAlarma::mostrarTextos(const QString& textoTunel, const QString& sensor) {
  label3_->setText(textoTunel);
  label2_->setText(sensor);
}

QString VentanaAlarma::textoTunel() const { return label3_->text(); }
QString VentanaAlarma::textoSensor() const { return label2_->text(); }

}  // namespace mon
