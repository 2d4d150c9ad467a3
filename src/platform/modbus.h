#pragma once
// Modbus polling of PLC modules.
//
// One ModuloModbus per module polls its registers at an interval over the connection of its
// adapter; one ConexionModbus per adapter (Modbus TCP or Modbus RTU) is shared by all the modules
// that name it. Replies arrive as events on the owning thread: lecturaHecha() after every good
// read, lecturaFallida(codigo) after every failed one. Retries are off, so every failure is one
// poll; a dropped connection is tried again at a later poll, and each poll meanwhile fails at once.
#include <QElapsedTimer>
#include <QHash>
#include <QModbusReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class QModbusClient;
class QTimer;

namespace plat {

// How one adapter reaches its stations.
struct AdaptadorConfig {
  enum class Tipo { TCP, RTU };
  Tipo tipo = Tipo::TCP;
  // Modbus TCP
  QString host;
  int puerto = 502;
  // Modbus RTU
  QString dispositivo;
  int baudios = 19200;
  char paridad = 'E';        // 'N', 'E' or 'O'
  int bitsDatos = 8;
  int bitsParada = 1;
  // Both: how long a station has to answer one request.
  int tiempoRespuesta = 1000;  // milliseconds
};

// The adapter settings file, beside the configuration file.
inline constexpr const char* kArchivoAdaptadores = "Sistema/Adaptadores.ini";

// Reads one key of the adapter settings file; empty when the section or key is missing.
using LectorAjustes = std::function<QString(const QString& seccion, const QString& clave)>;

// Settings of adapter `numero` from section "Adaptador<numero>" of Adaptadores.ini, read through
// `leer`. On a missing section, a missing required key or a bad value, returns nothing and puts
// in `error` a message for the user naming the section and key.
std::optional<AdaptadorConfig> leerAdaptador(int numero, const LectorAjustes& leer, QString* error = nullptr);

// Why a read failed (the argument of lecturaFallida).
enum FalloModbus : int {
  FalloSinConexion = 1,     // no connection to the adapter, or it dropped while waiting
  FalloTiempoAgotado = 2,   // no answer within the reply timeout
  FalloExcepcion = 3,       // the station answered with a Modbus exception
  FalloRespuestaCorta = 4,  // fewer registers than asked
  FalloRespuestaInvalida = 5,
  FalloConfiguracion = 6,   // unknown adapter or impossible module settings
};

class ModuloModbus;

// The connection of one adapter. Connects on first use; after a drop it tries again at a later
// poll, never more often than the reconnection pause.
class ConexionModbus : public QObject {
  Q_OBJECT
public:
  explicit ConexionModbus(const AdaptadorConfig& config, QObject* parent = nullptr);
  ~ConexionModbus() override;

  const AdaptadorConfig& config() const { return config_; }
  bool conectada() const;
  bool conectando() const;

  // Minimum time between two connection attempts (default 1000 ms).
  void setPausaReconexion(int ms) { pausaReconexion_ = ms; }
  // Longest a connection attempt may take before it counts as failed (default 3000 ms).
  void setTiempoConexion(int ms) { tiempoConexion_ = ms; }

  // Requests sent and not yet finished, over all modules.
  int enCurso() const { return enCurso_; }
  // Connection attempts started so far.
  qint64 intentos() const { return intentos_; }
  // Closes the connection (pending reads fail); the next poll connects again.
  void reiniciar();

signals:
  // A connection attempt ended: connected or not.
  void intentoTerminado(bool conectada);

private:
  friend class ModuloModbus;
  // Starts a connection attempt when none is up or under way and the pause has passed.
  void asegurarConexion();
  QModbusReply* enviarLectura(int tipoRegistro, int direccion, int cantidad, int estacion);
  void liberar() { --enCurso_; }
  // Longest a request just sent may stay unfinished before the module gives it up.
  int plazoMaximo() const;
  void respuestaRecibida();
  void tiempoAgotado();
  void alCambiarEstado(int estado);

  AdaptadorConfig config_;
  QModbusClient* cliente_ = nullptr;
  QTimer* limiteConexion_ = nullptr;
  QElapsedTimer ultimoIntento_;
  int pausaReconexion_ = 1000;
  int tiempoConexion_ = 3000;
  int enCurso_ = 0;
  qint64 intentos_ = 0;
  bool intentando_ = false;
  // Bytes arrived that completed no reply: the stream may be out of step.
  qint64 respuestas_ = 0;
  qint64 respuestasAlLeer_ = 0;
  QElapsedTimer datosSueltos_;
};

// The adapters of the installation, by number.
class RedModbus : public QObject {
  Q_OBJECT
public:
  explicit RedModbus(QObject* parent = nullptr) : QObject(parent) {}
  // Defines adapter `numero` once (nullptr when it already exists); the connection is made at
  // the first poll.
  ConexionModbus* agregarAdaptador(int numero, const AdaptadorConfig& config);
  ConexionModbus* conexion(int numero) const { return conexiones_.value(numero, nullptr); }

private:
  QHash<int, ConexionModbus*> conexiones_;
};

// One PLC module: a block of registers of one station, read at an interval.
// Settings are read at every poll; change them before autoPoll.
class ModuloModbus : public QObject {
  Q_OBJECT
public:
  explicit ModuloModbus(RedModbus& red, QObject* parent = nullptr);
  ~ModuloModbus() override;

  int adaptador = 0;      // adapter number
  int direccion = 1;      // first register, counted from 1
  int tipoRegistro = 3;   // 3 holding registers, 4 input registers
  int tamano = 1;         // registers to read, 1..125
  int estacion = 0;       // station (unit id), 0..255

  // Reads at once and then every `intervaloMs` (at least 10), until detener() or destruction.
  void autoPoll(int intervaloMs);
  void detener();

  // Word i of the last good read as a signed 16-bit number; 0 when there is no such word.
  qint16 palabra(int i) const;
  // Bit b (0 = least significant) of word i of the last good read.
  bool bit(int i, int b) const;

  bool pendiente() const { return esperando_ || respuesta_; }
  qint64 lecturasHechas() const { return hechas_; }
  qint64 lecturasFallidas() const { return fallidas_; }
  // Ticks that sent nothing because the previous read had not finished.
  qint64 ticksOmitidos() const { return omitidos_; }

signals:
  void lecturaHecha();
  void lecturaFallida(int codigo);

private:
  void sondear();
  void enviar();
  void terminar();
  void abandonar();
  void fallar(int codigo);
  void alTerminarIntento(bool conectada);
  void usar(ConexionModbus* conexion);

  QPointer<RedModbus> red_;
  QPointer<ConexionModbus> conexion_;      // the one this module listens to
  QTimer* temporizador_ = nullptr;
  QPointer<QModbusReply> respuesta_;
  QElapsedTimer enviada_;
  int plazo_ = 0;
  int pedidos_ = 0;                        // registers asked in the pending request
  bool esperando_ = false;                 // waiting for a connection attempt to end
  QVector<quint16> palabras_;
  qint64 hechas_ = 0;
  qint64 fallidas_ = 0;
  qint64 omitidos_ = 0;
};

}  // namespace plat
