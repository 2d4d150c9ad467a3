#pragma once
// The communication side: one Modbus module per PLC module, polled on a thread of their own, the
// readings they feed, the wait for the first readings with its watchdog, the notification-area icon
// and the about window.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/modbus.h"

class QSystemTrayIcon;
class QMenu;
class QWidget;

namespace mon {

class VentanaAcercaDe;

class Comunicacion : public QObject {
  Q_OBJECT
public:
  Comunicacion(EstadoPrograma& e, Servicios& s, QObject* padre = nullptr);
  ~Comunicacion() override;

  // Reads the adapter settings ("Sistema/Adaptadores.ini"); false after telling the user why not.
  bool leerAdaptadores();
  void CrearModbus();
  void ConfigurarModBus();
  // Icon in the notification area, when the desktop has one.
  void mostrarIcono();
  void quitarIcono();

  // Read events of the modules, on this (the screen) thread, with the words of the last good read
  // already stored (public so tests can drive them).
  void lecturaAIHecha(int m);
  void lecturaAIFallida(int m);
  void lecturaDIHecha(int m);
  void lecturaDIFallida(int m);
  void pruebaPrimerasLecturas();
  void tickTimer1();

  bool Iniciado = false;
  int LecturasOkAI = 0;
  int LecturasOkDI = 0;
  int SegundosEspera = 0;
  QTimer Timer1;

  void mostrarAcercaDe();
  void dobleClicIcono();

signals:
  // The first readings arrived: open the main window with the alarm scan running.
  void primerasLecturas();
  // No first readings in time, and the message was answered: open the main window, scan off.
  void tiempoAgotado();
  void salirPedido();

private:
  EstadoPrograma& e_;
  Servicios& s_;
  plat::SondeoModbus sondeo_;
  // The words of each module's last good read, as they came from the polling thread.
  std::vector<QVector<quint16>> ModBusAI, ModBusDI;
  QSystemTrayIcon* icono_ = nullptr;
  QMenu* menu_ = nullptr;
  std::unique_ptr<VentanaAcercaDe> acerca_;
  bool mensajeAbierto_ = false;
};

}  // namespace mon
