// Acquisition alone against the PLC simulator on loopback: 320 temperature modules (2 registers)
// and 20 digital modules (1 register) polled every 100 ms. Prints completed reads per second,
// failed reads, skipped polls and this process's CPU time per completed read, with one request
// waiting for its reply at a time (PedidosEnCurso=1) and with 16; then the program's polling
// thread, free and with its owner's thread blocked 3 s out of every 5; then bare request loops
// over one socket, the floors on this machine: one request at a time (the floor of the default,
// PedidosEnCurso=1), and whole rounds in flight (the floor of PedidosEnCurso=16). Last, polled
// every second with the default reply time: the time until every module has failed three reads in
// a row after the bus falls silent, and after the gateway starts closing every connection, against
// the same when the port refuses connections.
//
//   bench_acquisition [seconds]      (or ZEV_BENCH_SEGUNDOS; default 30)
#include "cifra.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <QThread>

#include "platform/modbus.h"
#include "support/simulador.h"

namespace {

constexpr int kTemperatura = 320;
constexpr int kDigitales = 20;
constexpr int kIntervalo = 100;  // ms

double cpuSegundos() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Where module k reads: two temperature modules per station, digital modules on their own.
struct Destino {
  int estacion, direccion, tamano;
};
std::vector<Destino> destinos() {
  std::vector<Destino> d;
  for (int k = 0; k < kTemperatura; ++k) d.push_back({1 + k % 160, 1 + 2 * (k / 160), 2});
  for (int m = 0; m < kDigitales; ++m) d.push_back({201 + m, 1, 1});
  return d;
}

struct Cifras {
  qint64 hechas = 0, fallidas = 0, omitidas = 0;  // omitidas < 0: not counted
  double segundos = 0, cpu = 0;
};

void imprimir(const char* nombre, const Cifras& c) {
  const qint64 programadas = qint64(double(kTemperatura + kDigitales) * c.segundos * 1000.0 / kIntervalo);
  const QByteArray omitidas = c.omitidas < 0 ? QByteArray("-") : QByteArray::number(c.omitidas);
  std::printf("%-38s %9.1f lecturas/s  %7lld fallidas  %6s omitidas  %8.2f us CPU/lectura  (%lld de ~%lld programadas)\n",
              nombre, double(c.hechas) / c.segundos, static_cast<long long>(c.fallidas),
              omitidas.constData(), c.hechas ? c.cpu * 1e6 / double(c.hechas) : 0.0,
              static_cast<long long>(c.hechas), static_cast<long long>(programadas));
}

plat::AdaptadorConfig adaptador(quint16 puerto, int pedidosEnCurso) {
  plat::AdaptadorConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.puerto = puerto;
  config.tiempoRespuesta = 1000;
  config.pedidosEnCurso = pedidosEnCurso;
  return config;
}

void esperar(int ms) {
  QEventLoop espera;
  QTimer::singleShot(ms, &espera, &QEventLoop::quit);
  espera.exec();
}

// The plant's modules on adapter 1 of `red`, not yet polling.
std::vector<std::unique_ptr<plat::ModuloModbus>> modulosDePlanta(plat::RedModbus& red) {
  std::vector<std::unique_ptr<plat::ModuloModbus>> modulos;
  for (const Destino& d : destinos()) {
    auto m = std::make_unique<plat::ModuloModbus>(red);
    m->adaptador = 1;
    m->estacion = d.estacion;
    m->direccion = d.direccion;
    m->tamano = d.tamano;
    modulos.push_back(std::move(m));
  }
  return modulos;
}

Cifras medirModulos(quint16 puerto, int segundos, int pedidosEnCurso) {
  plat::RedModbus red;
  red.agregarAdaptador(1, adaptador(puerto, pedidosEnCurso));

  auto modulos = modulosDePlanta(red);
  long long suma = 0;  // the handlers read the words, as the program's do
  for (auto& m : modulos) {
    plat::ModuloModbus* p = m.get();
    QObject::connect(p, &plat::ModuloModbus::lecturaHecha, p, [p, &suma] { suma += p->palabra(0); });
  }
  for (auto& m : modulos) m->autoPoll(kIntervalo);

  // Let the connection come up and the first rounds settle.
  esperar(1000);

  auto total = [&](auto campo) {
    qint64 n = 0;
    for (auto& m : modulos) n += (m.get()->*campo)();
    return n;
  };
  Cifras antes{total(&plat::ModuloModbus::lecturasHechas), total(&plat::ModuloModbus::lecturasFallidas),
               total(&plat::ModuloModbus::ticksOmitidos), 0, cpuSegundos()};
  QElapsedTimer reloj;
  reloj.start();
  esperar(segundos * 1000);
  Cifras c{total(&plat::ModuloModbus::lecturasHechas) - antes.hechas,
           total(&plat::ModuloModbus::lecturasFallidas) - antes.fallidas,
           total(&plat::ModuloModbus::ticksOmitidos) - antes.omitidas, double(reloj.elapsed()) / 1000.0,
           cpuSegundos() - antes.cpu};
  for (auto& m : modulos) m->detener();
  if (suma == 42) std::printf(" ");
  return c;
}

// The program's shape: the polling thread, its results queued to this thread. With `bloquear`
// this thread stalls 3 s out of every 5, as a screen thread held by a locked file would.
Cifras medirSondeo(quint16 puerto, int segundos, int pedidosEnCurso, bool bloquear) {
  plat::SondeoModbus sondeo;
  sondeo.agregarAdaptador(1, adaptador(puerto, pedidosEnCurso));
  for (const Destino& d : destinos()) sondeo.agregarModulo({1, d.direccion, 3, d.tamano, d.estacion});
  long long suma = 0;
  QObject::connect(&sondeo, &plat::SondeoModbus::lecturaHecha, &sondeo,
                   [&suma](int, const QVector<quint16>& p) { suma += p.value(0); });
  sondeo.iniciar(kIntervalo);
  esperar(1000);

  const qint64 hechas0 = sondeo.lecturasHechas(), fallidas0 = sondeo.lecturasFallidas();
  const double cpu0 = cpuSegundos();
  QElapsedTimer reloj;
  reloj.start();
  if (bloquear) {
    for (int k = 0; k < std::max(1, segundos / 5); ++k) {
      QThread::msleep(3000);
      esperar(2000);
    }
  } else {
    esperar(segundos * 1000);
  }
  Cifras c{sondeo.lecturasHechas() - hechas0, sondeo.lecturasFallidas() - fallidas0, -1,
           double(reloj.elapsed()) / 1000.0, cpuSegundos() - cpu0};
  sondeo.detener();
  if (suma == 42) std::printf(" ");
  return c;
}

// Seconds from `falla` (a control line for the simulator; empty: the simulator dies and its port
// refuses connections) until every module of the largest plant, polled every second with the
// default reply time, has failed three reads in a row, as "ERR" needs.
double segundosHastaErr(prueba::SimuladorPlc& sim, const QString& falla, int pedidosEnCurso) {
  plat::RedModbus red;
  red.agregarAdaptador(1, adaptador(sim.puerto(), pedidosEnCurso));
  auto modulos = modulosDePlanta(red);
  std::vector<int> seguidas(modulos.size(), 0);
  for (size_t i = 0; i < modulos.size(); ++i) {
    plat::ModuloModbus* m = modulos[i].get();
    QObject::connect(m, &plat::ModuloModbus::lecturaHecha, m, [&seguidas, i] { seguidas[i] = 0; });
    QObject::connect(m, &plat::ModuloModbus::lecturaFallida, m, [&seguidas, i] { ++seguidas[i]; });
  }
  for (auto& m : modulos) m->autoPoll(1000);
  esperar(3000);
  if (falla.isEmpty())
    sim.matar();
  else
    sim.enviar(falla);
  QElapsedTimer reloj;
  reloj.start();
  while (reloj.elapsed() < 600000 && std::any_of(seguidas.begin(), seguidas.end(), [](int n) { return n < 3; }))
    esperar(10);
  const double segundos = double(reloj.elapsed()) / 1000.0;
  for (auto& m : modulos) m->detener();
  return segundos;
}

// A plain socket to the simulator, without Nagle's delay; -1 when it cannot connect.
int conectar(quint16 puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(puerto);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    if (s >= 0) ::close(s);
    return -1;
  }
  int uno = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  return s;
}

