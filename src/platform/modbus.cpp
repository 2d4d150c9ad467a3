#include "platform/modbus.h"

#include <QFileInfo>
#include <QModbusReply>
#include <QModbusRtuSerialClient>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace plat {

namespace {
// The bytes of a Modbus TCP header after its transaction id: protocol 0 and a length that fits.
bool cabeceraValida(const uchar* c) {
  const int largo = (c[4] << 8) | c[5];
  return c[2] == 0 && c[3] == 0 && largo >= 3 && largo <= 254;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Adapter settings

std::optional<AdaptadorConfig> leerAdaptador(int numero, const LectorAjustes& leer, QString* error) {
  const QString seccion = QStringLiteral("Adaptador%1").arg(numero);
  const QString archivo = QFileInfo(QLatin1String(kArchivoAdaptadores)).fileName();
  auto valor = [&](const QString& clave) { return leer ? leer(seccion, clave).trimmed() : QString(); };
  auto fallo = [&](const QString& mensaje) -> std::optional<AdaptadorConfig> {
    if (error) *error = mensaje;
    return std::nullopt;
  };
  auto falta = [&](const QString& clave) {
    return fallo(QStringLiteral("Falta la clave %1 en la sección %2 de %3.").arg(clave, seccion, archivo));
  };
  auto textoInvalido = [&](const QString& clave, const QString& texto, const QString& esperado) {
    return QStringLiteral("El valor \"%1\" de la clave %2 en la sección %3 de %4 no es válido: %5.")
        .arg(texto, clave, seccion, archivo, esperado);
  };

  static const char* const claves[] = {"Tipo", "Host", "Puerto", "Dispositivo", "Baudios",
                                       "Paridad", "BitsDatos", "BitsParada", "TiempoRespuesta",
                                       "PedidosEnCurso"};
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
      malo = textoInvalido(clave, texto, esperado);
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
    return fallo(textoInvalido(QStringLiteral("Tipo"), tipo, QStringLiteral("debe ser TCP o RTU")));
  }

  if (!entero(QStringLiteral("TiempoRespuesta"), 1000, 10, 600000,
              QStringLiteral("debe ser un número de milisegundos entre 10 y 600000"), c.tiempoRespuesta) ||
      !entero(QStringLiteral("PedidosEnCurso"), 1, 1, 64, QStringLiteral("debe ser un número entre 1 y 64"),
              c.pedidosEnCurso))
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
    return fallo(textoInvalido(QStringLiteral("Paridad"), valores.value(QStringLiteral("Paridad")),
                               QStringLiteral("debe ser N (ninguna), E (par) u O (impar)")));
  c.paridad = paridad.at(0).toLatin1();
  return c;
}

// ---------------------------------------------------------------------------------------------
// Connection of one adapter

ConexionModbus::ConexionModbus(const AdaptadorConfig& config, QObject* parent)
    : QObject(parent), config_(config) {
  reloj_.start();
  limiteConexion_ = new QTimer(this);
  limiteConexion_->setSingleShot(true);
  connect(limiteConexion_, &QTimer::timeout, this, [this] {
    // An attempt that takes too long has failed.
    if (intentando_ && !conectada() && socket_) socket_->abort();
  });
  reintento_ = new QTimer(this);
  reintento_->setSingleShot(true);
  connect(reintento_, &QTimer::timeout, this, &ConexionModbus::asegurarConexion);

  if (config.tipo == AdaptadorConfig::Tipo::TCP) {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &ConexionModbus::alConectar);
    connect(socket_, &QTcpSocket::readyRead, this, &ConexionModbus::leerTcp);
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState estado) {
      if (estado == QAbstractSocket::UnconnectedState) alDesconectar();
    });
    vaciado_ = new QTimer(this);
    vaciado_->setSingleShot(true);
    vaciado_->setInterval(0);
    connect(vaciado_, &QTimer::timeout, this, &ConexionModbus::vaciarSalida);
    plazos_ = new QTimer(this);
    plazos_->setSingleShot(true);
    connect(plazos_, &QTimer::timeout, this, &ConexionModbus::vencerPlazos);
    return;
  }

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
  rtu->setTimeout(std::max(config.tiempoRespuesta, 10));
  rtu->setNumberOfRetries(0);
  connect(rtu, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State estado) {
    if (estado == QModbusDevice::ConnectedState)
      alConectar();
    else if (estado == QModbusDevice::UnconnectedState)
      alDesconectar();
  });
  rtu_ = rtu;
}

