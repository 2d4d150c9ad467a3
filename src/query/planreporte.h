#pragma once
// The process report without an office: what it shows (DatosReporte), the probe statistics,
// and the plan of every cell the report writes into the template, as a spreadsheet job.
#include <QString>
#include <array>
#include <vector>

#include "monitoring/estado.h"
#include "platform/office/trabajohojacalculo.h"

namespace cons {

// The process row as the query form shows it.
struct ProcesoReporte {
  mon::TipoProceso datos;  // Fecha_Fin / Hora_Fin invalid while the process runs
  QString OperadorFin;
  QString Observacion;
};

// One pallet or pucho tag, in the columns the report lists.
struct TarjaReporte {
  QString NroTarja, Producto, Embalaje, Envase;
};

// A snapshot of everything one report needs; the office job is built from it alone.
struct DatosReporte {
  QString sector;                       // the tunnel's name
  ProcesoReporte proceso;
  int sensores = 0;                     // probes of the tunnel, 0..16
  mon::PorSensor<QString> etiquetas;    // the probes' full names
  std::vector<mon::Muestra> historia;   // the history rows of the process's range, oldest first
  std::vector<TarjaReporte> tarjas;     // in creation order
  std::vector<TarjaReporte> puchos;
};

// Per probe: maximum, minimum and average of its readings below 50.0, each "##0.0" (with the
// decimal comma) or empty text when the probe has no such reading.
using Estadisticas = std::vector<std::array<QString, 3>>;
Estadisticas CalcularEstadisticas(const std::vector<mon::Muestra>& historia, int sensores);

// Where the report goes: a copy at `archivo`, or the printer when it is empty. Printing may be
// sent into PDF files instead ("hoja1.pdf"... in `carpetaImpresion`), for tests.
struct DestinoReporte {
  QString archivo;
  QString carpetaImpresion;
};

// Rows and cells of the template "Reporte.rep" (sheet 1: header, statistics, temperatures and
// observation; sheet 2: pallet tags; sheet 3: pucho tags).
namespace plantilla {
constexpr int kUltimaFila = 65536;    // an Excel 97 sheet's last row
constexpr int kFilaEstadisticas = 15;
constexpr int kFilaEncabezados = 32;
constexpr int kFilaDatos = 33;
constexpr int kFilaTarjas = 16;
// The table, one empty row and the observation must fit on the sheet.
constexpr int kMaxMuestras = kUltimaFila - kFilaDatos - 1;
}  // namespace plantilla

struct PlanReporte {
  plat::TrabajoHojaCalculo trabajo;
  QString error;               // the report cannot be made (Spanish, for the user); no job then
  std::vector<int> hojasImpresas;
  bool ok() const { return error.isEmpty(); }
};

// The whole report as one job on the template `plantilla`: empties what an earlier report left
// (down to the sheets' last row), writes the header on the three sheets, the statistics, the
// temperature table and the observation on sheet 1 and the tag lists on sheets 2 and 3, then
// saves the copy (exporting) or saves the template and prints sheet 1, then sheets 2 and 3 when
// they have tags. An exported copy is the template's content too: the caller puts it over the
// template afterwards, which spares the office a second save.
PlanReporte GenerarReporte(const DatosReporte& d, const QString& plantilla, const DestinoReporte& destino);

// The file name an exported report takes from a process number: the number with every path
// separator, character a file name cannot hold, '%' and a leading '.' written as %XX (hex), so
// the file stays in its folder and no two process numbers share a file.
QString nombreArchivoProceso(const QString& proceso);

}  // namespace cons