// The same requests from one plain socket at the same rate: a round every interval, written
// one request per write() or the whole round in one write(), replies counted as they come.
Cifras medirLazoDesnudo(quint16 puerto, int segundos, bool unaEscrituraPorRonda) {
  Cifras c;
  const int s = conectar(puerto);
  if (s < 0) return c;

  std::vector<std::vector<unsigned char>> peticiones;
  quint16 tid = 0;
  for (const Destino& d : destinos()) {
    const int dir = d.direccion - 1;
    peticiones.push_back({0, 0, 0, 0, 0, 6, (unsigned char)d.estacion, 3, (unsigned char)(dir >> 8),
                          (unsigned char)(dir & 0xFF), 0, (unsigned char)d.tamano});
  }
  std::vector<unsigned char> ronda;
  std::vector<unsigned char> entrada;
  entrada.reserve(1 << 16);
  qint64 pendientes = 0;

  const double cpu0 = cpuSegundos();
  QElapsedTimer reloj;
  reloj.start();
  qint64 siguiente = 0;
  const qint64 fin = qint64(segundos) * 1000;
  while (reloj.elapsed() < fin) {
    if (reloj.elapsed() >= siguiente) {
      siguiente += kIntervalo;
      if (pendientes > 0) c.omitidas += pendientes;  // the last round is not all back
      ronda.clear();
      for (auto& p : peticiones) {
        p[0] = (unsigned char)(tid >> 8);
        p[1] = (unsigned char)(tid & 0xFF);
        ++tid;
        if (unaEscrituraPorRonda)
          ronda.insert(ronda.end(), p.begin(), p.end());
        else if (::send(s, p.data(), p.size(), 0) != ssize_t(p.size()))
          ++c.fallidas;
      }
      if (unaEscrituraPorRonda && ::send(s, ronda.data(), ronda.size(), 0) != ssize_t(ronda.size())) ++c.fallidas;
      pendientes = qint64(peticiones.size());
    }
    pollfd pf{s, POLLIN, 0};
    const int espera = int(std::max<qint64>(0, siguiente - reloj.elapsed()));
    if (::poll(&pf, 1, espera) <= 0) continue;
    unsigned char buf[65536];
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    entrada.insert(entrada.end(), buf, buf + n);
    size_t i = 0;
    while (entrada.size() - i >= 7) {
      const size_t largo = (size_t(entrada[i + 4]) << 8) | entrada[i + 5];
      if (entrada.size() - i < 6 + largo) break;
      if (entrada[i + 7] & 0x80)
        ++c.fallidas;
      else
        ++c.hechas;
      --pendientes;
      i += 6 + largo;
    }
    entrada.erase(entrada.begin(), entrada.begin() + qsizetype(i));
  }
  c.segundos = double(reloj.elapsed()) / 1000.0;
  c.cpu = cpuSegundos() - cpu0;
  ::close(s);
  return c;
}