ConexionModbus::~ConexionModbus() {
  // Modules that outlive their connection are left free to poll (and fail) again.
  for (const Pedido& p : std::as_const(pedidos_)) {
    p.modulo->enCurso_ = false;
    if (p.respuesta) {
      p.respuesta->disconnect(this);
      p.respuesta->deleteLater();
    }
  }
  pedidos_.clear();
  if (socket_) socket_->disconnect(this);
  if (rtu_) {
    rtu_->disconnect(this);
    rtu_->disconnectDevice();
  }
}

bool ConexionModbus::conectada() const {
  if (socket_) return socket_->state() == QAbstractSocket::ConnectedState;
  return rtu_->state() == QModbusDevice::ConnectedState;
}

bool ConexionModbus::conectando() const { return intentando_ || reintento_->isActive(); }

void ConexionModbus::asegurarConexion() {
  if (intentando_ || conectada() || reintento_->isActive()) return;
  const qint64 resto = ultimoIntento_.isValid() ? pausaReconexion_ - ultimoIntento_.elapsed() : 0;
  if (resto > 0)
    reintento_->start(int(resto));
  else
    intentar();
}

void ConexionModbus::intentar() {
  if (socket_) socket_->abort();  // whatever is left of the last connection
  ultimoIntento_.start();
  ++intentos_;
  intentando_ = true;
  olvidarSilencio();
  limiteConexion_->start(tiempoConexion_);
  if (socket_) {
    entrada_.clear();
    salida_.clear();
    recibidos_ = 0;
    entradaIncompleta_.invalidate();
    // Unbuffered: reads and writes go straight to the socket, where a buffered one would switch
    // its write notifier on and off (each a wake-up of the event loop) for every request.
    socket_->connectToHost(config_.host, quint16(config_.puerto), QIODevice::ReadWrite | QIODevice::Unbuffered);
  } else if (!rtu_->connectDevice() && intentando_) {
    alDesconectar();
  }
}

void ConexionModbus::alConectar() {
  limiteConexion_->stop();
  olvidarSilencio();
  if (socket_) {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    despachar();  // what waited for a new connection goes before any new poll
  }
  if (intentando_) {
    // Modules whose own requests met silence last go last, so that dead stations first in turn
    // cannot make a live bus look silent again.
    const auto modulos = modulos_;
    for (bool callados : {false, true})
      for (const QPointer<ModuloModbus>& m : modulos)
        if (m && m->callado_ == callados && m->conexion_ == this) m->alTerminarIntento(true);
  }
  if (intentando_) {
    intentando_ = false;
    emit intentoTerminado(true);
  }
  releer_ = false;
}

void ConexionModbus::alDesconectar() {
  limiteConexion_->stop();
  if (!intentando_ && socket_ && !pedidos_.isEmpty() && recibidos_ == 0) {
    // Closed without a byte back: no one request's fault, the gateway serves nobody.
    enmudecer(FalloSinConexion);
    return renovar(nullptr, 0);
  }
  if (!intentando_ && socket_ && !pedidos_.isEmpty()) {
    // The peer closed the connection with reads out: the one on the wire, when alone, may be why.
    renovar(culpable(std::numeric_limits<qint64>::max(), -1), FalloSinConexion);
    return;
  }
  // A failed attempt fails what waited for it too.
  fallarTodos(FalloSinConexion);
  entrada_.clear();
  salida_.clear();
  if (intentando_) {
    intentando_ = false;
    emit intentoTerminado(false);
  }
}

