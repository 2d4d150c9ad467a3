#pragma once
// The real program binary on a temporary installation, with nobody at the screen: its boxes are
// written to standard error (see PrompterDesatendido) and answered with OK.
#include <QProcess>
#include <QStringList>

namespace prueba {

class ProgramaReal {
public:
  ~ProgramaReal() { detener(); }
  static QString ruta();
  // Starts it on `carpeta`, offscreen, or on the X display `plataforma` names (":5").
  bool iniciar(const QString& carpeta, const QStringList& respuestas = {}, const QString& plataforma = "offscreen");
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

}  // namespace prueba
