#pragma once
// Modbus polling of PLC modules.
//
// One ModuloModbus per module polls its registers at an interval over the connection of its
// adapter; one ConexionModbus per adapter (Modbus TCP or Modbus RTU) is shared by all the modules
// that name it. Replies arrive as events on the owning thread: lecturaHecha() after every good
// read, lecturaFallida(codigo) after every failed one. Retries are off, so every failure is one
// poll. A connection is made at the first poll and, after a drop, again when a poll needs it and
// the reconnection pause allows; polls wait for that attempt and fail only if it fails.
// A module never has two reads out: a tick that finds the last one pending sends nothing.
// SondeoModbus runs all of it on a thread of its own for the program.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>
#include <optional>

class QModbusClient;
class QModbusReply;
class QTcpSocket;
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
  // TCP: requests that may wait for their replies at once; the rest wait their turn in order.
  // A serial line carries one at a time whatever this says.
  int pedidosEnCurso = 1;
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

// Word i of a read as a signed 16-bit number; 0 when the read has no such word.
inline qint16 palabra(const QVector<quint16>& palabras, int i) {
  return i >= 0 && i < palabras.size() ? static_cast<qint16>(palabras[i]) : qint16(0);
}
// Bit b (0 = least significant) of word i of a read.
inline bool bit(const QVector<quint16>& palabras, int i, int b) {
  return b >= 0 && b <= 15 && ((static_cast<quint16>(palabra(palabras, i)) >> b) & 1u);
}

class ModuloModbus;

// Reply timeouts in a row of modules that were answering, with nothing at all received on the
// connection meanwhile, after which the bus counts as silent and the session is replaced.
inline constexpr int kPlazosSinRespuesta = 3;

// The connection of one adapter, shared by its modules. Connects on first use; after a drop it
// tries again when a poll needs it, never more often than the reconnection pause.
//
// One station's fault is never another's: when the stream must start afresh (a reply that is no
// Modbus frame, a frame cut short, the peer closing the connection, a session that stopped
// answering) only the request that caused it fails, if it can be told, and every other request
// out or waiting is sent again on the next connection. When it cannot be told among several
// requests out, each of them is sent alone from then on until it answers well, which tells.
// A station found breaking the stream is read on a second connection to the same peer until it
// answers well, so the others' connection is not started afresh for it again.
// A reply answers only a request on the wire, of its station and function.
//
// A silent bus is every module's fault alike, though: when a session hears nothing for
// kPlazosSinRespuesta timeouts in a row, or the peer closes a session that carried nothing back,
// every request out or waiting fails (once for each read cycle it already waited through), and
// until anything is heard again each module that is still waiting fails once per reply timeout's
// worth of its own ticks, as it would alone on a line of its own. A dead bus or gateway thus
// shows as "ERR" within about three read cycles and a reconnection, whatever the plant's size.
//
// Modbus TCP is spoken here directly over an unbuffered QTcpSocket: at most `pedidosEnCurso`
// requests wait for their replies, the others queue in order and go out as replies (or timeouts)
// free their places; requests sent in one event-loop pass go out in one write, replies are matched
// by transaction id, and one timer serves every reply timeout, which starts when a request is
// sent. One request at a time costs a poll, a read and a write per reply, as a bare loop does.
// Many servers and gateways drop what follows, in the same segment, a request for a station they
// do not serve: one request at a time is what every server accepts.
// QModbusTcpClient costs several times more CPU per read (a QObject, a timer and three signal
// connections per request) and its parser can stall on a malformed header. Modbus RTU goes through
// QModbusRtuSerialClient, which queues requests as a serial line needs.
class ConexionModbus : public QObject {
  Q_OBJECT
public:
  explicit ConexionModbus(const AdaptadorConfig& config, QObject* parent = nullptr);
  ~ConexionModbus() override;

  const AdaptadorConfig& config() const { return config_; }
  bool conectada() const;
  // An attempt is under way or due as soon as the pause allows.
  bool conectando() const;

  // Minimum time between two connection attempts (default 1000 ms).
  void setPausaReconexion(int ms) { pausaReconexion_ = ms; }
  // Longest a connection attempt may take before it counts as failed (default 3000 ms).
  void setTiempoConexion(int ms) { tiempoConexion_ = ms; }