void ConexionModbus::renovar(ModuloModbus* culpable, int fallo) {
  if (culpable) {
    auto it = pedidos_.find(culpable->clave_);
    if (it != pedidos_.end() && it->modulo == culpable) {
      if (it->respuesta) {
        it->respuesta->disconnect(this);
        it->respuesta->deleteLater();
      }
      pedidos_.erase(it);
    }
    culpable->enCurso_ = false;
  }
  if (socket_) {
    // Every other request stays, unsent, in its turn: those out first, in the order they went.
    QVector<quint16> orden;
    for (qsizetype i = primerVencimiento_; i < vencimientos_.size(); ++i) {
      auto it = pedidos_.find(vencimientos_[i].first);
      if (it != pedidos_.end() && it->enviado && it->vence == vencimientos_[i].second) {
        orden.append(quint16(it.key()));
        it->enviado = false;
      }
    }
    for (qsizetype i = primeroEnCola_; i < cola_.size(); ++i)
      if (pedidos_.contains(cola_[i])) orden.append(cola_[i]);
    cola_ = std::move(orden);
    // Their modules give them the time of a reconnection as well.
    const qint64 plazo = plazoMaximo() + pausaReconexion_ + tiempoConexion_;
    for (const Pedido& p : std::as_const(pedidos_)) p.modulo->plazo_ = p.modulo->enviada_.elapsed() + plazo;
  } else {
    // The serial client's queue goes with the port: its modules wait for the port to open again.
    for (const Pedido& p : std::as_const(pedidos_)) {
      p.respuesta->disconnect(this);
      p.respuesta->deleteLater();
      p.modulo->enCurso_ = false;
      p.modulo->esperando_ = true;
    }
    pedidos_.clear();
  }
  primeroEnCola_ = 0;
  enviados_ = 0;
  aislando_ = false;
  vencimientos_.clear();
  primerVencimiento_ = 0;
  if (plazos_) plazos_->stop();
  entrada_.clear();
  salida_.clear();
  entradaIncompleta_.invalidate();
  olvidarSilencio();
  // The requests are out of the tables' way: closing reports no drop of them.
  if (socket_)
    socket_->abort();
  else if (rtu_->state() != QModbusDevice::UnconnectedState)
    rtu_->disconnectDevice();
  // Never from within this call, which may run inside the socket's or the serial client's handlers.
  const qint64 resto = ultimoIntento_.isValid() ? pausaReconexion_ - ultimoIntento_.elapsed() : 0;
  if (!intentando_ && !reintento_->isActive()) reintento_->start(int(std::max<qint64>(0, resto)));
  if (culpable) {
    // The station breaks the stream, whichever of its modules asked.
    for (const QPointer<ModuloModbus>& m : std::as_const(modulos_))
      if (m && m->estacion == culpable->estacion) m->sospechoso_ = true;
    culpable->sospechoso_ = true;
    culpable->terminado(fallo);
  }
}

ModuloModbus* ConexionModbus::culpable(qint64 desde, int tid) {
  if (tid >= 0) {
    auto it = pedidos_.constFind(quint32(tid));
    if (it != pedidos_.cend() && it->enviado && it->desde <= desde) return it->modulo;
  }
  ModuloModbus* unico = nullptr;
  int candidatos = 0;
  for (const Pedido& p : std::as_const(pedidos_)) {
    if (!p.enviado || p.desde > desde) continue;
    unico = p.modulo;
    ++candidatos;
  }
  if (candidatos == 1) return unico;
  for (const Pedido& p : std::as_const(pedidos_))
    if (p.enviado && p.desde <= desde) p.modulo->sospechoso_ = true;
  return nullptr;
}

void ConexionModbus::fueraDePaso(int tid) { renovar(culpable(recibidos_ - entrada_.size(), tid), FalloRespuestaInvalida); }

qint64 ConexionModbus::plazoMaximo() const {
  // The request may wait its turn behind every other one out (in our queue, or the serial
  // client's), each of them taking at most one reply timeout.
  const int lugares = socket_ ? std::max(1, config_.pedidosEnCurso) : 1;
  const qint64 turnos = (qint64(pedidos_.size()) + lugares - 1) / lugares + 1;
  return turnos * (config_.tiempoRespuesta + 50) + 1000;
}

bool ConexionModbus::enviarLectura(ModuloModbus* m) {
  if (!conectada()) return false;
  const quint8 funcion = m->tipoRegistro == 4 ? 4 : 3;
  const int direccion = m->direccion - 1;
  Pedido p;
  p.modulo = m;
  p.estacion = quint8(m->estacion);
  p.funcion = funcion;
  p.cantidad = quint16(m->tamano);

  if (socket_) {
    // The transaction id is the key; one still in use (a reply 65536 requests late) is skipped.
    quint16 tid = siguienteTid_++;
    while (pedidos_.contains(tid)) tid = siguienteTid_++;
    p.direccion = quint16(direccion);
    pedidos_.insert(tid, p);
    cola_.append(tid);
    m->clave_ = tid;
    despachar();
    return true;
  }

  const auto tipo = funcion == 4 ? QModbusDataUnit::InputRegisters : QModbusDataUnit::HoldingRegisters;
  QModbusReply* r = rtu_->sendReadRequest(QModbusDataUnit(tipo, direccion, p.cantidad), p.estacion);
  if (!r) return false;
  const quint32 clave = siguienteClave_++;
  p.respuesta = r;
  pedidos_.insert(clave, p);
  m->clave_ = clave;
  if (r->isFinished())
    QMetaObject::invokeMethod(this, [this, clave] { terminarRtu(clave); }, Qt::QueuedConnection);
  else
    connect(r, &QModbusReply::finished, this, [this, clave] { terminarRtu(clave); });
  return true;
}

