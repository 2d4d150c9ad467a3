#pragma once
// One running copy per installation, kept with a lock file. When the lock cannot be taken the
// operator is told why: another copy runs here, or the lock is one this program cannot prove
// alive (another machine's, unreadable, or left by an ended copy where it cannot be removed).
#include <QLockFile>
#include <QString>

namespace plat {

struct AvisoInstancia {
  QString texto;
  int estilo = 0;  // EstiloMensaje
  QString titulo;
};

class InstanciaUnica {
public:
  explicit InstanciaUnica(const QString& archivo);

  // Takes the lock; a lock left by a copy that has ended on this machine is taken over.
  bool tomar();
  // Why tomar() failed, for the operator.
  AvisoInstancia aviso() const;

private:
  enum class Motivo { CopiaEnMarcha, OtroEquipo, AbandonadoSinBorrar, Ilegible, SinPermiso };
  Motivo motivo() const;

  QString archivo_;
  QLockFile cerrojo_;
};

}  // namespace plat