// One request at a time from one plain socket, as PedidosEnCurso=1 sends them: a round every
// interval, each request written when the reply to the last one is in.
Cifras medirLazoUnoAUno(quint16 puerto, int segundos) {
  Cifras c;
  const int s = conectar(puerto);
  if (s < 0) return c;

  const std::vector<Destino> d = destinos();
  std::vector<unsigned char> entrada;
  entrada.reserve(4096);
  quint16 tid = 0;
  const double cpu0 = cpuSegundos();
  QElapsedTimer reloj;
  reloj.start();
  const qint64 fin = qint64(segundos) * 1000;
  for (qint64 ronda = 0; reloj.elapsed() < fin; ronda += kIntervalo) {
    while (reloj.elapsed() < ronda) ::poll(nullptr, 0, int(ronda - reloj.elapsed()));
    for (size_t k = 0; k < d.size() && reloj.elapsed() < fin; ++k) {
      if (reloj.elapsed() >= ronda + kIntervalo) {  // the round did not fit its interval
        c.omitidas += qint64(d.size() - k);
        break;
      }
      const int dir = d[k].direccion - 1;
      const unsigned char p[12] = {(unsigned char)(tid >> 8), (unsigned char)(tid & 0xFF), 0, 0, 0, 6,
                                   (unsigned char)d[k].estacion, 3, (unsigned char)(dir >> 8),
                                   (unsigned char)(dir & 0xFF), 0, (unsigned char)d[k].tamano};
      ++tid;
      if (::send(s, p, sizeof p, 0) != ssize_t(sizeof p)) {
        ++c.fallidas;
        continue;
      }
      entrada.clear();
      for (;;) {
        if (entrada.size() >= 7 && entrada.size() >= 6 + ((size_t(entrada[4]) << 8) | entrada[5])) break;
        pollfd pf{s, POLLIN, 0};
        if (::poll(&pf, 1, 1000) <= 0) break;
        unsigned char buf[512];
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        entrada.insert(entrada.end(), buf, buf + n);
      }
      if (entrada.size() < 8 || (entrada[7] & 0x80))
        ++c.fallidas;
      else
        ++c.hechas;
    }
  }
  c.segundos = double(reloj.elapsed()) / 1000.0;
  c.cpu = cpuSegundos() - cpu0;
  ::close(s);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int segundos = 30;
  if (argc > 1)
    segundos = std::max(1, atoi(argv[1]));
  else if (qEnvironmentVariableIsSet("ZEV_BENCH_SEGUNDOS"))
    segundos = std::max(1, qEnvironmentVariableIntValue("ZEV_BENCH_SEGUNDOS"));

  prueba::SimuladorPlc sim;
  if (!sim.iniciar({"estacion 1-160 temperatura 1 21.5", "estacion 1-160 temperatura 3 -0.4",
                    "estacion 201-220 registro 1 valores 256"})) {
    std::fprintf(stderr, "the simulator did not start: %s\n", qPrintable(sim.error()));
    return 1;
  }
  const quint16 puerto = sim.puerto();

  std::printf("Acquisition: %d temperature + %d digital modules every %d ms, %d s per run, loopback\n",
              kTemperatura, kDigitales, kIntervalo, segundos);
  auto porLectura = [](const Cifras& c) { return c.hechas ? c.cpu / double(c.hechas) : 0.0; };
  const Cifras modulos = medirModulos(puerto, segundos, 1);
  imprimir("modules, PedidosEnCurso=1", modulos);
  if (qEnvironmentVariable("ZEV_BENCH_FASE") == QLatin1String("modulos")) return 0;  // for profiling
  // The floor of the default, measured right after it on the same machine and simulator.
  const Cifras unoAUno = medirLazoUnoAUno(puerto, segundos);
  imprimir("bare loop, one request at a time", unoAUno);
  if (porLectura(unoAUno) > 0)
    std::printf("CPU per read, modules PedidosEnCurso=1 / bare loop one request at a time: %.2fx\n",
                porLectura(modulos) / porLectura(unoAUno));
  const Cifras profundo = medirModulos(puerto, segundos, 16);
  imprimir("modules, PedidosEnCurso=16", profundo);
  const Cifras libre = medirSondeo(puerto, segundos, 1, false);
  imprimir("polling thread", libre);
  const Cifras bloqueado = medirSondeo(puerto, segundos, 1, true);
  imprimir("polling thread, owner blocked 3s/5s", bloqueado);
  const Cifras desnudo = medirLazoDesnudo(puerto, segundos, false);
  imprimir("bare loop, one write per request", desnudo);
  const Cifras ronda = medirLazoDesnudo(puerto, segundos, true);
  imprimir("bare loop, one write per round", ronda);
  if (porLectura(desnudo) > 0 && porLectura(ronda) > 0)
    std::printf("CPU per read, modules PedidosEnCurso=16 / bare loop with rounds in flight: %.2fx (one write per request), "
                "%.2fx (one write per round)\n",
                porLectura(profundo) / porLectura(desnudo), porLectura(profundo) / porLectura(ronda));
  char ref[128];
  std::snprintf(ref, sizeof ref, "bare loop %.2f us (per request), %.2f us (per round)", porLectura(desnudo) * 1e6,
                porLectura(ronda) * 1e6);
  cifra("acquisition", "CPU per completed read (320+20 modules, 100 ms), PedidosEnCurso=16", porLectura(profundo) * 1e6,
        "us", "<= 3x bare loop", ref);
  // One request at a time wakes the polling thread once per reply: the price of what every server
  // accepts. Its floor is a bare loop that does the same.
  char refUno[96];
  std::snprintf(refUno, sizeof refUno, "bare loop one at a time %.2f us; ratio %.2fx", porLectura(unoAUno) * 1e6,
                porLectura(unoAUno) > 0 ? porLectura(modulos) / porLectura(unoAUno) : 0.0);
  cifra("acquisition", "CPU per completed read, PedidosEnCurso=1", porLectura(modulos) * 1e6, "us",
        "<= 3x bare loop one at a time", refUno);
  cifra("acquisition", "completed reads per second, PedidosEnCurso=1", modulos.hechas / modulos.segundos, "1/s",
        "3400 scheduled", "");
  cifra("acquisition", "failed + skipped polls, PedidosEnCurso=1", double(modulos.fallidas + modulos.omitidas), "", "0", "");
  cifra("acquisition", "completed reads per second, PedidosEnCurso=16", profundo.hechas / profundo.segundos, "1/s",
        "3400 scheduled", "");
  cifra("acquisition", "failed + skipped polls, PedidosEnCurso=16", double(profundo.fallidas + profundo.omitidas), "",
        "0", "");
  char libreRef[96];
  std::snprintf(libreRef, sizeof libreRef, "owner free: %.0f reads/s, %lld failed", libre.hechas / libre.segundos,
                static_cast<long long>(libre.fallidas));
  cifra("acquisition", "reads per second, owner thread blocked 3 s of 5", bloqueado.hechas / bloqueado.segundos, "1/s",
        "same as owner free", libreRef);
  cifra("acquisition", "failed polls, owner thread blocked 3 s of 5", double(bloqueado.fallidas), "", "0", "");

  // One station answering garbage (its two modules): the others' reads against the same plant
  // without it, measured first.
  sim.enviar(QStringLiteral("estacion 7 basura"));
  const Cifras basura = medirModulos(puerto, segundos, 1);
  sim.enviar(QStringLiteral("estacion 7 normal"));
  imprimir("modules, PedidosEnCurso=1, station 7 garbage", basura);
  const double porModulo = modulos.hechas / modulos.segundos / (kTemperatura + kDigitales);
  const double porOtro = basura.hechas / basura.segundos / (kTemperatura + kDigitales - 2);
  char refBasura[96];
  std::snprintf(refBasura, sizeof refBasura, "without it %.0f reads/s per 100 modules", porModulo * 100);
  cifra("acquisition", "other modules' reads per second with one garbling station / without it",
        porModulo > 0 ? porOtro / porModulo : 0.0, "", ">= 0.9", refBasura);

  // A dead bus or gateway against a port that refuses connections, the quickest failure there is.
  const QString todas = QStringLiteral("estacion 1-160,201-220 ");
  const double callado = segundosHastaErr(sim, todas + "silenciosa", 1);
  sim.enviar(todas + "normal");
  const double cierra = segundosHastaErr(sim, QStringLiteral("cerrar al-conectar"), 1);
  sim.enviar(QStringLiteral("cerrar no"));
  const double rechaza = segundosHastaErr(sim, QString(), 1);
  char refRechazo[96];
  std::snprintf(refRechazo, sizeof refRechazo, "port refusing connections %.1f s; ratio %.2fx", rechaza,
                rechaza > 0 ? callado / rechaza : 0.0);
  cifra("acquisition", "seconds from a silent bus to the last module's ERR (340 modules, 1 s, defaults)", callado, "s",
        "<= 1.5x port refusing", refRechazo);
  std::snprintf(refRechazo, sizeof refRechazo, "port refusing connections %.1f s; ratio %.2fx", rechaza,
                rechaza > 0 ? cierra / rechaza : 0.0);
  cifra("acquisition", "seconds from a gateway closing every connection to the last module's ERR", cierra, "s",
        "<= 1.5x port refusing", refRechazo);
  return 0;
}