void ConexionModbus::olvidar(ModuloModbus* m) {
  auto it = pedidos_.find(m->clave_);
  if (it == pedidos_.end() || it->modulo != m) return;
  if (QModbusReply* r = it->respuesta) {
    r->disconnect(this);
    connect(r, &QModbusReply::finished, r, &QObject::deleteLater);
  }
  quitar(it);
}

void ConexionModbus::quitar(QHash<quint32, Pedido>::iterator it) {
  const bool enviado = it->enviado;
  pedidos_.erase(it);
  if (!enviado) return;
  if (--enviados_ == 0) aislando_ = false;
  despachar();
}

void ConexionModbus::despachar() {
  if (!conectada()) return;  // they wait for the next connection
  const int lugares = std::max(1, config_.pedidosEnCurso);
  const bool sinPlazos = vencimientos_.size() == primerVencimiento_;
  while (enviados_ < lugares && !aislando_ && primeroEnCola_ < cola_.size()) {
    const quint16 tid = cola_[primeroEnCola_];
    auto it = pedidos_.find(tid);
    if (it == pedidos_.end() || it->enviado) {  // given up while it waited
      ++primeroEnCola_;
      continue;
    }
    // A request whose replies may have broken the stream goes alone, so that they can be told.
    if (it->modulo->sospechoso_) {
      if (enviados_ > 0) break;
      aislando_ = true;
    }
    ++primeroEnCola_;
    const char adu[12] = {char(tid >> 8), char(tid & 0xFF), 0, 0, 0, 6, char(it->estacion), char(it->funcion),
                          char(it->direccion >> 8), char(it->direccion & 0xFF), char(it->cantidad >> 8),
                          char(it->cantidad & 0xFF)};
    salida_.append(adu, sizeof adu);
    it->enviado = true;
    it->vence = reloj_.elapsed() + config_.tiempoRespuesta;
    it->desde = recibidos_;
    vencimientos_.append({tid, it->vence});
    ++enviados_;
  }
  if (primeroEnCola_ == cola_.size()) {
    cola_.clear();
    primeroEnCola_ = 0;
  } else if (primeroEnCola_ > 4096) {
    cola_.remove(0, primeroEnCola_);
    primeroEnCola_ = 0;
  }
  // Replies being read flush what they made room for themselves (a timer costs more than the
  // write), unless a handler of theirs runs an event loop of its own meanwhile.
  if (!salida_.isEmpty() && !vaciado_->isActive() &&
      (nivelLectura_ < 0 || QThread::currentThread()->loopLevel() != nivelLectura_))
    vaciado_->start();
  if (sinPlazos && vencimientos_.size() > primerVencimiento_) plazos_->start(config_.tiempoRespuesta);
}

void ConexionModbus::vaciarSalida() {
  if (salida_.isEmpty() || !conectada()) return;
  socket_->write(salida_);
  salida_.clear();
}

void ConexionModbus::terminar(quint32 clave, int fallo, const uchar* datos, int palabras) {
  auto it = pedidos_.find(clave);
  if (it == pedidos_.end()) return;  // a late reply to a request already given up
  ModuloModbus* m = it->modulo;
  m->sospechoso_ = false;  // it was out alone, and its reply (or silence) broke nothing
  // The freed place goes to the next request in the queue before the module hears of its own.
  quitar(it);
  if (fallo == 0) {
    m->palabras_.resize(palabras);
    for (int i = 0; i < palabras; ++i) m->palabras_[i] = quint16((datos[2 * i] << 8) | datos[2 * i + 1]);
  }
  m->terminado(fallo);
}

void ConexionModbus::leerTcp() {
  const qsizetype antes = entrada_.size();
  char bloque[4096];
  qint64 n = 0;
  while ((n = socket_->read(bloque, sizeof bloque)) > 0) {
    entrada_.append(bloque, n);
    if (n < qint64(sizeof bloque)) break;  // all there was: no further call to learn it
  }
  if (entrada_.size() > antes) {
    recibidos_ += entrada_.size() - antes;
    olvidarSilencio();
    recibido();
    tomarTramas();
  }
  // An unbuffered socket tells of the peer's close only through the read that finds it.
  if (n < 0 && socket_->state() != QAbstractSocket::ConnectedState) alDesconectar();
}

