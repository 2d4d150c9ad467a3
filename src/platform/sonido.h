#pragma once
// Playing a wave file, behind a seam: tests have no sound card and count the plays instead.
#include <QString>
#include <memory>

class QSoundEffect;

namespace plat {

class Sonido {
public:
  virtual ~Sonido() = default;
  // Plays the file asynchronously; a new call cuts off a sound still playing. Failures are silent.
  virtual void reproducir(const QString& archivo) = 0;
};

class QtSonido : public Sonido {
public:
  QtSonido();
  ~QtSonido() override;
  void reproducir(const QString& archivo) override;

private:
  std::unique_ptr<QSoundEffect> efecto_;
  QString actual_;
};

}  // namespace plat
