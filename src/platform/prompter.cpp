#include "platform/prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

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
  box.setButtonText(QMessageBox::Ok, QStringLiteral("Aceptar"));
  box.setButtonText(QMessageBox::Cancel, QStringLiteral("Cancelar"));
  box.setButtonText(QMessageBox::Yes, QStringLiteral("Sí"));
  box.setButtonText(QMessageBox::No, QStringLiteral("No"));
  switch (box.exec()) {
    case QMessageBox::Ok: return RespuestaAceptar;
    case QMessageBox::Yes: return RespuestaSi;
    case QMessageBox::No: return RespuestaNo;
    default: return RespuestaCancelar;
  }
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

}  // namespace plat