void ConexionModbus::tomarTramas() {
  bool tomada = false;
  const auto fin = qScopeGuard([this, previo = std::exchange(nivelLectura_, QThread::currentThread()->loopLevel())] {
    nivelLectura_ = previo;
  });
  // One frame at a time, taken out of the buffer before its module hears of it: a handler may
  // open a nested event loop that reads more, or drop the connection.
  while (entrada_.size() >= 7) {
    const auto* c = reinterpret_cast<const uchar*>(entrada_.constData());
    const quint16 tid = quint16((c[0] << 8) | c[1]);
    const int largo = (c[4] << 8) | c[5];
    // Not a Modbus stream any more: only a new connection puts it back in step.
    if (!cabeceraValida(c)) return fueraDePaso(-1);
    // The whole frame, and the start of whatever follows it: a frame cut short and made up with
    // the start of the next reply shows by what is left after it.
    const qsizetype resto = entrada_.size() - (6 + largo);
    if (resto < 0 || (resto > 0 && resto < 6)) break;
    if (resto > 0 && !cabeceraValida(c + 6 + largo)) return fueraDePaso(-1);
    uchar trama[260];
    std::memcpy(trama, c, size_t(6 + largo));
    entrada_.remove(0, 6 + largo);
    tomada = true;

    const uchar* pdu = trama + 7;
    // Only a request on the wire can be answered, and only by its own station and function: a
    // frame naming one still in the queue, or another station's, answers nothing.
    auto it = pedidos_.constFind(tid);
    if (it == pedidos_.cend() || !it->enviado || trama[6] != it->estacion || (pdu[0] & 0x7F) != it->funcion) continue;
    const int n = largo - 1;  // PDU bytes, at least 2
    int fallo = 0;
    int palabras = 0;
    if (pdu[0] == (it->funcion | 0x80)) {
      fallo = FalloExcepcion;
    } else if (pdu[0] != it->funcion || pdu[1] != n - 2 || pdu[1] % 2 != 0) {
      fallo = FalloRespuestaInvalida;
    } else {
      palabras = pdu[1] / 2;
      if (palabras < it->cantidad)
        fallo = FalloRespuestaCorta;
      else if (palabras > it->cantidad)
        fallo = FalloRespuestaInvalida;
    }
    terminar(tid, fallo, pdu + 2, palabras);
    if (!socket_->isOpen()) return;
  }
  if (entrada_.isEmpty())
    entradaIncompleta_.invalidate();
  else if (tomada || !entradaIncompleta_.isValid())
    entradaIncompleta_.start();
  vaciarSalida();  // what the replies made room for goes out now, not a loop pass later
}

void ConexionModbus::vencerPlazos() {
  const qint64 ahora = reloj_.elapsed();
  while (primerVencimiento_ < vencimientos_.size() && vencimientos_[primerVencimiento_].second <= ahora) {
    const auto [clave, vence] = vencimientos_[primerVencimiento_++];
    auto it = pedidos_.constFind(clave);
    if (it == pedidos_.cend() || it->vence != vence) continue;
    const qint64 cabeza = recibidos_ - entrada_.size();
    if (!entrada_.isEmpty() && it->desde <= cabeza) {
      // Bytes that may be the start of its reply are still unfinished: they never will be. A
      // frame's header, when whole, names the request it answers.
      const auto* c = reinterpret_cast<const uchar*>(entrada_.constData());
      const bool cabecera = entrada_.size() >= 7 && cabeceraValida(c);
      return fueraDePaso(cabecera ? (c[0] << 8) | c[1] : -1);
    }
    // Counted towards a silent bus only when nothing at all came while it waited, and only for a
    // module that was answering: a station long dead tells nothing of the others.
    if (it->desde != recibidos_) {
      olvidarSilencio();
    } else {
      callados_ += !it->modulo->fallida_;
      atrasados_.append({it->modulo, it->modulo->ciclosEnSilencio() - 1});
    }
    it->modulo->callado_ = true;
    terminar(clave, FalloTiempoAgotado, nullptr, 0);
  }
  if (atrasados_.size() >= kPlazosSinRespuesta && conectada()) {
    // A session the peer has stopped serving, though it may serve a new one.
    releer_ = true;
    if (busCallado()) enmudecer(FalloTiempoAgotado);
    return renovar(nullptr, 0);
  }
  // Bytes that make no frame and that no request waits for any more.
  if (entradaIncompleta_.isValid() && entradaIncompleta_.elapsed() >= config_.tiempoRespuesta) return fueraDePaso(-1);
  if (primerVencimiento_ == vencimientos_.size()) {
    vencimientos_.clear();
    primerVencimiento_ = 0;
  } else {
    if (primerVencimiento_ > 4096) {
      vencimientos_.remove(0, primerVencimiento_);
      primerVencimiento_ = 0;
    }
    plazos_->start(int(std::max<qint64>(1, vencimientos_[primerVencimiento_].second - reloj_.elapsed())));
  }
  vaciarSalida();
}

