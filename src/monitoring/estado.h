#pragma once
// The program-wide state: plain tables and scalars, created in main and passed by reference.
// Sized once by the start-up loader; per-tunnel tables are indexed [t], per-probe tables [t][n]
// (t = tunnel 0..TotalProcesos-1, n = probe 0..15), per-module tables [m].
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QVariant>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "monitoring/lectura.h"

namespace mon {

constexpr int kMaxTuneles = 20;
constexpr int kMaxSensores = 16;
constexpr int kMaxEstados = 3;
constexpr int kMaxUsuarios = 11;
constexpr int kEstadoFallaSonda = 4355;

template <typename T>
using PorSensor = std::array<T, kMaxSensores>;

// The process entered or running in a tunnel; mirrors the tunnel's process table.
struct TipoProceso {
  QString Proceso;
  QDate Fecha_Ini;
  QTime Hora_Ini;
  QDate Fecha_Fin;
  QTime Hora_Fin;
  QString Condicion;
  QString Producto;
  int Pallets = 0;
  int Puchos = 0;
  QString Operador;
  QString Origen;
  QString Destino;
  QString Envase;
  QString InversionDesde;
  QString InversionHasta;
};

// One user row: number, login and display name. The password hash stays in the database.
struct Usuario {
  bool cargado = false;
  qint64 numero = 0;
  QString login;
  QString nombre;
};

// A digital module's last value: no value yet, its state bit, or "ERR".
struct LecturaDI {
  enum class Tipo { SinValor, Estado, Err };
  Tipo tipo = Tipo::SinValor;
  bool estado = false;
};

// One history row of the process chosen in the query form.
struct Muestra {
  QDateTime fecha;
  std::vector<std::optional<double>> valores;  // one per probe; empty optional = no value
};

struct EstadoPrograma {
  // Configuration values, set once by the loader.
  QString ArchivoConfiguracion;
  int TotalProcesos = 0;
  int TotalSensores = 0;
  int TotalEstados = 0;
  int TotalDI = 0;
  int TotalOtros = 0;
  int AdaptadorModbus = 0;
  int IntervaloLectura = 0;
  int DireccionAI = 0;
  int DireccionEstados = 0;
  double TiempoMaximoEspera = 0;

  // Per tunnel.
  std::vector<QString> Sectores;       // the tunnel's name
  std::vector<int> NumSensores;
  std::vector<int> NumEstados;
  std::vector<bool> TieneProceso;
  std::vector<QString> UnidadSensor;   // " " followed by the unit
  std::vector<bool> ProcesoCorriendo;
  std::vector<int> TiempoMuestras;     // minutes, 1..120
  std::vector<int> MinutosMuestra;
  std::vector<TipoProceso> DatosProceso;
  std::vector<std::array<QString, kMaxEstados>> EtiquetasEstado;
  std::vector<std::optional<int>> EstadosDI;  // TotalProcesos cells, indexed by digital module

  // Per probe, [t][n].
  std::vector<PorSensor<QString>> EtiquetasSensor;
  std::vector<PorSensor<int>> RutaSensor;
  std::vector<PorSensor<double>> LimiteAlto;
  std::vector<PorSensor<double>> LimiteBajo;
  std::vector<PorSensor<int>> SensorHabilitado;
  std::vector<PorSensor<Lectura>> Lecturas;
  std::vector<PorSensor<bool>> AceptadaAlta, AceptadaBaja, AceptadaSonda, AceptadaError;
  std::vector<PorSensor<bool>> RegistradaAlta, RegistradaBaja, RegistradaSonda, RegistradaError;

  // Per temperature module m < TotalSensores.
  std::vector<Lectura> LecturasAI;              // number, "ERR" or no value
  std::vector<std::optional<int>> EstadoAI;     // the module's status word
  std::vector<int> ErroresAI;
  // Per digital module m < TotalDI.
  std::vector<LecturaDI> LecturasDI;
  std::vector<int> ErroresDI;
  std::vector<int> RutaDI;

  // Alarm window, users, current tunnel.
  int AlarmaTunel = 0;
  int AlarmaSensor = 0;
  std::array<Usuario, kMaxUsuarios> Usuarios;
  QString IndiceUsuario;   // the logged-in user's number, as stored in the configuration
  int TunelActual = 0;     // 1-based
  bool MensajeActivo = false;

  // Process chosen in the query form.
  QString SectorTarjas;
  QString ProcesoTarjas;
  QString ProcesoConsulta;
  std::vector<Muestra> HistoriaProceso;
  double CantidadMuestras = 0;

  // Sizes every table for the given counts; every element starts empty.
  void dimensionar(int tuneles, int modulosAI, int modulosDI);

  // Display name of the logged-in user, "" when the number selects no loaded row.
  QString nombreOperador() const;
  // The user row the stored number selects, or -1.
  int indiceUsuarioValido() const;
};

}  // namespace mon
