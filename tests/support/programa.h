#pragma once
// The real program binary on a temporary installation, with nobody at the screen: its boxes are
// written to standard error (see PrompterDesatendido) and answered with OK.
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "support/instalacion.h"
#include "support/simulador.h"

namespace prueba {

class ProgramaReal {
public:
  ~ProgramaReal() { detener(); }
  static QString ruta();
  // Starts it on `carpeta`, offscreen, or on the X display `plataforma` names (":5"). A `guion`
  // is written to <carpeta>/guion.txt and played by the program (ZEVURIVOV_GUION).
  bool iniciar(const QString& carpeta, const QStringList& respuestas = {}, const QString& plataforma = "offscreen",
               const QString& guion = {});
  // Later starts run as user number `uid` (a test run by the superuser), its group the same number.
  void comoUsuario(uint uid) { usuario_ = uid; }
  // Later starts have `clave` set to `valor` in their environment.
  void fijarEntorno(const QString& clave, const QString& valor) { entorno_.insert(clave, valor); }
  void detener();
  void matar();  // SIGKILL
  bool enMarcha() const { return proceso_.state() == QProcess::Running; }
  // Boxes shown so far, as "title|text".
  QStringList mensajes();
  // All it wrote to standard error so far (for a failing check's message).
  QString salida();
  QProcess& proceso() { return proceso_; }

private:
  QProcess proceso_;
  QString salida_;
  uint usuario_ = 0;
  QProcessEnvironment entorno_;
};

// The folder and all in it open to every user, for a program run by another user (chmod -R a+rwX).
void abrirATodos(const QString& carpeta);

// Script lines that start a process through the process window: the start form filled in with
// origin "Fundo Sur", destination "Puerto", container "Caja 5 kg", condition "Normal", then accepted.
QString guionIniciarProceso(const QString& numero, const QString& producto, int pallets, int puchos);

// The simulator with the `planta` lines, the installation configured by `c` on it with one
// administrator, and the real program running there (check QTest::currentTestFailed() after).
void arrancar(SimuladorPlc& sim, Instalacion& inst, ProgramaReal& programa, const ConfigPrueba& c,
              const QStringList& planta, const QString& guion = {}, const QStringList& respuestas = {},
              const QString& plataforma = "offscreen");

}  // namespace prueba