void ConexionModbus::terminarRtu(quint32 clave) {
  auto it = pedidos_.find(clave);
  if (it == pedidos_.end()) return;
  QModbusReply* r = it->respuesta;
  const int cantidad = it->cantidad;
  r->disconnect(this);
  r->deleteLater();
  int fallo = 0;
  QList<quint16> valores;
  switch (r->error()) {
    case QModbusDevice::NoError:
      valores = r->result().values();
      if (valores.size() < cantidad)
        fallo = FalloRespuestaCorta;
      else if (valores.size() > cantidad)
        fallo = FalloRespuestaInvalida;
      break;
    case QModbusDevice::ProtocolError:
      // An exception reply carries its one-byte code. (QModbusPdu::isException() reads the
      // function code through an enum that cannot hold 0x80 | code: undefined behaviour.)
      fallo = r->rawResult().dataSize() == 1 ? FalloExcepcion : FalloRespuestaInvalida;
      break;
    case QModbusDevice::TimeoutError:
      fallo = FalloTiempoAgotado;
      break;
    case QModbusDevice::ReplyAbortedError:
    case QModbusDevice::ConnectionError:
    case QModbusDevice::WriteError:
      fallo = FalloSinConexion;
      break;
    default:
      fallo = FalloRespuestaInvalida;
      break;
  }
  ModuloModbus* m = it->modulo;
  pedidos_.erase(it);
  if (fallo == 0) m->palabras_ = valores;
  // A serial line has no session, but a port that stops carrying replies is opened afresh.
  if (fallo != FalloTiempoAgotado) {
    olvidarSilencio();
    if (fallo != FalloSinConexion) recibido();
  } else {
    callados_ += !m->fallida_;
    m->callado_ = true;
    atrasados_.append({m, m->ciclosEnSilencio() - 1});
  }
  m->terminado(fallo);
  if (atrasados_.size() >= kPlazosSinRespuesta && conectada()) {
    releer_ = true;
    if (busCallado()) enmudecer(FalloTiempoAgotado);
    renovar(nullptr, 0);
  }
}

void ConexionModbus::fallarTodos(int fallo) {
  cola_.clear();
  primeroEnCola_ = 0;
  enviados_ = 0;
  aislando_ = false;
  // One at a time from the table: a module destroyed by a handler takes its own entry out.
  while (!pedidos_.isEmpty()) {
    auto it = pedidos_.begin();
    ModuloModbus* m = it->modulo;
    if (QModbusReply* r = it->respuesta) {
      r->disconnect(this);
      r->deleteLater();
    }
    pedidos_.erase(it);
    m->terminado(fallo);
  }
  vencimientos_.clear();
  primerVencimiento_ = 0;
  if (plazos_) plazos_->stop();
}

void ConexionModbus::olvidarSilencio() {
  callados_ = 0;
  atrasados_.clear();
}

bool ConexionModbus::busCallado() const {
  // Stations that were answering, three of them or every one there was, fell silent together.
  if (mudo_ || callados_ == 0) return false;
  if (callados_ >= kPlazosSinRespuesta) return true;
  return std::none_of(modulos_.cbegin(), modulos_.cend(), [](const QPointer<ModuloModbus>& m) { return m && !m->fallida_; });
}

ConexionModbus* ConexionModbus::para(const ModuloModbus& modulo) {
  // A station whose replies break the stream would start every other module's connection afresh
  // at each of its polls: it is read on a connection of its own until it answers well.
  if (!socket_ || !modulo.sospechoso_) return this;
  if (!aparte_) {
    aparte_ = new ConexionModbus(config_, this);
    aparte_->pausaReconexion_ = pausaReconexion_;
    aparte_->tiempoConexion_ = tiempoConexion_;
  }
  return aparte_;
}

void ConexionModbus::enmudecer(int fallo) {
  if (mudo_) return;  // the modules' own ticks count from here on
  mudo_ = true;
  // A read that waited three cycles without a word is as stale as three silent polls, and so is
  // one that just timed out after waiting its turn through the silence.
  QVector<QPair<QPointer<ModuloModbus>, int>> ciclos = std::exchange(atrasados_, {});
  for (const Pedido& p : std::as_const(pedidos_)) ciclos.append({p.modulo, p.modulo->ciclosEnSilencio() - 1});
  fallarTodos(fallo);
  for (const auto& [m, n] : ciclos)
    for (int i = 0; i < n && m; ++i) m->fallar(fallo);
}

