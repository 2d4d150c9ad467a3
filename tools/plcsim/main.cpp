// PLC simulator: answers Modbus read requests (functions 3 and 4) for many stations on one
// Modbus TCP port, and optionally on a serial device as Modbus RTU. Stations are set up and
// changed with control lines, from a file, the command line or standard input (see --help).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "planta.h"

using namespace plcsim;

namespace {

// Writes one answer line and flushes at once, so a program reading standard output through a pipe
// gets each line, such as the "PUERTO" line, as soon as it is written rather than when the stdio
// buffer fills.
void escribir(const QString& linea) {
  std::fputs(linea.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Modbus TCP: MBAP header (transaction, protocol 0, length, unit id) and the PDU.
class ServidorTcp : public QObject {
public:
  // Wires the listening socket and the Planta signals; per-socket state lives in buffers_ and
  // colgadas_ and is dropped when that socket disconnects.
  explicit ServidorTcp(Planta& planta) : planta_(planta) {
    connect(&servidor_, &QTcpServer::newConnection, this, [this] {
      // Drains all pending connections in one signal, since several clients may arrive before the
      // event loop runs this slot.
      while (QTcpSocket* s = servidor_.nextPendingConnection()) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The count shared with Planta for "contadores": raised on accept here and lowered in the
        // disconnected handler below.
        ++planta_.conexiones;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { leer(s); });
        // With "cerrar al-conectar" a new connection is closed straight after being accepted,
        // before any request is read.
        if (planta_.cierre == Cierre::AlConectar) s->disconnectFromHost();
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
          --planta_.conexiones;
          // Forgetting the socket here stops a later socket that gets the same address from
          // inheriting a half request or the hung mark; deleteLater is used because this runs
          // inside the socket's own signal.
          buffers_.remove(s);
          colgadas_.remove(s);
          s->deleteLater();
        });
      }
    });
    connect(&planta_, &Planta::desconectarPedido, this, [this] {
      // Accepted sockets are children of the QTcpServer, so this finds the open clients; abort
      // drops them without waiting for unsent replies.
      for (QTcpSocket* s : servidor_.findChildren<QTcpSocket*>()) s->abort();
    });
    connect(&planta_, &Planta::cierreCambiado, this, [this] {
      // Only "al-conectar" acts on open connections; "tras-pedido" is checked in leer at the next
      // complete request, and "no" just stops further closing.
      if (planta_.cierre != Cierre::AlConectar) return;
      for (QTcpSocket* s : servidor_.findChildren<QTcpSocket*>()) s->disconnectFromHost();
    });
    connect(&planta_, &Planta::colgarPedido, this, [this] {
      // Marks only the connections open now; clients that connect later are not in the set and get
      // answers.
      for (QTcpSocket* s : servidor_.findChildren<QTcpSocket*>()) colgadas_.insert(s);
    });
  }
  bool escuchar(const QString& host, quint16 puerto) {
    // Port 0 lets the system choose; puerto() then reports the port actually bound.
    return servidor_.listen(QHostAddress(host), puerto);
  }
  quint16 puerto() const { return servidor_.serverPort(); }
  QString error() const { return servidor_.errorString(); }

