#pragma once
// The simulated PLC network: stations with their registers and behaviour, the control lines that
// change them, and the answer each station gives to a request.
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <vector>

namespace plcsim {

struct Estacion {
  enum class Modo { Normal, Silenciosa, Excepcion, Corta, Larga, Truncada, Basura, OtraTransaccion };
  Modo modo = Modo::Normal;
  int excepcion = 0;
  int retraso = 0;                     // ms before answering
  std::vector<quint16> registros;      // by protocol address (register number - 1)
  QMap<int, int> temperaturas;         // protocol address -> starting value, for drifting
  qint64 peticiones = 0;
  int pendientes = 0;                  // received, answer not yet sent
  int maxPendientes = 0;
};

// What to send back for one request.
struct Respuesta {
  enum class Tipo { Nada, Pdu, Basura };
  Tipo tipo = Tipo::Nada;
  QByteArray pdu;                      // function code and data
  int retraso = 0;
  int cortarBytes = 0;                 // bytes to leave off the end of the frame
  int desfaseTransaccion = 0;          // TCP: added to the request's transaction id
};

// How the TCP server treats its clients' connections.
enum class Cierre {
  Nunca,
  AlConectar,   // every connection, open or new, is closed at once
  TrasPedido,   // a connection reads one request, answers nothing and is closed
};

class Planta : public QObject {
  Q_OBJECT
public:
  // Applies one control line. Returns the answer line: "OK", "ERROR <motivo>", or the figures
  // asked for.
  QString aplicar(const QString& linea);
  // Whether a line applied without error (for configuration files).
  static bool esError(const QString& respuesta) { return respuesta.startsWith(QLatin1String("ERROR")); }

  // The answer of `estacion` to request `pdu`; counts it as pending when there is one.
  Respuesta responder(int estacion, const QByteArray& pdu);
  // The answer for a counted request has gone out (or its connection is gone).
  void enviada(int estacion);

  // Moves every temperature one step of a bounded random walk.
  void mover();
  void setMoviendo(bool si) { moviendo_ = si; }

  int conexiones = 0;                  // kept by the servers, for "contadores"
  Cierre cierre = Cierre::Nunca;

signals:
  void desconectarPedido();
  void colgarPedido();
  void cierreCambiado();
  void salirPedido();

private:
  QHash<int, Estacion> estaciones_;
  bool moviendo_ = false;
  qint64 peticiones_ = 0;
};

// CRC of a Modbus RTU frame.
quint16 crc16(const char* datos, qsizetype largo);

}  // namespace plcsim
