/*
 * Holds the simulated stations in a hash keyed by station number and turns control lines and
 * requests into changes and answers. aplicar parses one line and either changes stations, sets the
 * close mode, emits a signal for the servers, or returns counters. The servers hand a request PDU
 * to responder, which builds the reply and says how to spoil it, counting it as pending; they call
 * enviada when it goes out. mover, run by a timer, walks the temperature registers, and crc16 is
 * the Modbus RTU checksum used by the serial server.
 */
#include "planta.h"

#include <QRandomGenerator>
#include <QStringList>
#include <cmath>
#include <optional>

namespace plcsim {

namespace {

// "5", "1-320", "1,4,7-9": stations 0..255.
std::optional<QList<int>> lista(const QString& texto) {
  // Each comma part is a number or a range, appended in order: "1,4,7-9" gives 1, 4, 7, 8, 9. A
  // repeated number appears twice, which only applies the change twice.
  QList<int> salida;
  for (const QString& parte : texto.split(QLatin1Char(','))) {
    // "1-2-3" splits into three parts and is rejected; "-5" has an empty first part, which does
    // not convert, so negative numbers fail.
    const QStringList extremos = parte.split(QLatin1Char('-'));
    if (extremos.size() > 2) return std::nullopt;
    bool ok1 = false, ok2 = false;
    const int a = extremos.first().toInt(&ok1);
    // A single number makes b equal a, with ok2 set by the comma expression.
    const int b = extremos.size() == 2 ? extremos.last().toInt(&ok2) : (ok2 = true, a);
    // An empty part, an end past 255 or a reversed range such as "9-7" rejects the whole list.
    if (!ok1 || !ok2 || a < 0 || b > 255 || a > b) return std::nullopt;
    for (int i = a; i <= b; ++i) salida.append(i);
  }
  return salida;
}

// Bounds are inclusive; text that is not an integer also gives no value.
std::optional<int> entero(const QString& texto, int minimo, int maximo) {
  bool ok = false;
  const int n = texto.toInt(&ok);
  if (!ok || n < minimo || n > maximo) return std::nullopt;
  return n;
}

void poner(Estacion& e, int direccion, quint16 valor) {
  // Grows the register table with zeros up to the address, so writing address 9 (register 10) into
  // an empty station makes ten registers.
  if (e.registros.size() <= size_t(direccion)) e.registros.resize(size_t(direccion) + 1, 0);
  e.registros[size_t(direccion)] = valor;
}

QByteArray excepcion(quint8 funcion, quint8 codigo) {
  QByteArray pdu;
  // The high bit on the function code marks an exception reply, followed by the one-byte code.
  pdu.append(char(funcion | 0x80));
  pdu.append(char(codigo));
  return pdu;
}

}  // namespace

QString Planta::aplicar(const QString& lineaEntera) {
  QString linea = lineaEntera;
  // Everything from the first "#" on is dropped before splitting into words on any whitespace.
  const qsizetype comentario = linea.indexOf(QLatin1Char('#'));
  if (comentario >= 0) linea.truncate(comentario);
  const QStringList t = linea.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Blank and comment-only lines answer OK and change nothing.
  if (t.isEmpty()) return QStringLiteral("OK");
  // Only the command word is case-insensitive; the "si" or "no" of "mover" must be lowercase.
  const QString orden = t[0].toLower();

  if (orden == QLatin1String("salir")) {
    emit salirPedido();
    return QStringLiteral("OK");
  }
  if (orden == QLatin1String("desconectar")) {
    emit desconectarPedido();
    return QStringLiteral("OK");
  }
  // "colgar" with arguments, or "cerrar" without exactly one argument, falls through to the
  // unknown-order error.
  if (orden == QLatin1String("colgar") && t.size() == 1) {
    emit colgarPedido();
    return QStringLiteral("OK");
  }
  if (orden == QLatin1String("cerrar") && t.size() == 2) {
    const QString como = t[1].toLower();
    if (como == QLatin1String("al-conectar"))
      cierre = Cierre::AlConectar;
    else if (como == QLatin1String("tras-pedido"))
      cierre = Cierre::TrasPedido;
    else if (como == QLatin1String("no"))
      cierre = Cierre::Nunca;
    else
      return QStringLiteral("ERROR uso: cerrar al-conectar|tras-pedido|no");
    // Emitted after the mode is stored, so the TCP server sees the new value.
    emit cierreCambiado();
    return QStringLiteral("OK");
  }
  if (orden == QLatin1String("mover") && t.size() == 2 &&
      (t[1] == QLatin1String("si") || t[1] == QLatin1String("no"))) {
    moviendo_ = t[1] == QLatin1String("si");
    return QStringLiteral("OK");
  }
  if (orden == QLatin1String("contadores")) {
    if (t.size() == 1)
      return QStringLiteral("CONEXIONES %1 PETICIONES %2").arg(conexiones).arg(peticiones_);
    // A station never named reports zeros; value() does not add it.
    const auto n = t.size() == 2 ? entero(t[1], 0, 255) : std::nullopt;
    if (!n) return QStringLiteral("ERROR uso: contadores [estación]");
    const Estacion e = estaciones_.value(*n);
    return QStringLiteral("ESTACION %1 PETICIONES %2 MAXPENDIENTES %3").arg(*n).arg(e.peticiones).arg(e.maxPendientes);
  }
  // Anything else must be "estacion <lista> <acción> ..."; fewer than three words is an unknown
  // order.
  if (orden != QLatin1String("estacion") || t.size() < 3)
    return QStringLiteral("ERROR orden desconocida: %1").arg(linea.simplified());

  const auto numeros = lista(t[1]);
  if (!numeros) return QStringLiteral("ERROR estaciones no válidas: %1").arg(t[1]);
  const QString accion = t[2].toLower();
  const QStringList args = t.mid(3);

  if (accion == QLatin1String("registro")) {
    // Register numbers count from 1; the number, "valores" and at least one value are needed.
    const auto registro = args.size() >= 3 ? entero(args[0], 1, 65536) : std::nullopt;
    if (!registro || args[1].toLower() != QLatin1String("valores"))
      return QStringLiteral("ERROR uso: estacion <lista> registro <n> valores <v> [<v>...]");
    QList<quint16> valores;
    for (const QString& v : args.mid(2)) {
      // Negative values are stored as their 16-bit two's complement: -1 becomes 65535.
      const auto n = entero(v, -32768, 65535);
      if (!n) return QStringLiteral("ERROR valor no válido: %1").arg(v);
      valores.append(quint16(*n));
    }
    // The last register written must be at most 65536: register 65536 takes one value, register
    // 65535 two.
    if (*registro - 1 + valores.size() > 65536) return QStringLiteral("ERROR los valores pasan del registro 65536");
    for (int n : *numeros) {
      // Indexing creates a station not yet named, after which it no longer answers exception 11.
      Estacion& e = estaciones_[n];
      for (int i = 0; i < valores.size(); ++i) {
        poner(e, *registro - 1 + i, valores[i]);
        // Writing a register takes its address out of the drift, so a plain value there stays
        // fixed.
        e.temperaturas.remove(*registro - 1 + i);
      }
    }
    return QStringLiteral("OK");
  }
  if (accion == QLatin1String("temperatura")) {
    // Two or three arguments; the register stops at 65535 because its status word goes in the next
    // one.
    const auto registro = args.size() >= 2 && args.size() <= 3 ? entero(args[0], 1, 65535) : std::nullopt;
    bool ok = false;
    // A comma is accepted as decimal separator: "21,5" reads as 21.5.
    const double grados = args.size() >= 2 ? QString(args[1]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok) : 0;
    const auto estado = args.size() == 3 ? entero(args[2], 0, 65535) : std::optional<int>(0);
    // 3276.7 degrees is 32767 tenths, the largest value a signed 16-bit register holds.
    if (!registro || !ok || !estado || std::abs(grados) > 3276.7)
      return QStringLiteral("ERROR uso: estacion <lista> temperatura <registro> <grados> [<estado>]");
    // Example: 21.5 degrees gives 215 tenths; -5.3 gives -53, stored as 65483.
    const int decimas = int(std::lround(grados * 10));
    const int direccion = registro.value_or(1) - 1;
    const quint16 palabraEstado = quint16(estado.value_or(0));
    for (int n : *numeros) {
      Estacion& e = estaciones_[n];
      poner(e, direccion, quint16(qint16(decimas)));
      poner(e, direccion + 1, palabraEstado);
      // The starting value is kept so mover can hold the drift within 30 tenths of it.
      e.temperaturas.insert(direccion, decimas);
    }
    return QStringLiteral("OK");
  }

  Estacion::Modo modo = Estacion::Modo::Normal;
  // retraso stays -1 unless a "retraso" line set it, which tells the loop below which field to
  // change.
  int codigo = 0, retraso = -1;
  if (accion == QLatin1String("normal") && args.isEmpty()) {
    modo = Estacion::Modo::Normal;
  } else if (accion == QLatin1String("silenciosa") && args.isEmpty()) {
    modo = Estacion::Modo::Silenciosa;
  } else if (accion == QLatin1String("corta") && args.isEmpty()) {
    modo = Estacion::Modo::Corta;
  } else if (accion == QLatin1String("larga") && args.isEmpty()) {
    modo = Estacion::Modo::Larga;
  } else if (accion == QLatin1String("truncada") && args.isEmpty()) {
    modo = Estacion::Modo::Truncada;
  } else if (accion == QLatin1String("basura") && args.isEmpty()) {
    modo = Estacion::Modo::Basura;
  } else if (accion == QLatin1String("transaccion") && args.isEmpty()) {
    modo = Estacion::Modo::OtraTransaccion;
  } else if (accion == QLatin1String("excepcion") && args.size() == 1 && entero(args[0], 1, 255)) {
    modo = Estacion::Modo::Excepcion;
    codigo = *entero(args[0], 1, 255);
  } else if (accion == QLatin1String("retraso") && args.size() == 1 && entero(args[0], 0, 600000)) {
    retraso = *entero(args[0], 0, 600000);
  } else {
    return QStringLiteral("ERROR orden desconocida: %1").arg(linea.simplified());
  }
  for (int n : *numeros) {
    Estacion& e = estaciones_[n];
    // "retraso" changes only the delay and keeps the mode; a mode line keeps the delay and resets
    // the exception code to 0 unless it is "excepcion".
    if (retraso >= 0) {
      e.retraso = retraso;
    } else {
      e.modo = modo;
      e.excepcion = codigo;
    }
  }
  return QStringLiteral("OK");
}

// A default Respuesta means no reply. Checks run in order: unknown station, silence, garbage,
// forced exception, function, PDU size, quantity, address range, then the read.
Respuesta Planta::responder(int numero, const QByteArray& pdu) {
  Respuesta r;
  // An empty PDU is not counted anywhere.
  if (pdu.isEmpty()) return r;
  ++peticiones_;
  const quint8 funcion = quint8(pdu[0]);
  auto it = estaciones_.find(numero);
  if (it == estaciones_.end()) {
    // No device behind this unit id, as a gateway answers.
    r.tipo = Respuesta::Tipo::Pdu;
    // This reply is not counted as pending, matching enviada, which ignores unknown stations.
    r.pdu = excepcion(funcion, 0x0B);
    return r;
  }
  Estacion& e = *it;
  ++e.peticiones;
  // A silent station counts the request but adds nothing pending, since no reply will be sent.
  if (e.modo == Estacion::Modo::Silenciosa) return r;

  r.retraso = e.retraso;
  if (e.modo == Estacion::Modo::Basura) {
    r.tipo = Respuesta::Tipo::Basura;
    // Garbage is 3 to 20 random bytes, as bounded(18) gives 0..17.
    const int largo = 3 + int(QRandomGenerator::global()->bounded(18));
    for (int i = 0; i < largo; ++i) r.pdu.append(char(QRandomGenerator::global()->bounded(256)));
  } else {
    r.tipo = Respuesta::Tipo::Pdu;
    if (e.modo == Estacion::Modo::Excepcion) {
      r.pdu = excepcion(funcion, quint8(e.excepcion));
    } else if (funcion != 3 && funcion != 4) {
      // Functions other than 3 and 4 get exception 1.
      r.pdu = excepcion(funcion, 0x01);
    } else if (pdu.size() != 5) {
      // A read PDU must be exactly function, start and quantity, five bytes; anything else gets
      // exception 3.
      r.pdu = excepcion(funcion, 0x03);
    } else {
      const int inicio = (quint8(pdu[1]) << 8) | quint8(pdu[2]);
      int cantidad = (quint8(pdu[3]) << 8) | quint8(pdu[4]);
      if (cantidad < 1 || cantidad > 125) {
        r.pdu = excepcion(funcion, 0x03);
      } else if (inicio + cantidad > 65536) {
        r.pdu = excepcion(funcion, 0x02);
      } else {
        // Corta and larga change the count after the checks, and the byte count follows: two
        // registers asked in corta mode answer one, with byte count 2.
        if (e.modo == Estacion::Modo::Corta) cantidad -= 1;
        if (e.modo == Estacion::Modo::Larga) cantidad += 1;
        // These distortions apply only to a read reply, never to exception replies.
        if (e.modo == Estacion::Modo::Truncada) r.cortarBytes = 2;
        if (e.modo == Estacion::Modo::OtraTransaccion) r.desfaseTransaccion = 1;
        r.pdu.append(char(funcion));
        r.pdu.append(char(cantidad * 2));
        for (int i = 0; i < cantidad; ++i) {
          const size_t a = size_t(inicio + i);
          // Addresses past the stored table read as 0.
          const quint16 v = a < e.registros.size() ? e.registros[a] : 0;
          r.pdu.append(char(v >> 8));
          r.pdu.append(char(v & 0xFF));
        }
      }
    }
  }
  // A reply counted here stays pending until enviada; maxPendientes keeps the most that waited at
  // once, as happens with delayed replies.
  e.maxPendientes = std::max(e.maxPendientes, ++e.pendientes);
  return r;
}

void Planta::enviada(int numero) {
  auto it = estaciones_.find(numero);
  // Never goes below zero, and unknown stations are ignored.
  if (it != estaciones_.end() && it->pendientes > 0) --it->pendientes;
}

void Planta::mover() {
  // Does nothing unless drift is on, through --mover or "mover si".
  if (!moviendo_) return;
  auto* azar = QRandomGenerator::global();
  for (Estacion& e : estaciones_) {
    for (auto t = e.temperaturas.cbegin(); t != e.temperaturas.cend(); ++t) {
      // The register is read as signed so negative temperatures step correctly.
      const int actual = qint16(e.registros[size_t(t.key())]);
      // A step of -1, 0 or +1 tenth per call.
      const int paso = int(azar->bounded(3)) - 1;
      // Clamped to the starting value ±30 tenths: a station set to 21.5 degrees stays between 18.5
      // and 24.5.
      const int nuevo = std::clamp(actual + paso, t.value() - 30, t.value() + 30);
      e.registros[size_t(t.key())] = quint16(qint16(nuevo));
    }
  }
}

// The usual Modbus CRC-16, computed bit by bit from 0xFFFF with the reflected polynomial 0xA001;
// callers send its low byte first.
quint16 crc16(const char* datos, qsizetype largo) {
  quint16 crc = 0xFFFF;
  for (qsizetype i = 0; i < largo; ++i) {
    crc ^= quint8(datos[i]);
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
  }
  return crc;
}

}  // namespace plcsim