private:
  // Requests are gathered per socket because TCP can split one request across reads or join
  // several in one; the loop answers every complete request present.
  void leer(QTcpSocket* s) {
    if (colgadas_.contains(s)) {
      s->readAll();  // read and never answered, as a session a gateway has stopped serving
      return;
    }
    QByteArray& b = buffers_[s];
    b += s->readAll();
    // Seven bytes are the six of the MBAP header plus the unit id, the least needed to check the
    // header.
    while (b.size() >= 7) {
      const quint8* c = reinterpret_cast<const quint8*>(b.constData());
      const int protocolo = (c[2] << 8) | c[3];
      const int largo = (c[4] << 8) | c[5];
      // The length counts the unit id and the PDU, so 2 is a unit id with a bare function code;
      // 254 keeps the whole frame within 260 bytes.
      if (protocolo != 0 || largo < 2 || largo > 254) {
        // Not Modbus: drop the client, as a device does.
        buffers_.remove(s);
        s->abort();
        return;
      }
      // Waits for the rest of the frame. Example: 00 01 00 00 00 06 05 03 00 00 00 02 has length
      // 6, so it is complete at 6 + 6 = 12 bytes.
      if (b.size() < 6 + largo) return;
      // With "cerrar tras-pedido" the complete request is taken, left unanswered, and the
      // connection closed together with any later bytes in the buffer.
      if (planta_.cierre == Cierre::TrasPedido) {
        buffers_.remove(s);
        s->disconnectFromHost();
        return;
      }
      // The header is copied and the unit id read before the request is removed from b, since c
      // points into b.
      const QByteArray cabecera = b.left(7);
      const int estacion = c[6];
      // The PDU is the length minus the unit id; in the example above it is the five bytes 03 00
      // 00 00 02 for station 5.
      const Respuesta r = planta_.responder(estacion, b.mid(7, largo - 1));
      b.remove(0, 6 + largo);
      // A silent station, or an empty PDU, consumes the request with no reply and moves on to the
      // next one.
      if (r.tipo == Respuesta::Tipo::Nada) continue;
      QByteArray adu;
      if (r.tipo == Respuesta::Tipo::Basura) {
        // Random bytes go out as they are, with no MBAP header.
        adu = r.pdu;
      } else {
        // Adds the offset of a "transaccion" station; the quint16 cast wraps, so 0xFFFF plus 1
        // gives 0.
        const quint16 tid = quint16(((quint8(cabecera[0]) << 8) | quint8(cabecera[1])) + r.desfaseTransaccion);
        adu = cabecera;
        adu[0] = char(tid >> 8);
        adu[1] = char(tid & 0xFF);
        // The length is the PDU plus the unit id: two registers make a 6-byte PDU and a length of
        // 7.
        adu[4] = char((r.pdu.size() + 1) >> 8);
        adu[5] = char((r.pdu.size() + 1) & 0xFF);
        adu += r.pdu;
        // Cut after the length was set, so a "truncada" frame still claims two bytes it does not
        // carry.
        adu.chop(r.cortarBytes);
      }
      if (r.retraso > 0) {
        // QPointer becomes null if the socket is deleted during the delay; enviada still runs, so
        // the station's pending count falls even when the connection is gone.
        QPointer<QTcpSocket> destino(s);
        QTimer::singleShot(r.retraso, this, [this, destino, adu, estacion] {
          planta_.enviada(estacion);
          if (destino && destino->state() == QAbstractSocket::ConnectedState) destino->write(adu);
        });
      } else {
        // With no delay the reply is written at once, inside this loop.
        planta_.enviada(estacion);
        s->write(adu);
      }
    }
  }

  Planta& planta_;
  QTcpServer servidor_;
  // Unprocessed bytes per socket, kept between reads.
  QHash<QTcpSocket*, QByteArray> buffers_;
  // Sockets marked by "colgar": their requests are read but never answered.
  QSet<QTcpSocket*> colgadas_;
};

