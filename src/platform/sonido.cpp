/*
 * QtSonido keeps one QSoundEffect and the last path it was given. It reloads the source only when
 * the path changes, and it stops before playing so that a repeat restarts the sound.
 */
#include "platform/sonido.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace plat {

QtSonido::QtSonido() : efecto_(std::make_unique<QSoundEffect>()) {}
QtSonido::~QtSonido() = default;

void QtSonido::reproducir(const QString& archivo) {
  if (!QFileInfo::exists(archivo)) return;
  if (archivo != actual_) {
    actual_ = archivo;
    efecto_->setSource(QUrl::fromLocalFile(archivo));
  }
  efecto_->stop();
  efecto_->play();
}

}  // namespace plat
