#pragma once
// The writer of history samples and alarm rows: one thread of its own, off the screen, that
// appends each row to its file in the order it was given. A file that is held by another
// program, read-only, damaged or on a full disk keeps its rows waiting, in order, and is tried
// again until it takes them; the windows only observe it through its signals.
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>
#include <QWaitCondition>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/database.h"

namespace mon {

using FilaDatos = QVector<std::pair<int, QVariant>>;

// Rows that could not be stored, by file.
struct RezagoEscritura {
  QString nombre;    // tunnel name, or "Alarmas"
  QString archivo;
  QString tabla;
  std::deque<FilaDatos> filas;
  int descartadas = 0;
};

// Rows left waiting at exit: each one is written to standard error (for support to recover), and
// the text for the operator is returned ("" when nothing was lost, or only rows of a file that is
// gone, whose own message the operator already saw).
QString InformarRezago(const QVector<RezagoEscritura>& rezago);

class EscritorRegistros : public QObject {
  Q_OBJECT
public:
  struct Opciones {
    int reintentoMs = 5000;        // a failing file is tried again this often
    int esperaBloqueoMs = 1000;    // how long one try waits for a file held by someone else
    size_t maximoPorArchivo = 20160;  // rows kept per file while it fails (two weeks at one a minute)
  };
  explicit EscritorRegistros(QString clave, QObject* padre = nullptr);
  EscritorRegistros(QString clave, Opciones opciones, QObject* padre = nullptr);
  ~EscritorRegistros() override;

  // Appends a row to `tabla` of `archivo` (values by column position). Returns at once; the row
  // is stored after every earlier row of the same file, whole: a row with a position the table
  // does not have is a failure of that file like any other, never cut. `nombre` names the file
  // to the operator (tunnel name or "Alarmas"). When the file has refused rows for so long that
  // they pass the cap, the oldest waiting row goes to standard error whole and is counted.
  void agregar(const QString& archivo, const QString& nombre, const QString& tabla, FilaDatos fila);

  // Waits up to `ms` until nothing waits; true when everything is stored (tests, exit).
  bool esperarGuardado(int ms);
  // Exit: one last bounded chance to store what waits, then the thread ends. Returns what is
  // still waiting; later rows are refused.
  QVector<RezagoEscritura> terminar(int ms);
  // Rows waiting for the file `nombre` names.
  int pendientes(const QString& nombre) const;

signals:
  // Writes of `nombre` fail (a new episode, or its count of waiting rows changed).
  void falla(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes);
  // Rows of `nombre` were dropped because the backlog reached its cap; `descartadas` counts
  // every row dropped so far from that file in this run.
  void descarte(const QString& nombre, const QString& archivo, int descartadas);
  // Writes of `nombre` succeed again: every waiting row is stored.
  void normal(const QString& nombre);
  // Rows of `nombre` were stored (the screens that show them may refresh).
  void guardadas(const QString& nombre);
  // The file of `nombre` is gone (the program's policy ends it).
  void eliminado(const QString& nombre);

private:
  struct Destino {
    QString nombre, archivo, tabla;
    std::deque<FilaDatos> filas;
    bool fallando = false;
    bool eliminado = false;
    bool aplazado = false;      // the program itself was reading the file: tried again soon, quietly
    QString motivo;
    qint64 proximoIntento = 0;  // ms of reloj_, for a failing file
    int descartadas = 0;
    int avisadas = -1;          // waiting count last signalled
    size_t enVuelo = 0;         // front rows being stored right now
    quint64 orden = 0;          // when it last got its first waiting row, to serve files fairly
  };
  Destino* elegir(qint64 ahora, qint64* espera);
  void trabajar();
  // Stores the rows waiting at the start of the call.
  void guardar(Destino& d, std::unique_lock<QMutex>& bloqueo);
  qint64 ahoraMs() const;

  const QString clave_;
  const Opciones opciones_;
  mutable QMutex mutex_;
  QWaitCondition cambio_;
  QWaitCondition vacio_;
  std::deque<Destino> destinos_;  // deque: references stay valid while more are added
  bool parar_ = false;
  bool cerrado_ = false;
  bool ocupado_ = false;          // the thread is storing rows it took out of view
  quint64 llegadas_ = 0;
  std::unique_ptr<QThread> hilo_;
};

}  // namespace mon
