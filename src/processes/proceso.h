#pragma once
// Starting and finishing a tunnel's cooling process, and the rules the process window applies:
// the entry checks, the sampling interval, the display of a reading.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace proc {

constexpr int kMaxPallets = 68;
constexpr int kMaxPuchos = 136;

// What the operator typed in the entry panel.
struct EntradaProceso {
  QString proceso, producto, pallets, puchos, operador, origen, destino, envase, condicion;
};

enum class CampoEntrada { Proceso, Producto, Pallets, Puchos, Ninguno, Origen, Destino, Envase, Condicion };

struct FalloEntrada {
  QString mensaje;
  CampoEntrada foco;
};

// The thirteen checks in order; the first that fails, or nothing. A text whose stored form (see
// textoAlmacenado) is empty counts as empty.
std::optional<FalloEntrada> ChequearEntrada(const EntradaProceso& entrada);

// A stored text: cut to 20 characters, then stripped of blanks.
QString textoAlmacenado(const QString& texto);

// The start instant of a process row (date at midnight plus time of day).
QDateTime instanteInicio(const mon::TipoProceso& p);

// The sampling-interval answer: the leading whole number (leading blanks skipped), when it
// lies in 1..120.
std::optional<int> MinutosDeMuestreo(const QString& respuesta);

// How a reading is shown: its text and, for numbers and markers, its colour (nothing = keep).
struct VistaLectura {
  QString texto;
  std::optional<QColor> color;
};
VistaLectura MostrarLectura(const mon::Lectura& v, double alto, double bajo, const QString& unidad);

// Writes the process row and its placeholder tag rows in one transaction, after the duplicate
// check (process numbers compare ignoring letter case and surrounding blanks).
enum class ResultadoInicio { Iniciado, Duplicado, Fallo };
ResultadoInicio GuardarProceso(const mon::EstadoPrograma& e, mon::Servicios& s, int t, const mon::TipoProceso& p);

// Reads the running process (first active row) of tunnel t into `p`. `Ninguna`: the file was
// read and holds no running row; `NoLeida`: the file could not be read (already reported).
enum class FilaActiva { Leida, Ninguna, NoLeida };
FilaActiva LeerProcesoActivo(mon::Servicios& s, const QString& tunel, mon::TipoProceso& p);

// Closes the running process: observation, end instant and finishing operator, in one write.
bool CerrarProceso(mon::Servicios& s, const QString& tunel, const QString& observacion, const QString& operador,
                   const QDateTime& fin);

// Stores the observation alone (a finish without an operator name stops after it).
bool GuardarObservacion(mon::Servicios& s, const QString& tunel, const QString& observacion);

// The newest `cantidad` history rows of tunnel t between two instants, newest first, with the
// column names; the time column as shown ("dd/MM/yyyy HH:mm:ss").
struct FilasHistoria {
  QStringList columnas;
  QVector<QVector<QVariant>> filas;
  bool ok = false;
};
FilasHistoria UltimasMuestras(mon::Servicios& s, const QString& tunel, const QDateTime& desde, const QDateTime& hasta,
                              int cantidad);

}  // namespace proc