  // Requests sent and not yet answered, over all modules.
  int enCurso() const { return int(pedidos_.size()); }
  // TCP: the second connection to the same peer on which the modules whose replies may break the
  // stream are read, made when first needed; null for a serial line or until then.
  ConexionModbus* aparte() const { return aparte_; }
  // Connection attempts started so far.
  qint64 intentos() const { return intentos_; }
  // Closes the connection; the reads out or waiting go again on a new one, made as soon as the
  // reconnection pause allows.
  void reiniciar() { renovar(nullptr, 0); }

signals:
  // A connection attempt ended: connected or not.
  void intentoTerminado(bool conectada);

private:
  friend class ModuloModbus;
  struct Pedido {
    ModuloModbus* modulo = nullptr;
    quint8 estacion = 0;
    quint8 funcion = 0;
    quint16 direccion = 0;            // protocol address
    quint16 cantidad = 0;
    bool enviado = false;             // TCP: on the wire, not waiting in the queue
    qint64 vence = 0;                 // TCP: when the reply timeout runs out
    qint64 desde = 0;                 // TCP: bytes received on the connection before it went out
    QModbusReply* respuesta = nullptr;  // RTU
  };

  // Starts a connection attempt when none is up or under way, at once or when the pause has passed.
  void asegurarConexion();
  void intentar();
  // Sends a read for `modulo`; false when it cannot go out. Otherwise the module hears
  // ModuloModbus::terminado() exactly once, never from within this call, unless olvidar() first.
  bool enviarLectura(ModuloModbus* modulo);
  void olvidar(ModuloModbus* modulo);
  // Longest a request just sent may stay unanswered before its module gives it up.
  qint64 plazoMaximo() const;
  void terminar(quint32 clave, int fallo, const uchar* datos, int palabras);
  void terminarRtu(quint32 clave);
  void fallarTodos(int fallo);
  // The bus (or the gateway) is judged silent: every request out or waiting fails with `fallo`.
  void enmudecer(int fallo);
  // Whether the silent timeouts in a row so far make the bus silent.
  bool busCallado() const;
  // Something was heard, or the session starts afresh: no timeout counts towards a silent bus.
  void olvidarSilencio();
  // Something came from the peer: the bus is alive.
  void recibido();
  // Milliseconds since anything last came from the peer.
  qint64 silencio() const;
  // Starts afresh: `culpable` (when not null) fails with `fallo`, every other request out or
  // waiting is sent again on the next connection.
  void renovar(ModuloModbus* culpable, int fallo);
  // The module whose request the bytes received from offset `desde` on may answer: the one whose
  // transaction id is `tid` (-1: unknown), or the only one out that was sent before them. Null
  // when none or several; several are marked to be sent alone.
  ModuloModbus* culpable(qint64 desde, int tid);
  // TCP: the bytes at the head of the input make no frame that can be trusted; `tid` as for
  // culpable().
  void fueraDePaso(int tid);
  void alConectar();
  void alDesconectar();
  void leerTcp();
  // TCP: the frames whole in the input, each to the request it answers.
  void tomarTramas();
  // TCP: sends queued requests while fewer than pedidosEnCurso wait for replies.
  void despachar();
  // Drops a request; a place it held goes to the next request in the queue.
  void quitar(QHash<quint32, Pedido>::iterator it);
  void vaciarSalida();
  void vencerPlazos();

  // The connection `modulo` reads on now: this one, or (TCP) the one apart for a suspect.
  ConexionModbus* para(const ModuloModbus& modulo);

  AdaptadorConfig config_;
  ConexionModbus* aparte_ = nullptr;
  QTcpSocket* socket_ = nullptr;
  QModbusClient* rtu_ = nullptr;
  QTimer* limiteConexion_ = nullptr;
  QTimer* vaciado_ = nullptr;       // sends what this event-loop pass queued
  QTimer* plazos_ = nullptr;        // next reply timeout
  QTimer* reintento_ = nullptr;     // an attempt due when the pause has passed
  QElapsedTimer reloj_;
  QElapsedTimer ultimoIntento_;
  int pausaReconexion_ = 1000;
  int tiempoConexion_ = 3000;
  qint64 intentos_ = 0;
  bool intentando_ = false;
  quint16 siguienteTid_ = 0;
  quint32 siguienteClave_ = 0;      // RTU
  QHash<quint32, Pedido> pedidos_;  // by transaction id (TCP) or own key (RTU)
  QVector<QPair<quint32, qint64>> vencimientos_;  // TCP, in sending order
  qsizetype primerVencimiento_ = 0;
  QVector<quint16> cola_;           // TCP: requests not yet sent, in order
  qsizetype primeroEnCola_ = 0;
  int enviados_ = 0;                // TCP: sent and waiting for their replies
  bool aislando_ = false;           // TCP: a request marked to go alone is out
  int nivelLectura_ = -1;           // TCP: event-loop level of the replies being read, which flush the output
  qint64 recibidos_ = 0;            // TCP: bytes received on this connection
  bool releer_ = false;             // modules that failed on a hung session read again on connecting
  bool mudo_ = false;               // judged silent, and nothing heard since
  // One entry per reply timeout since anything was last received: the module and the further
  // read cycles its request waited through in silence, counted as failures if the bus is judged
  // silent.
  QVector<QPair<QPointer<ModuloModbus>, int>> atrasados_;
  int callados_ = 0;                // of atrasados_, modules whose last read was good
  QVector<QPointer<ModuloModbus>> modulos_;  // that use it
  QElapsedTimer ultimaRecepcion_;
  QByteArray salida_;
  QByteArray entrada_;
  QElapsedTimer entradaIncompleta_;  // since when a partial frame waits in entrada_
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