// Modbus RTU on a serial device: station, PDU, CRC. Requests for functions 3 and 4 are eight
// bytes; anything that does not check out is skipped byte by byte.
class ServidorRtu : public QObject {
public:
  // A 100 ms gap with no bytes clears the buffer, so a partial frame is not joined to the next
  // one; leer restarts the timer on every read.
  explicit ServidorRtu(Planta& planta) : planta_(planta) {
    silencio_.setSingleShot(true);
    connect(&silencio_, &QTimer::timeout, this, [this] { buffer_.clear(); });
    connect(&puerto_, &QSerialPort::readyRead, this, [this] { leer(); });
  }
  bool abrir(const QString& dispositivo, int baudios, char paridad, int bitsParada) {
    puerto_.setPortName(dispositivo);
    // Only a failed open makes abrir fail; the settings below are applied to the open port and
    // their results are not checked.
    if (!puerto_.open(QIODevice::ReadWrite)) return false;
    // A pseudo-terminal may refuse line settings; it carries the bytes all the same.
    puerto_.setBaudRate(baudios);
    puerto_.setDataBits(QSerialPort::Data8);
    // 'N' gives no parity, 'O' odd, and any other letter even; bitsParada 2 gives two stop bits,
    // any other value one.
    puerto_.setParity(paridad == 'N' ? QSerialPort::NoParity : paridad == 'O' ? QSerialPort::OddParity
                                                                              : QSerialPort::EvenParity);
    puerto_.setStopBits(bitsParada == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    return true;
  }
  QString error() const { return puerto_.errorString(); }

private:
  void leer() {
    buffer_ += puerto_.readAll();
    silencio_.start(100);
    // A request for function 3 or 4 is station, function, start, quantity and the CRC of those six
    // bytes, low byte first. On a mismatch one byte is dropped and the check runs again, which
    // finds the start of a frame after noise.
    while (buffer_.size() >= 8) {
      const quint16 crc = crc16(buffer_.constData(), 6);
      if (quint8(buffer_[6]) != (crc & 0xFF) || quint8(buffer_[7]) != (crc >> 8)) {
        buffer_.remove(0, 1);
        continue;
      }
      const int estacion = quint8(buffer_[0]);
      // Function code, start address and quantity: the same PDU the TCP server passes to Planta.
      const QByteArray pdu = buffer_.mid(1, 5);
      buffer_.remove(0, 8);
      // Station 0 is also not passed to Planta, so it is not counted.
      if (estacion == 0) continue;  // broadcast: no answer
      const Respuesta r = planta_.responder(estacion, pdu);
      if (r.tipo == Respuesta::Tipo::Nada) continue;
      QByteArray trama;
      if (r.tipo == Respuesta::Tipo::Basura) {
        trama = r.pdu;
      } else {
        trama.append(char(estacion));
        trama += r.pdu;
        // The CRC covers the station and the PDU and goes low byte first; chopping after it makes
        // a "truncada" frame lose its CRC.
        const quint16 c = crc16(trama.constData(), trama.size());
        trama.append(char(c & 0xFF));
        trama.append(char(c >> 8));
        trama.chop(r.cortarBytes);
      }
      // The reply goes through the timer even with no delay, and enviada runs as it is written.
      QTimer::singleShot(r.retraso, this, [this, trama, estacion] {
        planta_.enviada(estacion);
        puerto_.write(trama);
      });
    }
  }

  Planta& planta_;
  QSerialPort puerto_;
  QByteArray buffer_;
  QTimer silencio_;
};

// Appended to the application description, so --help prints this control-line reference.
const char* const kAyuda = R"(
Líneas de control (de --config, de --orden o de la entrada estándar; cada línea de la entrada
estándar se contesta con "OK", "ERROR <motivo>" o las cifras pedidas):
  estacion <lista> registro <n> valores <v> [<v>...]   registros desde el número n (contados
                                                       desde 1); valores -32768..65535
  estacion <lista> temperatura <n> <grados> [<estado>] registro n = décimas de grado (con signo),
                                                       registro n+1 = palabra de estado (0);
                                                       la temperatura deriva con "mover si"
  estacion <lista> normal | silenciosa | excepcion <código> | retraso <ms>
                   | corta (un registro de menos) | larga (un registro de más)
                   | truncada (trama sin sus 2 últimos bytes)
                   | basura (bytes al azar)
                   | transaccion (TCP: contesta con el número de transacción siguiente)
  mover si|no
  desconectar                corta todas las conexiones de clientes
  cerrar al-conectar         cierra cada conexión, abierta o nueva, en cuanto la hay
  cerrar tras-pedido         cada conexión lee un pedido, no lo contesta y se cierra
  cerrar no                  vuelve a atender las conexiones
  colgar                     las conexiones abiertas siguen recibiendo pedidos pero no se
                             contestan más; las nuevas se atienden
  contadores [<estación>]    "CONEXIONES c PETICIONES p" o
                             "ESTACION n PETICIONES p MAXPENDIENTES m"
  salir
<lista> es "5", "1-320" o "1,4,7-9". Las estaciones nunca nombradas contestan la excepción 11.
Un "#" empieza un comentario.)";

}  // namespace

