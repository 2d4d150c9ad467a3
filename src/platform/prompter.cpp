#include "platform/prompter.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QInputDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <cstdio>

namespace plat {

int QtPrompter::mensaje(const QString& texto, int estilo, const QString& titulo) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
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
  switch (box.exec()) {
    case QMessageBox::Ok: return RespuestaAceptar;
    case QMessageBox::Yes: return RespuestaSi;
    case QMessageBox::No: return RespuestaNo;
    default: return RespuestaCancelar;
  }
}

void QtPrompter::aviso(const QString& texto, const QString& titulo) {
  auto* box = qobject_cast<QMessageBox*>(aviso_.data());
  if (!box) {
    box = new QMessageBox(QMessageBox::Critical, titulo, texto, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    aviso_ = box;
  }
  box->setWindowTitle(titulo);
  box->setText(texto);
  box->show();
  box->raise();
}

QString QtPrompter::entrada(const QString& texto, const QString& titulo) {
  QInputDialog dlg(QApplication::activeWindow());
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setWindowTitle(titulo);
  dlg.setLabelText(texto);
  dlg.setOkButtonText(QStringLiteral("Aceptar"));
  dlg.setCancelButtonText(QStringLiteral("Cancelar"));
  if (dlg.exec() != QDialog::Accepted) return QString();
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
