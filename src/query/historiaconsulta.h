#pragma once
// The data behind the query form: the chosen process's row, its time range and its history rows.
#include <QDateTime>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "monitoring/estado.h"
#include "monitoring/servicios.h"

namespace cons {

// The columns of a process row that the form shows.
struct ProcesoConsultado {
  QString proceso;
  QDate fechaIni;
  QTime horaIni;
  QDate fechaFin;  // invalid while the process runs
  QTime horaFin;
  QString operador, operadorFin, condicion, producto, origen, destino, envase, observacion;
  int pallets = 0;
  int puchos = 0;
};

// Processes of the tunnel's table in stored order; nothing when the table could not be read
// (a tunnel without processes has none).
std::optional<QStringList> ListaProcesos(mon::Servicios& s, const QString& tunel);

// The first row whose `Proceso` equals `proceso`, letter case and surrounding blanks ignored.
std::optional<ProcesoConsultado> LeerProceso(mon::Servicios& s, const QString& tunel, const QString& proceso);

// Inclusive bounds of a process's history: its start to its end, or to `ahora` while it runs.
// A process without dates gives `ahora` to `ahora`.
struct RangoHistoria {
  QDateTime desde, hasta;
};
RangoHistoria rangoDe(const std::optional<ProcesoConsultado>& p, const QDateTime& ahora);

// History rows of a range, oldest first, held compactly: a 100,000-row process stays small.
struct TablaHistoria {
  QStringList columnas;          // result columns: Fecha, P1...
  std::vector<QDateTime> fechas;  // one per row
  std::vector<double> valores;   // (columnas - 1) per row; NaN = no value

  int filas() const { return static_cast<int>(fechas.size()); }
  int lecturas() const { return std::max(static_cast<int>(columnas.size()) - 1, 0); }
  std::optional<double> valor(int fila, int p) const;  // p from 0 (column P1)
};

// Reads the tunnel's history file for the range (both bounds included). Nothing when it could
// not be read; the error policy has then been applied.
std::shared_ptr<const TablaHistoria> LeerHistoria(mon::Servicios& s, const QString& tunel, const RangoHistoria& r);

// The rows as the program-wide history: oldest first, one value per probe of the tunnel.
std::vector<mon::Muestra> muestrasDe(const TablaHistoria& t, int sensores);

}  // namespace cons
