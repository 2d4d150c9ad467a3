#pragma once
// A temporary installation folder for tests: configuration, users database, services with
// scripted boxes and a fixed clock.
#include <QMap>
#include <functional>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <optional>

#include "monitoring/escritor.h"
#include "monitoring/estado.h"
#include "monitoring/servicios.h"
#include "platform/database.h"
#include "support/support.h"

namespace prueba {

struct TunelPrueba {
  QString nombre;
  int sensores = 2;
  bool proceso = true;
  int estados = 0;
};

// The configuration's content; `claves` overrides or adds keys ("Seccion/Clave" → value;
// a null QString removes the key).
struct ConfigPrueba {
  QVector<TunelPrueba> tuneles{{"Tunel1", 2, true, 0}};
  int cantidadDI = 1;
  bool inicializado = false;
  QMap<QString, QString> claves;
  QString texto() const;
};

// The largest plant: 20 tunnels of 16 probes, on stations 1..240 (some shared: a station number
// goes up to 247).
ConfigPrueba plantaMayor();

class Instalacion {
public:
  Instalacion();
  QString carpeta() const { return dir_.path(); }
  QString sistema(const QString& archivo = QString()) const;

  void escribirConfiguracion(const ConfigPrueba& c);
  // Creates "Usuarios.dat" with the given rows (login, password, display name), numbered in order.
  void crearUsuarios(const QVector<std::tuple<QString, QString, QString>>& usuarios = {{"admin", "clave", "Administrador"}});
  // "Sistema/Reporte.rep" as set-up makes it, by the project's own tool.
  void crearPlantillaReporte();
  // The writer the services hand history and alarm rows to; waits until it stored them all.
  mon::EscritorRegistros& escritor() { return *escritor_; }
  bool guardado(int ms = 10000) { return escritor_->esperarGuardado(ms); }

  mon::Servicios servicios;
  PrompterGuion prompter;
  RelojFijo reloj;

private:
  QTemporaryDir dir_;
  std::unique_ptr<mon::EscritorRegistros> escritor_;  // after dir_: it stops before the folder goes
};

}  // namespace prueba

namespace prueba {
// A database file of the installation, opened with the default key.
std::optional<plat::db::Database> abrirBD(const QString& archivo, plat::db::Error* error = nullptr);
// Rows of a query on a database file of the installation (empty when it cannot be read; `error`
// then says why).
QVector<QVector<QVariant>> filasBD(const QString& archivo, const QString& sql, const QVariantList& valores = {},
                                   plat::db::Error* error = nullptr);
// The same rows read from a copy of the file taken while no write is under way: the program's
// writer never finds the file held by the test, so a test that then expects no message is not
// the cause of one. Empty when no steady copy could be taken.
QVector<QVector<QVariant>> filasCopia(const QString& archivo, const QString& sql);
// Waits up to `ms` of real time for `condicion`, looking every `paso` ms. The program opens its
// files exclusively: a test that watches one of them from outside looks no more often than a
// plant's own tools would.
bool esperar(const std::function<bool()>& condicion, int ms, int paso = 500);
// "Sistema/Adaptadores.ini" with adapter 1 on Modbus TCP at 127.0.0.1:puerto; `pedidosEnCurso`
// 0 leaves that key out.
void escribirAdaptadores(const QString& carpetaSistema, quint16 puerto, int tiempoRespuesta = 300,
                         int pedidosEnCurso = 0);
// The installation's configuration and users copied into "carpeta/Sistema", with adapter 1 at
// 127.0.0.1:puerto. False when a file could not be copied.
bool copiarInstalacion(const Instalacion& inst, const QString& carpeta, quint16 puerto);

// A small tmpfs mounted on a temporary folder, where a full disk can be drilled; unmounted when
// it goes. ok() is false on a machine that does not let the test mount one.
class DiscoPequeno {
public:
  explicit DiscoPequeno(const QString& tamano);  // as mount's size option: "512k", "2m"
  ~DiscoPequeno();
  DiscoPequeno(const DiscoPequeno&) = delete;
  DiscoPequeno& operator=(const DiscoPequeno&) = delete;
  bool ok() const { return montado_; }
  QString carpeta() const { return punto_.path(); }
  // Fills what is left with one file and returns its path; empty when it could not be made.
  QString llenar();
  // Mounts it again read-only (false when it could not).
  bool soloLectura();

private:
  QTemporaryDir punto_;
  bool montado_ = false;
};
// A sized state with tunnels "Tunel1".. of the given probe counts, every probe enabled,
// limits -2 and 8, one digital module.
mon::EstadoPrograma estadoDePrueba(const QVector<int>& sensoresPorTunel);
}  // namespace prueba