void ConexionModbus::recibido() {
  mudo_ = false;
  ultimaRecepcion_.start();
}

qint64 ConexionModbus::silencio() const {
  return ultimaRecepcion_.isValid() ? ultimaRecepcion_.elapsed() : std::numeric_limits<qint64>::max();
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
  if (!conexion_) return;
  if (enCurso_) conexion_->olvidar(this);
  conexion_->modulos_.removeAll(this);
}

void ModuloModbus::autoPoll(int intervaloMs) {
  temporizador_->start(std::max(intervaloMs, 10));
  QMetaObject::invokeMethod(this, &ModuloModbus::sondear, Qt::QueuedConnection);
}

void ModuloModbus::detener() { temporizador_->stop(); }

void ModuloModbus::usar(ConexionModbus* conexion) {
  if (conexion_ == conexion) return;
  if (conexion_) {
    disconnect(conexion_, nullptr, this, nullptr);
    conexion_->modulos_.removeAll(this);
  }
  conexion->modulos_.append(this);
  conexion_ = conexion;
  connect(conexion, &ConexionModbus::intentoTerminado, this, &ModuloModbus::alTerminarIntento);
}

void ModuloModbus::sondear() {
  if (pendiente()) {
    ++omitidos_;
    if (conexion_) {
      ticksSinRespuesta_ = conexion_->silencio() >= temporizador_->interval() / 2 ? ticksSinRespuesta_ + 1 : 0;
      if (conexion_->mudo_ && ticksSinRespuesta_ >= ticksPorFallo()) {
        // A silent bus: the read fails when it would alone on a line of its own, and still waits.
        ticksSinRespuesta_ = 0;
        fallar(esperando_ ? FalloSinConexion : FalloTiempoAgotado);
      }
    }
    if (enCurso_ && enviada_.elapsed() > plazo_) abandonar();
    return;
  }
  ticksSinRespuesta_ = 0;
  ConexionModbus* c = red_ ? red_->conexion(adaptador) : nullptr;
  const bool valido = c && (tipoRegistro == 3 || tipoRegistro == 4) && tamano >= 1 && tamano <= 125 &&
                      direccion >= 1 && direccion - 1 + tamano <= 65536 && estacion >= 0 && estacion <= 255;
  if (!valido) {
    fallar(FalloConfiguracion);
    return;
  }
  c = c->para(*this);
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
  if (!esperando_) {
    // A read that failed on a session the peer had stopped serving is made again on the new one.
    if (conectada && fallida_ && !enCurso_ && conexion_ && conexion_->releer_ && temporizador_->isActive()) sondear();
    return;
  }
  esperando_ = false;
  if (conectada)
    enviar();
  else
    fallar(FalloSinConexion);
}

void ModuloModbus::enviar() {
  enCurso_ = true;
  if (!conexion_ || !conexion_->enviarLectura(this)) {
    enCurso_ = false;
    fallar(FalloSinConexion);
    return;
  }
  plazo_ = conexion_->plazoMaximo();
  enviada_.start();
}

void ModuloModbus::terminado(int fallo) {
  enCurso_ = false;
  if (fallo != FalloTiempoAgotado) callado_ = false;
  if (fallo) {
    fallar(fallo);
    return;
  }
  fallida_ = false;
  ++hechas_;
  emit lecturaHecha();
}

void ModuloModbus::abandonar() {
  // The request has outstayed every timeout (a serial client stuck on it): give it up and start
  // the connection afresh, so the next polls are not held behind it.
  enCurso_ = false;
  if (conexion_) {
    conexion_->olvidar(this);
    conexion_->reiniciar();
  }
  fallar(FalloTiempoAgotado);
}

int ModuloModbus::ticksPorFallo() const {
  const int intervalo = std::max(temporizador_->interval(), 1);
  const int plazo = conexion_ ? conexion_->config().tiempoRespuesta : intervalo;
  return std::max(1, (plazo + intervalo - 1) / intervalo);
}

int ModuloModbus::ciclosEnSilencio() {
  // The read itself and each cycle of ticks it kept from going out, or the cycles of time it
  // waited since it asked (or since the peer last said anything), whichever is more; a tenth of a
  // cycle spares the timers' jitter.
  const int porTicks = 1 + ticksSinRespuesta_ / ticksPorFallo();
  ticksSinRespuesta_ = 0;
  if (!conexion_) return porTicks;
  const qint64 ciclo = qint64(ticksPorFallo()) * std::max(temporizador_->interval(), 1);
  const qint64 espera = std::min(conexion_->silencio(), enviada_.elapsed());
  return int(std::clamp<qint64>((espera + ciclo / 10) / ciclo, porTicks, 1000));
}