  // The words of the last good read.
  const QVector<quint16>& palabras() const { return palabras_; }
  // Word i and bit b of word i of the last good read, as plat::palabra and plat::bit.
  qint16 palabra(int i) const { return plat::palabra(palabras_, i); }
  bool bit(int i, int b) const { return plat::bit(palabras_, i, b); }

  bool pendiente() const { return esperando_ || enCurso_; }
  qint64 lecturasHechas() const { return hechas_; }
  qint64 lecturasFallidas() const { return fallidas_; }
  // Ticks that sent nothing because the previous read had not finished.
  qint64 ticksOmitidos() const { return omitidos_; }

signals:
  void lecturaHecha();
  void lecturaFallida(int codigo);

private:
  friend class ConexionModbus;
  void sondear();
  void enviar();
  // The pending read ended: 0 when good (the words are already in palabras_), else a FalloModbus.
  void terminado(int fallo);
  void abandonar();
  void fallar(int codigo);
  void alTerminarIntento(bool conectada);
  void usar(ConexionModbus* conexion);
  // Ticks that make one reply timeout: a silent station's read fails at most once in that many.
  int ticksPorFallo() const;
  // Read cycles its pending read has waited through with nothing heard (at least 1); starts over.
  int ciclosEnSilencio();

  QPointer<RedModbus> red_;
  QPointer<ConexionModbus> conexion_;      // the one this module listens to
  bool sospechoso_ = false;                // its replies may break the stream: sent alone
  bool fallida_ = false;                   // its last read failed
  bool callado_ = false;                   // its own request last met silence
  QTimer* temporizador_ = nullptr;
  bool enCurso_ = false;                   // a read is out
  quint32 clave_ = 0;                      // its key in the connection
  QElapsedTimer enviada_;
  qint64 plazo_ = 0;
  bool esperando_ = false;                 // waiting for a connection attempt to end
  QVector<quint16> palabras_;
  qint64 hechas_ = 0;
  qint64 fallidas_ = 0;
  qint64 omitidos_ = 0;
  int ticksSinRespuesta_ = 0;              // ticks its pending read met with nothing heard since the last
};

// Where one module reads (the settings of a ModuloModbus).
struct DefinicionModulo {
  int adaptador = 0;
  int direccion = 1;
  int tipoRegistro = 3;
  int tamano = 1;
  int estacion = 0;
};

class TrabajoSondeo;

// The polling of a whole installation on a thread of its own: the connections, the modules, their
// timers, reply timeouts and reconnects live there, so a busy screen thread never delays a poll
// nor lets a reply time out. Results reach the owner's thread as queued signals carrying their
// data, a few milliseconds' worth at a time; the owner never touches the module objects. Set it
// up with agregarAdaptador and agregarModulo, then iniciar; destruction stops the thread after
// its objects are gone.
class SondeoModbus : public QObject {
  Q_OBJECT
public:
  explicit SondeoModbus(QObject* parent = nullptr);
  ~SondeoModbus() override;

  // Before iniciar. False when adapter `numero` is already defined.
  bool agregarAdaptador(int numero, const AdaptadorConfig& config);
  // Before iniciar; returns the module's index, the first argument of the signals.
  int agregarModulo(const DefinicionModulo& d);
  int modulos() const { return int(modulos_.size()); }
  // Every module reads at once and then every `intervaloMs` (at least 10).
  void iniciar(int intervaloMs);
  // Ends the polling and the thread (also done by the destructor).
  void detener();

  // Counted on the polling thread, readable from any.
  qint64 lecturasHechas() const { return hechas_.load(); }
  qint64 lecturasFallidas() const { return fallidas_.load(); }

signals:
  void lecturaHecha(int modulo, const QVector<quint16>& palabras);
  void lecturaFallida(int modulo, int codigo);

private:
  friend class TrabajoSondeo;
  struct Resultado {
    int modulo = 0;
    int fallo = 0;  // 0: a good read of `palabras`
    QVector<quint16> palabras;
  };
  // On the owner's thread: the signals of a batch of results, in the order they came.
  void entregar(const QVector<Resultado>& lote);

  QHash<int, AdaptadorConfig> adaptadores_;
  QVector<DefinicionModulo> modulos_;
  QThread hilo_;
  TrabajoSondeo* trabajo_ = nullptr;
  std::atomic<qint64> hechas_{0};
  std::atomic<qint64> fallidas_{0};
};

}  // namespace plat
