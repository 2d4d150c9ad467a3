#pragma once
// Message and input boxes behind one seam, so tests script the answers.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QDialog;

namespace plat {

// Message-box styles and answers the program uses.
enum EstiloMensaje : int {
  SoloAceptar = 0,        // OK alone
  AceptarCancelar = 1,    // OK and Cancel
  SiNo = 4,               // Yes and No
  Critico = 16,           // stop icon with OK
  Informacion = 64,       // information icon with OK
};
enum RespuestaMensaje : int { RespuestaAceptar = 1, RespuestaCancelar = 2, RespuestaSi = 6, RespuestaNo = 7 };

// Width a window needs for its whole title to show in a window manager's title bar: the title
// in the bold face title bars use (no smaller than the program's) and room for the manager's
// icon and buttons beside it.
int anchoTitulo(const QString& titulo);

class Prompter {
public:
  virtual ~Prompter() = default;
  // Modal for the whole application; returns the button pressed.
  virtual int mensaje(const QString& texto, int estilo, const QString& titulo) = 0;
  // Modal input box without default text; empty text on Cancel.
  virtual QString entrada(const QString& texto, const QString& titulo) = 0;
  // A warning that waits for no answer and blocks no other window; a later one replaces the
  // one still open instead of piling up. By default it is a message box like the others.
  virtual void aviso(const QString& texto, const QString& titulo) { mensaje(texto, Critico, titulo); }
  // A window that stays on top (the alarm window) has just come to the front: the open boxes
  // come back above it.
  virtual void alFrente() {}
};

// Real boxes (QMessageBox / QInputDialog), application-modal. Every box stays on top, so that
// no window that stays on top (the alarm window) hides it, and opens clear of such windows when
// the screen has room, so that both show. A warning waits while another modal box is open, so
// that the operator never has two boxes stacked on each other.
class QtPrompter : public Prompter {
public:
  QtPrompter();
  ~QtPrompter() override { delete aviso_.data(); }  // the warning box has no parent window
  int mensaje(const QString& texto, int estilo, const QString& titulo) override;
  QString entrada(const QString& texto, const QString& titulo) override;
  void aviso(const QString& texto, const QString& titulo) override;
  void alFrente() override;

private:
  // Shows a modal box and waits for its answer.
  int ejecutar(QDialog& caja);
  void mostrarAvisoPendiente();

  QPointer<QWidget> aviso_;
  QVector<QPointer<QWidget>> abiertas_;  // modal boxes open now, innermost last
  QString avisoTexto_, avisoTitulo_;     // a warning waiting for the open boxes to close
  QTimer esperaAviso_;
};

// For runs without anyone at the screen (end-to-end tests): every box is written to standard
// error as one line "MENSAJE|title|text" or "ENTRADA|title|text" and answered with OK (Yes), or
// with the next line of `respuestas` for input boxes.
// `pausaMs`: each message box stays "open" that long, the program's events running meanwhile,
// as while an operator reads it.
class PrompterDesatendido : public Prompter {
public:
  explicit PrompterDesatendido(QStringList respuestas = {}, int pausaMs = 0)
      : respuestas_(std::move(respuestas)), pausaMs_(pausaMs) {}
  int mensaje(const QString& texto, int estilo, const QString& titulo) override;
  QString entrada(const QString& texto, const QString& titulo) override;

private:
  QStringList respuestas_;
  int pausaMs_ = 0;
};

}  // namespace plat
