#include "platform/modbus.h"

#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QTimer>
#include <QVariant>
#include <algorithm>

namespace plat {

// ---------------------------------------------------------------------------------------------
// Adapter settings

std::optional<AdaptadorConfig> leerAdaptador(int numero, const LectorAjustes& leer, QString* error) {
  const QString seccion = QStringLiteral("Adaptador%1").arg(numero);
  const QString archivo = QStringLiteral("Adaptadores.ini");
  auto valor = [&](const QString& clave) { return leer ? leer(seccion, clave).trimmed() : QString(); };
  auto fallo = [&](const QString& mensaje) -> std::optional<AdaptadorConfig> {
    if (error) *error = mensaje;
    return std::nullopt;
  };
  auto falta = [&](const QString& clave) {
    return fallo(QStringLiteral("Falta la clave %1 en la sección %2 de %3.").arg(clave, seccion, archivo));
  };
  auto invalido = [&](const QString& clave, const QString& texto, const QString& esperado) {
    return fallo(QStringLiteral("El valor \"%1\" de la clave %2 en la sección %3 de %4 no es válido: %5.")
                     .arg(texto, clave, seccion, archivo, esperado));
  };

  static const char* const claves[] = {"Tipo", "Host", "Puerto", "Dispositivo", "Baudios",
                                       "Paridad", "BitsDatos", "BitsParada", "TiempoRespuesta"};
  QHash<QString, QString> valores;
  for (const char* clave : claves) {
    const QString v = valor(QLatin1String(clave));
    if (!v.isEmpty()) valores.insert(QLatin1String(clave), v);
  }
  if (valores.isEmpty())
    return fallo(QStringLiteral("Falta la sección %1 en %2.").arg(seccion, archivo));

  // A whole number within limits, or the default when the key is missing.
  std::optional<QString> malo;
  auto entero = [&](const QString& clave, int predeterminado, int minimo, int maximo,
                    const QString& esperado, int& destino) -> bool {
    const QString texto = valores.value(clave);
    if (texto.isEmpty()) {
      destino = predeterminado;
      return true;
    }
    bool ok = false;
    const int n = texto.toInt(&ok, 10);
    if (!ok || n < minimo || n > maximo) {
      malo = QStringLiteral("El valor \"%1\" de la clave %2 en la sección %3 de %4 no es válido: %5.")
                 .arg(texto, clave, seccion, archivo, esperado);
      return false;
    }
    destino = n;
    return true;
  };

  AdaptadorConfig c;
  const QString tipo = valores.value(QStringLiteral("Tipo"));
  if (tipo.isEmpty()) return falta(QStringLiteral("Tipo"));
  if (tipo.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0) {
    c.tipo = AdaptadorConfig::Tipo::TCP;
  } else if (tipo.compare(QLatin1String("RTU"), Qt::CaseInsensitive) == 0) {
    c.tipo = AdaptadorConfig::Tipo::RTU;
  } else {
    return invalido(QStringLiteral("Tipo"), tipo, QStringLiteral("debe ser TCP o RTU"));
  }

  if (!entero(QStringLiteral("TiempoRespuesta"), 1000, 10, 600000,
              QStringLiteral("debe ser un número de milisegundos entre 10 y 600000"), c.tiempoRespuesta))
    return fallo(*malo);

  if (c.tipo == AdaptadorConfig::Tipo::TCP) {
    c.host = valores.value(QStringLiteral("Host"));
    if (c.host.isEmpty()) return falta(QStringLiteral("Host"));
    if (!entero(QStringLiteral("Puerto"), 502, 1, 65535, QStringLiteral("debe ser un número entre 1 y 65535"),
                c.puerto))
      return fallo(*malo);
    return c;
  }

  c.dispositivo = valores.value(QStringLiteral("Dispositivo"));
  if (c.dispositivo.isEmpty()) return falta(QStringLiteral("Dispositivo"));
  if (!entero(QStringLiteral("Baudios"), 19200, 50, 4000000,
              QStringLiteral("debe ser una velocidad en baudios, como 9600 o 19200"), c.baudios) ||
      !entero(QStringLiteral("BitsDatos"), 8, 7, 8, QStringLiteral("debe ser 7 u 8"), c.bitsDatos) ||
      !entero(QStringLiteral("BitsParada"), 1, 1, 2, QStringLiteral("debe ser 1 o 2"), c.bitsParada))
    return fallo(*malo);
  const QString paridad = valores.value(QStringLiteral("Paridad"), QStringLiteral("E")).toUpper();
  if (paridad != QLatin1String("N") && paridad != QLatin1String("E") && paridad != QLatin1String("O"))
    return invalido(QStringLiteral("Paridad"), valores.value(QStringLiteral("Paridad")),
                    QStringLiteral("debe ser N (ninguna), E (par) u O (impar)"));
  c.paridad = paridad.at(0).toLatin1();
  return c;
}

// ---------------------------------------------------------------------------------------------
// Connection of one adapter

ConexionModbus::ConexionModbus(const AdaptadorConfig& config, QObject* parent)
    : QObject(parent), config_(config) {
  if (config.tipo == AdaptadorConfig::Tipo::TCP) {
    auto* tcp = new QModbusTcpClient(this);
    tcp->setConnectionParameter(QModbusDevice::NetworkAddressParameter, config.host);
    tcp->setConnectionParameter(QModbusDevice::NetworkPortParameter, config.puerto);
    cliente_ = tcp;
  } else {
    auto* rtu = new QModbusRtuSerialClient(this);
    rtu->setConnectionParameter(QModbusDevice::SerialPortNameParameter, config.dispositivo);
    rtu->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, config.baudios);
    rtu->setConnectionParameter(QModbusDevice::SerialDataBitsParameter,
                                config.bitsDatos == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
    rtu->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                config.bitsParada == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    rtu->setConnectionParameter(QModbusDevice::SerialParityParameter,
                                config.paridad == 'N'   ? QSerialPort::NoParity
                                : config.paridad == 'O' ? QSerialPort::OddParity
                                                        : QSerialPort::EvenParity);
    cliente_ = rtu;
  }
  cliente_->setTimeout(std::max(config.tiempoRespuesta, 10));
  cliente_->setNumberOfRetries(0);
  connect(cliente_, &QModbusDevice::stateChanged, this,
          [this](QModbusDevice::State estado) { alCambiarEstado(estado); });

  // Runs after the client has parsed what arrived (it connected first): bytes that finished no
  // reply may be the start of a reply, or a stream out of step.
  if (config.tipo == AdaptadorConfig::Tipo::TCP && cliente_->device()) {
    connect(cliente_->device(), &QIODevice::readyRead, this, [this] {
      if (respuestas_ == respuestasAlLeer_ && !datosSueltos_.isValid()) datosSueltos_.start();
      respuestasAlLeer_ = respuestas_;
    });
  }

  limiteConexion_ = new QTimer(this);
  limiteConexion_->setSingleShot(true);
  connect(limiteConexion_, &QTimer::timeout, this, [this] {
    if (cliente_->state() != QModbusDevice::ConnectedState) cliente_->disconnectDevice();
  });
}

ConexionModbus::~ConexionModbus() {
  // Replies are the client's children; let them go without reaching modules half torn down.
  cliente_->disconnect(this);
  cliente_->disconnectDevice();
}

bool ConexionModbus::conectada() const { return cliente_->state() == QModbusDevice::ConnectedState; }
bool ConexionModbus::conectando() const { return intentando_; }

void ConexionModbus::asegurarConexion() {
  if (cliente_->state() != QModbusDevice::UnconnectedState || intentando_) return;
  if (ultimoIntento_.isValid() && ultimoIntento_.elapsed() < pausaReconexion_) return;
  ultimoIntento_.start();
  ++intentos_;
  intentando_ = true;
  limiteConexion_->start(tiempoConexion_);
  if (!cliente_->connectDevice() && intentando_) {
    intentando_ = false;
    limiteConexion_->stop();
    emit intentoTerminado(false);
  }
}

void ConexionModbus::alCambiarEstado(int estado) {
  if (estado == QModbusDevice::ConnectedState) {
    limiteConexion_->stop();
    datosSueltos_.invalidate();
    respuestasAlLeer_ = respuestas_;
    if (intentando_) {
      intentando_ = false;
      emit intentoTerminado(true);
    }
  } else if (estado == QModbusDevice::UnconnectedState) {
    limiteConexion_->stop();
    if (intentando_) {
      intentando_ = false;
      emit intentoTerminado(false);
    }
  }
}

QModbusReply* ConexionModbus::enviarLectura(int tipoRegistro, int direccion, int cantidad, int estacion) {
  const auto tipo = tipoRegistro == 4 ? QModbusDataUnit::InputRegisters : QModbusDataUnit::HoldingRegisters;
  QModbusReply* r = cliente_->sendReadRequest(QModbusDataUnit(tipo, direccion, quint16(cantidad)), estacion);
  if (r) ++enCurso_;
  return r;
}

int ConexionModbus::plazoMaximo() const {
  // A TCP request has its own timer in the client; a serial one also waits its turn in the queue.
  if (config_.tipo == AdaptadorConfig::Tipo::TCP) return config_.tiempoRespuesta + 1000;
  return std::max(enCurso_, 1) * (config_.tiempoRespuesta + 50) + 1000;
}

void ConexionModbus::respuestaRecibida() {
  ++respuestas_;
  datosSueltos_.invalidate();
}

void ConexionModbus::tiempoAgotado() {
  // Bytes have come in for longer than a reply may take and none of them made a reply: the
  // stream is out of step, and only a new connection puts it right.
  if (datosSueltos_.isValid() && datosSueltos_.elapsed() > config_.tiempoRespuesta) reiniciar();
}

void ConexionModbus::reiniciar() {
  datosSueltos_.invalidate();
  if (cliente_->state() != QModbusDevice::UnconnectedState) cliente_->disconnectDevice();
}

ConexionModbus* RedModbus::agregarAdaptador(int numero, const AdaptadorConfig& config) {
  if (conexiones_.contains(numero)) return nullptr;
  auto* c = new ConexionModbus(config, this);
  conexiones_.insert(numero, c);
  return c;
}

// ---------------------------------------------------------------------------------------------
// One module

ModuloModbus::ModuloModbus(RedModbus& red, QObject* parent) : QObject(parent), red_(&red) {
  temporizador_ = new QTimer(this);
  connect(temporizador_, &QTimer::timeout, this, &ModuloModbus::sondear);
}

ModuloModbus::~ModuloModbus() {
  if (QModbusReply* r = respuesta_) {
    // The request is still in the client's hands: the reply deletes itself when it ends.
    r->disconnect(this);
    connect(r, &QModbusReply::finished, r, &QObject::deleteLater);
    if (conexion_) conexion_->liberar();
  }
}

void ModuloModbus::autoPoll(int intervaloMs) {
  temporizador_->start(std::max(intervaloMs, 10));
  QMetaObject::invokeMethod(this, &ModuloModbus::sondear, Qt::QueuedConnection);
}

void ModuloModbus::detener() { temporizador_->stop(); }

qint16 ModuloModbus::palabra(int i) const {
  if (i < 0 || i >= palabras_.size()) return 0;
  return static_cast<qint16>(palabras_[i]);
}

bool ModuloModbus::bit(int i, int b) const {
  if (b < 0 || b > 15) return false;
  return (static_cast<quint16>(palabra(i)) >> b) & 1u;
}

void ModuloModbus::usar(ConexionModbus* conexion) {
  if (conexion_ == conexion) return;
  if (conexion_) disconnect(conexion_, nullptr, this, nullptr);
  conexion_ = conexion;
  connect(conexion, &ConexionModbus::intentoTerminado, this, &ModuloModbus::alTerminarIntento);
}

void ModuloModbus::sondear() {
  if (pendiente()) {
    ++omitidos_;
    if (respuesta_ && enviada_.elapsed() > plazo_) abandonar();
    return;
  }
  ConexionModbus* c = red_ ? red_->conexion(adaptador) : nullptr;
  const bool valido = c && (tipoRegistro == 3 || tipoRegistro == 4) && tamano >= 1 && tamano <= 125 &&
                      direccion >= 1 && direccion - 1 + tamano <= 65536 && estacion >= 0 && estacion <= 255;
  if (!valido) {
    fallar(FalloConfiguracion);
    return;
  }
  usar(c);
  c->asegurarConexion();
  if (c->conectada())
    enviar();
  else if (c->conectando())
    esperando_ = true;  // sent, or failed, as soon as the attempt ends
  else
    fallar(FalloSinConexion);
}

void ModuloModbus::alTerminarIntento(bool conectada) {
  if (!esperando_) return;
  esperando_ = false;
  if (conectada)
    enviar();
  else
    fallar(FalloSinConexion);
}

void ModuloModbus::enviar() {
  QModbusReply* r = conexion_ ? conexion_->enviarLectura(tipoRegistro, direccion - 1, tamano, estacion) : nullptr;
  if (!r) {
    fallar(FalloSinConexion);
    return;
  }
  respuesta_ = r;
  pedidos_ = tamano;
  plazo_ = conexion_->plazoMaximo();
  enviada_.start();
  if (r->isFinished())
    terminar();
  else
    connect(r, &QModbusReply::finished, this, &ModuloModbus::terminar);
}

void ModuloModbus::terminar() {
  QModbusReply* r = respuesta_;
  if (!r) return;
  respuesta_ = nullptr;
  r->disconnect(this);
  r->deleteLater();
  ConexionModbus* c = conexion_;
  if (c) c->liberar();

  switch (r->error()) {
    case QModbusDevice::NoError: {
      if (c) c->respuestaRecibida();
      const QModbusDataUnit unidad = r->result();
      if (unidad.valueCount() < qsizetype(pedidos_) || unidad.values().size() < pedidos_) {
        fallar(FalloRespuestaCorta);
        return;
      }
      palabras_ = unidad.values();
      ++hechas_;
      emit lecturaHecha();
      return;
    }
    case QModbusDevice::ProtocolError:
      if (c) c->respuestaRecibida();
      // An exception reply carries its one-byte code. (QModbusPdu::isException() reads the
      // function code through an enum that cannot hold 0x80 | code: undefined behaviour.)
      fallar(r->rawResult().dataSize() == 1 ? FalloExcepcion : FalloRespuestaInvalida);
      return;
    case QModbusDevice::TimeoutError:
      if (c) c->tiempoAgotado();
      fallar(FalloTiempoAgotado);
      return;
    case QModbusDevice::ReplyAbortedError:
    case QModbusDevice::ConnectionError:
    case QModbusDevice::WriteError:
      fallar(FalloSinConexion);
      return;
    default:
      fallar(FalloRespuestaInvalida);
      return;
  }
}

void ModuloModbus::abandonar() {
  // The client holds a request far past its timeout: a reply cut short in the stream. Give it
  // up and start the connection afresh, so the next polls are not stuck behind it.
  QModbusReply* r = respuesta_;
  respuesta_ = nullptr;
  r->disconnect(this);
  r->deleteLater();
  if (conexion_) {
    conexion_->liberar();
    conexion_->reiniciar();
  }
  fallar(FalloTiempoAgotado);
}

void ModuloModbus::fallar(int codigo) {
  ++fallidas_;
  emit lecturaFallida(codigo);
}

}  // namespace plat
