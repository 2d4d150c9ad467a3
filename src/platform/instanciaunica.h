#pragma once
// One running copy per installation. On this machine a name the system holds for the running
// copy, made from the installation folder's identity (device and inode): the same whatever path
// spells it, whoever runs it, and whether its folders take writes; the system drops it when the
// copy ends, however it ends. Between machines sharing the folder, a lock file in it, where it
// can be taken. When the program cannot start the operator is told why: another copy runs here,
// or the lock file is one this program cannot prove ended (another machine's, unreadable).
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
  // `instalacion`: the installation folder; `archivo`: the lock file shared between machines.
  InstanciaUnica(const QString& instalacion, const QString& archivo);
  ~InstanciaUnica();
  InstanciaUnica(const InstanciaUnica&) = delete;
  InstanciaUnica& operator=(const InstanciaUnica&) = delete;

  bool tomar();
  // Why tomar() failed, for the operator.
  AvisoInstancia aviso() const;

private:
  enum class Motivo { CopiaEnMarcha, OtroEquipo, AbandonadoSinBorrar, Ilegible, SinPermiso };
  Motivo motivoArchivo() const;
  // The hold on this machine: 1 taken, 0 another copy has it, -1 the system offers none.
  int tomarEnEquipo();

  QString instalacion_;
  QString archivo_;
  QLockFile cerrojo_;
  int socket_ = -1;
  bool copiaEnEquipo_ = false;
};

}  // namespace plat
