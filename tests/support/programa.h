#pragma once
// The real program binary on a temporary installation, with nobody at the screen: its boxes are
// written to standard error (see PrompterDesatendido) and answered with OK.
#include <QProcess>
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
};

// Script lines that start a process through the process window: the start form filled in with
// origin "Fundo Sur", destination "Puerto", container "Caja 5 kg", condition "Normal", then accepted.
QString guionIniciarProceso(const QString& numero, const QString& producto, int pallets, int puchos);

// The simulator with the `planta` lines, the installation configured by `c` on it with one
// administrator, and the real program running there (check QTest::currentTestFailed() after).
void arrancar(SimuladorPlc& sim, Instalacion& inst, ProgramaReal& programa, const ConfigPrueba& c,
              const QStringList& planta, const QString& guion = {}, const QStringList& respuestas = {},
              const QString& plataforma = "offscreen");

}  // namespace prueba
