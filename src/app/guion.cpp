/*
 * Plays a script of operator commands inside the running program, one command per event-loop turn.
 * leer keeps only the trimmed lines that are not blank and do not start with #. comenzar schedules
 * siguiente on a zero timer. siguiente either reschedules itself after a wait or hands the line to
 * ejecutar and comes back 50 ms later, so events and boxes keep running between commands. ejecutar
 * finds widgets and actions by name across all the application's widgets and reports each line and
 * each failure on standard error with the prefix GUION|.
 */
#include "guion.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "platform/formularios.h"

namespace {

// A visible match wins at once. If only hidden widgets carry the name, the last hidden one seen is
// returned; with none it returns null.
QWidget* buscarWidget(const QString& nombre) {
  QWidget* oculto = nullptr;
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() != nombre) continue;
    if (w->isVisible()) return w;
    oculto = w;
  }
  return oculto;
}

// Matches either the object name or the action's text; the first hit in allWidgets order wins.
QAction* buscarAccion(const QString& nombre) {
  for (QWidget* w : QApplication::allWidgets())
    for (QAction* a : w->actions())
      if (a->objectName() == nombre || a->text() == nombre) return a;
  return nullptr;
}

void informar(const QString& texto) {
  std::fprintf(stderr, "GUION|%s\n", qUtf8Printable(texto));
  std::fflush(stderr);
}

}  // namespace

Guion::Guion(QStringList lineas, plat::Formularios& formularios, std::function<void(int)> tunel)
    : lineas_(std::move(lineas)), formularios_(formularios), tunel_(std::move(tunel)) {}

QStringList Guion::leer(const QString& archivo) {
  QFile f(archivo);
  // A file that cannot be opened yields an empty script, so comenzar's first step finds nothing to
  // run.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList r;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString l = in.readLine().trimmed();
    if (!l.isEmpty() && !l.startsWith(QLatin1Char('#'))) r << l;
  }
  return r;
}

void Guion::comenzar() { QTimer::singleShot(0, this, &Guion::siguiente); }

void Guion::siguiente() {
  // Past the last line no timer is scheduled, and the chain ends.
  if (pos_ >= lineas_.size()) return;
  const QString linea = lineas_[pos_++];
  const QString orden = linea.section(QLatin1Char(' '), 0, 0);
  if (orden == QStringLiteral("esperar")) {
    // An MS that is not a number converts to 0, so the next line runs on the next turn.
    QTimer::singleShot(linea.section(QLatin1Char(' '), 1, 1).toInt(), this, &Guion::siguiente);
    return;
  }
  if (orden == QStringLiteral("esperarArchivo")) {  // esperarArchivo RUTA MS: until it exists, MS at most
    const QString ruta = linea.section(QLatin1Char(' '), 1, 1);
    const int restante = linea.section(QLatin1Char(' '), 2, 2).toInt();
    if (QFileInfo::exists(ruta) || restante <= 0) {
      QTimer::singleShot(0, this, &Guion::siguiente);
    } else {
      // Steps pos_ back and rewrites the same line with 200 ms less, then comes back in 200 ms.
      // "esperarArchivo a.png 500" checks at 500, 300 and 100, and goes on at -100 even if the
      // file never appears.
      lineas_[--pos_] = QStringLiteral("esperarArchivo %1 %2").arg(ruta).arg(restante - 200);
      QTimer::singleShot(200, this, &Guion::siguiente);
    }
    return;
  }
  ejecutar(linea);
  // Boxes opened by the action run their own loop; the script goes on once the action returns.
  QTimer::singleShot(50, this, &Guion::siguiente);
}

void Guion::ejecutar(const QString& linea) {
  const QString orden = linea.section(QLatin1Char(' '), 0, 0);
  const QString nombre = linea.section(QLatin1Char(' '), 1, 1);
  // The third section onward keeps its spaces, so escribir can type text that contains spaces.
  const QString resto = linea.section(QLatin1Char(' '), 2);
  informar(linea);
  if (orden == QStringLiteral("clic")) {
    QWidget* w = buscarWidget(nombre);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->click();
    } else if (w) {
      // For a widget that is not a button, only a left-button press at its local point (2,2) is
      // sent.
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &press);
    } else if (QAction* a = buscarAccion(nombre)) {
      a->trigger();
    } else {
      informar(QStringLiteral("no encontrado: ") + nombre);
    }
  } else if (orden == QStringLiteral("escribir")) {
    if (auto* c = qobject_cast<QLineEdit*>(buscarWidget(nombre))) c->setText(resto);
    else informar(QStringLiteral("no encontrado: ") + nombre);
  } else if (orden == QStringLiteral("tunel")) {
    tunel_(nombre.toInt());
  } else if (orden == QStringLiteral("abrir")) {
    if (!formularios_.mostrar(nombre)) informar(QStringLiteral("no registrado: ") + nombre);
  } else if (orden == QStringLiteral("cerrar")) {
    formularios_.cerrar(nombre);
  } else if (orden == QStringLiteral("captura")) {
    // Without a name the active window is used. If that is null, the last visible QMainWindow
    // among the top-level windows is taken, and the whole window is grabbed.
    QWidget* w = resto.isEmpty() ? QApplication::activeWindow() : buscarWidget(resto);
    if (!w) {
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->inherits("QMainWindow")) w = t;
    }
    if (!w || !w->window()->grab().save(nombre)) informar(QStringLiteral("captura fallida: ") + nombre);
  } else if (orden == QStringLiteral("fuente")) {  // fuente NOMBRE: the font the widget is drawn with
    if (QWidget* w = buscarWidget(nombre)) {
      const QFontInfo f(w->font());
      informar(QStringLiteral("fuente %1: %2 %3").arg(nombre, f.family()).arg(f.pointSizeF()));
    } else {
      informar(QStringLiteral("no encontrado: ") + nombre);
    }
  } else if (orden == QStringLiteral("texto")) {  // texto NOMBRE: what a label, box or list shows
    QWidget* w = buscarWidget(nombre);
    QString t;
    if (auto* l = qobject_cast<QLabel*>(w)) t = l->text();
    else if (auto* c = qobject_cast<QLineEdit*>(w)) t = c->text();
    else if (auto* c = qobject_cast<QComboBox*>(w)) t = c->currentText();
    // A widget of another type is still reported, with empty text.
    if (w) informar(QStringLiteral("texto %1: %2").arg(nombre, t));
    else informar(QStringLiteral("no encontrado: ") + nombre);
  } else if (orden == QStringLiteral("salir")) {
    QApplication::exit(0);
  } else {
    informar(QStringLiteral("orden desconocida: ") + orden);
  }
}