// Lines from --config are applied first, then each --orden; the first bad line stops the program
// with status 2 before any port is opened.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);  // a reader of standard output that went away is no reason to die
  QCommandLineParser p;
  p.setApplicationDescription(QStringLiteral("Simulador de PLC (servidor Modbus TCP y RTU).") + QString::fromUtf8(kAyuda));
  p.addHelpOption();
  QCommandLineOption puerto({"p", "port"}, "Puerto TCP; 0 elige uno libre.", "puerto", "1502");
  QCommandLineOption host("host", "Dirección en la que escuchar.", "dirección", "127.0.0.1");
  QCommandLineOption config("config", "Archivo de líneas de control.", "archivo");
  QCommandLineOption orden({"e", "orden"}, "Una línea de control (se puede repetir).", "línea");
  QCommandLineOption mover("mover", "Las temperaturas derivan despacio.");
  QCommandLineOption rtu("rtu", "Atender también Modbus RTU en este dispositivo serie.", "dispositivo");
  QCommandLineOption baudios("baudios", "Baudios del RTU.", "n", "19200");
  QCommandLineOption paridad("paridad", "Paridad del RTU: N, E u O.", "p", "E");
  QCommandLineOption bitsParada("bits-parada", "Bits de parada del RTU.", "n", "1");
  QCommandLineOption finConEntrada("fin-con-entrada", "Terminar cuando se cierre la entrada estándar.");
  p.addOptions({puerto, host, config, orden, mover, rtu, baudios, paridad, bitsParada, finConEntrada});
  p.process(app);

  Planta planta;
  // Prefixes an error with where the line came from, such as "archivo:3" for the third line of a
  // file.
  auto aplicar = [&](const QString& linea, const QString& origen) {
    const QString r = planta.aplicar(linea);
    if (Planta::esError(r)) {
      std::fprintf(stderr, "zevurivov-plcsim: %s: %s\n", qPrintable(origen), qPrintable(r));
      return false;
    }
    return true;
  };
  if (p.isSet(config)) {
    QFile f(p.value(config));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "zevurivov-plcsim: no se puede abrir %s\n", qPrintable(f.fileName()));
      return 2;
    }
    QTextStream in(&f);
    // Line numbers count from 1 for the error messages.
    for (int n = 1; !in.atEnd(); ++n)
      if (!aplicar(in.readLine(), QStringLiteral("%1:%2").arg(f.fileName()).arg(n))) return 2;
  }
  for (const QString& linea : p.values(orden))
    if (!aplicar(linea, QStringLiteral("--orden"))) return 2;
  // Runs after the control lines, so it overrides any "mover" line in the file or in --orden:
  // drift is on only with --mover until standard input changes it.
  planta.setMoviendo(p.isSet(mover));

  bool ok = false;
  // 0 is accepted and picks a free port, which the "PUERTO" line reports.
  const int numeroPuerto = p.value(puerto).toInt(&ok);
  if (!ok || numeroPuerto < 0 || numeroPuerto > 65535) {
    std::fprintf(stderr, "zevurivov-plcsim: puerto no válido\n");
    return 2;
  }
  ServidorTcp tcp(planta);
  if (!tcp.escuchar(p.value(host), quint16(numeroPuerto))) {
    std::fprintf(stderr, "zevurivov-plcsim: no se puede escuchar en %s:%d: %s\n", qPrintable(p.value(host)),
                 numeroPuerto, qPrintable(tcp.error()));
    return 1;
  }
  // Built even without --rtu, but the device is opened only when --rtu is given; the parity letter
  // is uppercased and taken as 'E' when empty.
  ServidorRtu serie(planta);
  if (p.isSet(rtu)) {
    const QString par = p.value(paridad).toUpper();
    if (!serie.abrir(p.value(rtu), p.value(baudios).toInt(), par.isEmpty() ? 'E' : par.at(0).toLatin1(),
                     p.value(bitsParada).toInt())) {
      std::fprintf(stderr, "zevurivov-plcsim: no se puede abrir %s: %s\n", qPrintable(p.value(rtu)),
                   qPrintable(serie.error()));
      return 1;
    }
  }

  // The quit is deferred to the event loop so a "salir" from standard input still gets its "OK"
  // line, which is written after aplicar returns.
  QObject::connect(&planta, &Planta::salirPedido, &app, [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
  QTimer deriva;
  // Every 2000 ms; Planta::mover returns at once unless drift is on.
  QObject::connect(&deriva, &QTimer::timeout, &planta, &Planta::mover);
  deriva.start(2000);

  // Control lines on standard input, one answer line each.
  QByteArray pendiente;
  const bool salirAlCerrar = p.isSet(finConEntrada);
  QSocketNotifier entrada(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&entrada, &QSocketNotifier::activated, &app, [&] {
    char buf[4096];
    // Reads up to 4096 bytes straight from the descriptor the notifier watches.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // End of input or a read error: the notifier is disabled so it does not fire again, and the
    // simulator goes on serving unless --fin-con-entrada was given.
    if (n <= 0) {
      entrada.setEnabled(false);
      if (salirAlCerrar) QCoreApplication::quit();
      return;
    }
    // Bytes wait here until a newline arrives; trimmed also drops a trailing carriage return, so
    // CRLF lines work.
    pendiente.append(buf, n);
    qsizetype fin;
    while ((fin = pendiente.indexOf('\n')) >= 0) {
      const QString linea = QString::fromUtf8(pendiente.left(fin)).trimmed();
      pendiente.remove(0, fin + 1);
      // Each line, even an empty or bad one, gets exactly one answer line.
      escribir(planta.aplicar(linea));
    }
  });

  // Printed only after listening succeeded and with the bound port, so a script that asked for
  // port 0 can read the real port from this line.
  escribir(QStringLiteral("PUERTO %1").arg(tcp.puerto()));
  return app.exec();
}
