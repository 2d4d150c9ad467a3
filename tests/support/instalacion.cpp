/*
 * Sets up a throwaway installation: a temporary folder with a Sistema subfolder, services wired to
 * that folder, and helpers that write its configuration, user and report files.
 * ConfigPrueba::texto renders the tunnels, digital inputs and override keys as INI text with CRLF
 * line ends; plantaMayor builds a 20-tunnel layout. Other helpers build a matching EstadoPrograma,
 * read encrypted files directly or through a steady copy, poll for conditions, write adapter
 * settings, copy an installation, and mount a small tmpfs to fill or make read-only.
 */
#include "support/instalacion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/contrasena.h"

namespace prueba {

ConfigPrueba plantaMayor() {
  ConfigPrueba c;
  c.tuneles.clear();
  for (int t = 1; t <= 20; ++t) {
    c.tuneles.append({QString("Tunel%1").arg(t), 16, true, 0});
    for (int n = 1; n <= 16; ++n)
      c.claves[QString("Sector%1/DirSensor%2").arg(t).arg(n)] = QString::number(((t - 1) * 16 + n - 1) % 240 + 1);
  }
  return c;
}

QString ConfigPrueba::texto() const {
  // Section → ordered keys.
  QVector<QPair<QString, QVector<QPair<QString, QString>>>> secciones;
  // Sections and keys keep their first-insert order. A repeated key has its value replaced in
  // place, so overrides never move it.
  auto poner = [&](const QString& sec, const QString& clave, const QString& valor) {
    for (auto& s : secciones) {
      if (s.first != sec) continue;
      for (auto& kv : s.second)
        if (kv.first == clave) {
          kv.second = valor;
          return;
        }
      s.second.push_back({clave, valor});
      return;
    }
    secciones.push_back({sec, {{clave, valor}}});
  };
  int total = 0;
  // The global NumeroSensores is the sum over tunnels; 20 tunnels of 16 give 320.
  for (const auto& t : tuneles) total += t.sensores;
  poner("Comunicacion", "Adaptador", "1");
  poner("Comunicacion", "Velocidad", "100");
  poner("Comunicacion", "DireccionTemp", "1");
  poner("Comunicacion", "DireccionDigital", "1");
  poner("Comunicacion", "DireccionOtro", "1");
  poner("Comunicacion", "TimeOutMax", "5");
  poner("Configuracion", "NumeroSensores", QString::number(total));
  poner("Configuracion", "NumeroEstados", "0");
  poner("Configuracion", "NumeroOtros", "1");
  poner("Configuracion", "Inicializado", inicializado ? "Verdadero" : "Falso");
  poner("Configuracion", "TotalProcesos", QString::number(tuneles.size()));
  poner("Configuracion", "IndiceUsuario", "0");
  poner("AlarmasDI", "CantidadDI", QString::number(cantidadDI));
  // Digital input m gets the label "Entrada m" and address 100 + m.
  for (int m = 1; m <= cantidadDI; ++m) {
    poner("AlarmasDI", QString("EtiquetaDI%1").arg(m), QString("Entrada %1").arg(m));
    poner("AlarmasDI", QString("DirDI%1").arg(m), QString::number(100 + m));
  }
  // Addresses run on across tunnels, so with two tunnels of 4 sensors the second tunnel starts at
  // 5.
  int estacion = 1;
  for (int t = 0; t < tuneles.size(); ++t) {
    const QString sec = QString("Sector%1").arg(t + 1);
    const auto& tu = tuneles[t];
    poner(sec, "NombreSector", tu.nombre);
    poner(sec, "NumeroSensores", QString::number(tu.sensores));
    poner(sec, "Humedad", "Falso");
    poner(sec, "NumeroEstados", QString::number(tu.estados));
    poner(sec, "Proceso", tu.proceso ? "Verdadero" : "Falso");
    poner(sec, "UnidadSensor", QString::fromUtf8("°C"));
    poner(sec, "ProcesoCorriendo", "Falso");
    poner(sec, "TiempoMuestras", "5");
    for (int n = 1; n <= tu.sensores; ++n) {
      // The first sensor of each tunnel is labelled Termostato and the rest "Sensor n-1".
      poner(sec, QString("EtiquetaSensor%1").arg(n), n == 1 ? QString("Termostato") : QString("Sensor %1").arg(n - 1));
      poner(sec, QString("DirSensor%1").arg(n), QString::number(estacion++));
      poner(sec, QString("ALUSensor%1").arg(n), "8");
      poner(sec, QString("ALLSensor%1").arg(n), "-2");
      poner(sec, QString("HABSensor%1").arg(n), "1");
    }
  }
  // Overrides go last, keyed "Section/Key", with everything after the first '/' as the key. A
  // non-null value sets or adds the key; a null value removes it from that section.
  for (auto it = claves.begin(); it != claves.end(); ++it) {
    const QString sec = it.key().section('/', 0, 0), clave = it.key().section('/', 1);
    if (!it.value().isNull()) {
      poner(sec, clave, it.value());
      continue;
    }
    for (auto& s : secciones)
      if (s.first == sec)
        s.second.erase(std::remove_if(s.second.begin(), s.second.end(), [&](const auto& kv) { return kv.first == clave; }),
                       s.second.end());
  }
  QString out;
  for (const auto& s : secciones) {
    // Each section ends with a blank CRLF line.
    out += "[" + s.first + "]\r\n";
    for (const auto& kv : s.second) out += kv.first + "=" + kv.second + "\r\n";
    out += "\r\n";
  }
  return out;
}

Instalacion::Instalacion() {
  // Sistema is created first because every file helper writes into it.
  QDir(dir_.path()).mkpath("Sistema");
  servicios.carpeta = dir_.path();
  servicios.claveBD = QString::fromLatin1(mon::kClaveBDPredeterminada);
  servicios.prompter = &prompter;
  servicios.reloj = &reloj;
  mon::EscritorRegistros::Opciones opciones;
  opciones.reintentoMs = 300;  // tests need not wait the plant's pace
  // The writer is owned here, and services.escritor points into it only while this Instalacion
  // lives.
  escritor_ = std::make_unique<mon::EscritorRegistros>(servicios.claveBD, opciones);
  servicios.escritor = escritor_.get();
}

QString Instalacion::sistema(const QString& archivo) const {
  // An empty name gives the Sistema folder itself, without a trailing slash.
  return archivo.isEmpty() ? dir_.path() + "/Sistema" : dir_.path() + "/Sistema/" + archivo;
}

void Instalacion::escribirConfiguracion(const ConfigPrueba& c) {
  QFile f(sistema("Configuracion.ini"));
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The installation's files are code page 1252; the test texts only need Latin-1.
  f.write(c.texto().toLatin1());
}

void Instalacion::crearUsuarios(const QVector<std::tuple<QString, QString, QString>>& usuarios) {
  plat::db::Error e;
  // Users get ids 0, 1, … in the given order, and their passwords are stored hashed.
  auto base = plat::db::Database::crear(sistema("Usuarios.dat"), servicios.claveBD, {mon::tablaUsuarios()}, &e);
  QVERIFY2(base.has_value(), qPrintable(e.mensaje));
  int n = 0;
  for (const auto& [login, clave, nombre] : usuarios)
    QVERIFY(base->agregar("Tabla1", {{0, n++}, {1, login}, {2, plat::hashContrasena(clave)}, {3, nombre}}, &e));
}

void Instalacion::crearPlantillaReporte() {
  const QString herramienta = QStringLiteral(ZEV_BINARY_DIR "/zevurivov-reporte-plantilla");
  // The tool comes from the build tree; when it is missing, the test fails with a hint to build
  // everything. The wait allows up to 300 s.
  QVERIFY2(QFileInfo(herramienta).isExecutable(), "falta zevurivov-reporte-plantilla: compile todo el proyecto");
  QProcess p;
  p.start(herramienta, {sistema("Reporte.rep")});
  QVERIFY(p.waitForFinished(300000));
  QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

}  // namespace prueba

namespace prueba {
// Builds a state matching texto's defaults: one digital input, 5 s samples, limits 8 and -2, and
// every sensor enabled. The labels differ, running "Sensor 1" onward. dimensionar is called before
// the loops that fill the per-tunnel and per-sensor arrays.
mon::EstadoPrograma estadoDePrueba(const QVector<int>& sensoresPorTunel) {
  mon::EstadoPrograma e;
  int total = 0;
  for (int s : sensoresPorTunel) total += s;
  e.TotalProcesos = sensoresPorTunel.size();
  e.TotalSensores = total;
  e.TotalDI = 1;
  e.dimensionar(e.TotalProcesos, total, 1);
  for (int t = 0; t < e.TotalProcesos; ++t) {
    e.Sectores[t] = QString("Tunel%1").arg(t + 1);
    e.NumSensores[t] = sensoresPorTunel[t];
    e.TieneProceso[t] = true;
    e.TiempoMuestras[t] = 5;
    for (int n = 0; n < e.NumSensores[t]; ++n) {
      e.EtiquetasSensor[t][n] = QString("Sensor %1").arg(n + 1);
      e.SensorHabilitado[t][n] = 1;
      e.LimiteAlto[t][n] = 8;
      e.LimiteBajo[t][n] = -2;
    }
  }
  return e;
}
}  // namespace prueba

namespace prueba {
std::optional<plat::db::Database> abrirBD(const QString& archivo, plat::db::Error* error) {
  plat::db::Error e;
  // When the caller passes no error pointer, a local Error takes the report.
  return plat::db::Database::abrir(archivo, mon::kClaveBDPredeterminada, error ? error : &e);
}

QVector<QVector<QVariant>> filasBD(const QString& archivo, const QString& sql, const QVariantList& valores,
                                   plat::db::Error* error) {
  plat::db::Error e;
  if (!error) error = &e;
  auto base = abrirBD(archivo, error);
  // An open failure and a query failure both return no rows; only error tells them apart.
  if (!base) return {};
  auto rs = base->consultar(sql, valores, error);
  return rs ? rs->filas() : QVector<QVector<QVariant>>{};
}

// Reads a file another process may be writing. It waits while a journal exists, then checks that
// the modification time and size are the same before and after the read. It queries a copy of
// those bytes, so the live file is never opened. It returns no rows when the copy cannot be
// written or the file stays unsettled.
QVector<QVector<QVariant>> filasCopia(const QString& archivo, const QString& sql) {
  const QString diario = archivo + "-journal";
  // The 20 ms sleep sits in the increment so it also runs after each continue; 50 tries give about
  // one second.
  for (int intento = 0; intento < 50; ++intento, QThread::msleep(20)) {
    const QFileInfo antes(archivo);
    if (!antes.exists() || QFile::exists(diario)) continue;
    QFile f(archivo);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    f.close();
    const QFileInfo despues(archivo);
    // A write began, or one started and ended while the bytes were read.
    if (QFile::exists(diario) || despues.lastModified() != antes.lastModified() || despues.size() != bytes.size()) continue;
    // The temporary folder is removed on return, after filasBD has finished reading the copy.
    QTemporaryDir dir;
    QFile copia(dir.filePath("copia.dat"));
    if (!copia.open(QIODevice::WriteOnly) || copia.write(bytes) != bytes.size()) return {};
    copia.close();
    return filasBD(copia.fileName(), sql);
  }
  return {};
}

bool esperar(const std::function<bool()>& condicion, int ms, int paso) {
  QElapsedTimer reloj;
  reloj.start();
  // A condition already true returns at once without waiting. On timeout, false is returned
  // without a last check.
  while (!condicion()) {
    if (reloj.elapsed() >= ms) return false;
    QTest::qWait(paso);
  }
  return true;
}

void escribirAdaptadores(const QString& carpetaSistema, quint16 puerto, int tiempoRespuesta, int pedidosEnCurso) {
  QFile f(carpetaSistema + "/Adaptadores.ini");
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QString texto = QString("[Adaptador1]\r\nTipo=TCP\r\nHost=127.0.0.1\r\nPuerto=%1\r\nTiempoRespuesta=%2\r\n")
                      .arg(puerto)
                      .arg(tiempoRespuesta);
  // PedidosEnCurso is written only when positive; otherwise the key is left out.
  if (pedidosEnCurso > 0) texto += QString("PedidosEnCurso=%1\r\n").arg(pedidosEnCurso);
  f.write(texto.toLatin1());
}

bool copiarInstalacion(const Instalacion& inst, const QString& carpeta, quint16 puerto) {
  const QString sistema = carpeta + "/Sistema";
  QDir().mkpath(sistema);
  // Only these two files are copied. QFile::copy fails when the target already exists, which
  // returns false.
  for (const char* f : {"Configuracion.ini", "Usuarios.dat"})
    if (!QFile::copy(inst.sistema(f), sistema + "/" + f)) return false;
  escribirAdaptadores(sistema, puerto);
  return true;
}

DiscoPequeno::DiscoPequeno(const QString& tamano) {
  // montado_ is true only when mount succeeds; otherwise soloLectura and the destructor do
  // nothing.
  montado_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=" + tamano, "tmpfs", punto_.path()}) == 0;
}

DiscoPequeno::~DiscoPequeno() {
  // A lazy unmount detaches the mount even while files on it are still open.
  if (montado_) QProcess::execute("umount", {"-l", punto_.path()});
}

bool DiscoPequeno::soloLectura() {
  // Returns false when nothing was mounted or the remount fails.
  return montado_ && QProcess::execute("mount", {"-o", "remount,ro", punto_.path()}) == 0;
}

QString DiscoPequeno::llenar() {
  QFile relleno(punto_.path() + "/relleno");
  if (!relleno.open(QIODevice::WriteOnly)) return {};
  const QByteArray bloque(4096, 'x');
  // Writes 4 KiB blocks until a write or flush falls short, which happens once the small disk is
  // full. The path of the filler file is returned, or an empty string when it cannot be opened.
  while (relleno.write(bloque) == bloque.size() && relleno.flush()) {
  }
  return relleno.fileName();
}
}  // namespace prueba