void ModuloModbus::fallar(int codigo) {
  fallida_ = true;
  ++fallidas_;
  emit lecturaFallida(codigo);
}

// ---------------------------------------------------------------------------------------------
// The polling thread

// Lives on the polling thread and owns everything there; made and destroyed there too.
class TrabajoSondeo : public QObject {
public:
  explicit TrabajoSondeo(SondeoModbus& dueno) : dueno_(dueno), entrega_(new QTimer(this)) {
    entrega_->setSingleShot(true);
    entrega_->setInterval(kEntregaMs);
    connect(entrega_, &QTimer::timeout, this, &TrabajoSondeo::entregar);
  }

  void arrancar(int intervaloMs) {
    auto* red = new RedModbus(this);
    for (auto it = dueno_.adaptadores_.cbegin(); it != dueno_.adaptadores_.cend(); ++it)
      red->agregarAdaptador(it.key(), it.value());
    for (int i = 0; i < dueno_.modulos_.size(); ++i) {
      const DefinicionModulo& d = dueno_.modulos_[i];
      auto* m = new ModuloModbus(*red, this);
      m->adaptador = d.adaptador;
      m->direccion = d.direccion;
      m->tipoRegistro = d.tipoRegistro;
      m->tamano = d.tamano;
      m->estacion = d.estacion;
      connect(m, &ModuloModbus::lecturaHecha, this, [this, m, i] {
        ++dueno_.hechas_;
        guardar({i, 0, m->palabras()});
      });
      connect(m, &ModuloModbus::lecturaFallida, this, [this, i](int codigo) {
        ++dueno_.fallidas_;
        guardar({i, codigo, {}});
      });
    }
    for (ModuloModbus* m : findChildren<ModuloModbus*>(Qt::FindDirectChildrenOnly)) m->autoPoll(intervaloMs);
  }

private:
  // Results go to the owner's thread in batches, in order: one wake-up of that thread every few
  // milliseconds instead of one per read, at no cost that a reading shown or scanned once a
  // second could notice.
  static constexpr int kEntregaMs = 20;

  void guardar(SondeoModbus::Resultado r) {
    lote_.append(std::move(r));
    if (!entrega_->isActive()) entrega_->start();
  }

  void entregar() {
    if (lote_.isEmpty()) return;
    QMetaObject::invokeMethod(
        &dueno_, [d = &dueno_, lote = std::exchange(lote_, {})] { d->entregar(lote); }, Qt::QueuedConnection);
  }

  SondeoModbus& dueno_;
  QVector<SondeoModbus::Resultado> lote_;
  QTimer* entrega_;  // a child, so it moves to the polling thread with its owner
};

void SondeoModbus::entregar(const QVector<Resultado>& lote) {
  for (const Resultado& r : lote) {
    if (r.fallo)
      emit lecturaFallida(r.modulo, r.fallo);
    else
      emit lecturaHecha(r.modulo, r.palabras);
  }
}

SondeoModbus::SondeoModbus(QObject* parent) : QObject(parent) { hilo_.setObjectName(QStringLiteral("modbus")); }

SondeoModbus::~SondeoModbus() { detener(); }

bool SondeoModbus::agregarAdaptador(int numero, const AdaptadorConfig& config) {
  if (trabajo_ || adaptadores_.contains(numero)) return false;
  adaptadores_.insert(numero, config);
  return true;
}

int SondeoModbus::agregarModulo(const DefinicionModulo& d) {
  if (trabajo_) return -1;
  modulos_.append(d);
  return int(modulos_.size()) - 1;
}

void SondeoModbus::iniciar(int intervaloMs) {
  if (trabajo_) return;
  trabajo_ = new TrabajoSondeo(*this);
  trabajo_->moveToThread(&hilo_);
  // Its sockets, timers and modules are destroyed on the polling thread as it ends.
  connect(&hilo_, &QThread::finished, trabajo_, &QObject::deleteLater);
  hilo_.start();
  QMetaObject::invokeMethod(trabajo_, [t = trabajo_, intervaloMs] { t->arrancar(intervaloMs); }, Qt::QueuedConnection);
}

void SondeoModbus::detener() {
  if (!trabajo_) return;
  hilo_.quit();
  hilo_.wait();
  trabajo_ = nullptr;
}

}  // namespace plat
