#pragma once
// One running copy per installation, kept with a lock file. When the lock cannot be taken the
// operator is told why: another copy runs here, or the lock is one this program cannot prove
// alive (another machine's, unreadable, or left by an ended copy where it cannot be removed).
#include <QLockFile>
#include <QString>
#include <memory>

namespace plat {

struct AvisoInstancia {
  QString texto;
  int estilo = 0;  // EstiloMensaje
  QString titulo;
};

class InstanciaUnica {
public:
  // `alterno`: where the lock goes when the folder of `archivo` takes no files (a full disk, a
  // read-only folder), so that the program still runs once per installation and watches.
  explicit InstanciaUnica(const QString& archivo, const QString& alterno = {});

  // Takes the lock; a lock left by a copy that has ended on this machine is taken over.
  bool tomar();
  // The lock is in the alternative place.
  bool enAlterno() const { return alterno_ && alterno_->isLocked(); }
  // Why tomar() failed, for the operator.
  AvisoInstancia aviso() const;

private:
  enum class Motivo { CopiaEnMarcha, OtroEquipo, AbandonadoSinBorrar, Ilegible, SinPermiso };
  Motivo motivo() const;

  QString archivo_;
  QLockFile cerrojo_;
  std::unique_ptr<QLockFile> alterno_;
};

}  // namespace plat
