/*
 * Turns a DatosReporte snapshot into one spreadsheet job on the report template without touching
 * the office. GenerarReporte first checks the sample and tag counts against the sheet. It then
 * queues the clearing, the header on three sheets, the statistics, the temperature table, the
 * observation and the tag lists, and finally either a saved copy or a save followed by prints.
 * CalcularEstadisticas and the table share the lectura rule for which readings count, and
 * nombreArchivoProceso names exported copies.
 */
#include "query/planreporte.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/conversions.h"
#include "processes/abreviar.h"

namespace cons {

using plat::FilasCeldas;
using plat::Rango;
using plat::ValorCelda;
namespace p = plantilla;

namespace {

int sensoresDe(const DatosReporte& d) { return std::clamp(d.sensores, 0, mon::kMaxSensores); }

// A reading counts only when the sample has a slot for probe i, the slot holds a value and the
// value is finite, so NaN and infinities are treated as missing.
std::optional<double> lectura(const mon::Muestra& m, int i) {
  if (i >= static_cast<int>(m.valores.size()) || !m.valores[i] || !std::isfinite(*m.valores[i])) return std::nullopt;
  return *m.valores[i];
}

// The number a "##0.0" text shows: the sheet keeps the value, its format the one decimal.
double aDecimas(double v) { return std::round(v * 10.0) / 10.0 + 0.0; }  // + 0.0: no "-0,0"

// Statistics arrive as formatted text. The cell gets a number when plat::conv::real reads one
// back, and empty text when the probe had no counted reading.
ValorCelda numeroOVacio(const QString& texto) {
  if (const auto v = plat::conv::real(texto)) return *v;
  return QString();
}

QString fecha(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }
QString hora(const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString(); }

QString nombreCorto(const QString& nombre) { return proc::AbreviarSensor(nombre).value_or(QString()); }

// C5:C12 and F5:F9, the same on every sheet.
void encabezado(plat::TrabajoHojaCalculo& t, int hoja, const DatosReporte& d) {
  // Both blocks go to every sheet. A running process has an invalid end date and time, so its end
  // cell gets only the separating blank.
  const auto& x = d.proceso.datos;
  t.escribir(hoja, 5, 3,
             FilasCeldas{{d.sector},
                         {fecha(x.Fecha_Ini) + QLatin1Char(' ') + hora(x.Hora_Ini)},
                         {fecha(x.Fecha_Fin) + QLatin1Char(' ') + hora(x.Hora_Fin)},
                         {x.Producto},
                         {double(x.Pallets)},
                         {double(x.Puchos)},
                         {x.Origen},
                         {x.Destino}});
  t.escribir(hoja, 5, 6,
             FilasCeldas{{x.Proceso}, {x.Operador}, {d.proceso.OperadorFin}, {x.Condicion}, {x.Envase}});
}

void listaTarjas(plat::TrabajoHojaCalculo& t, int hoja, const std::vector<TarjaReporte>& tarjas) {
  if (tarjas.empty()) return;
  FilasCeldas filas;
  filas.reserve(static_cast<qsizetype>(tarjas.size()));
  for (size_t c = 0; c < tarjas.size(); ++c) {
    const auto& x = tarjas[c];
    // Column B numbers the tags from 1 in list order, followed by the tag's four fields.
    filas.push_back({double(c + 1), x.NroTarja, x.Producto, x.Embalaje, x.Envase});
  }
  t.escribir(hoja, p::kFilaTarjas, 2, std::move(filas));
}

}  // namespace

Estadisticas CalcularEstadisticas(const std::vector<mon::Muestra>& historia, int sensores) {
  Estadisticas e(static_cast<size_t>(std::clamp(sensores, 0, mon::kMaxSensores)));
  for (int i = 0; i < static_cast<int>(e.size()); ++i) {
    double maximo = -std::numeric_limits<double>::infinity();
    double minimo = std::numeric_limits<double>::infinity();
    double suma = 0;
    int cantidad = 0;
    for (const auto& m : historia) {
      const auto v = lectura(m, i);
      // The negated comparison drops readings of 50.0 and above. With readings 2.0, 4.0 and 51.0 a
      // probe gets maximum 4.0, minimum 2.0 and average 3.0.
      if (!v || !(*v < 50.0)) continue;
      maximo = std::max(maximo, *v);
      minimo = std::min(minimo, *v);
      suma += *v;
      ++cantidad;
    }
    if (cantidad == 0) continue;
    e[i] = {plat::conv::formatoLectura(maximo), plat::conv::formatoLectura(minimo),
            plat::conv::formatoLectura(suma / cantidad)};
  }
  return e;
}

PlanReporte GenerarReporte(const DatosReporte& d, const QString& plantilla, const DestinoReporte& destino) {
  PlanReporte plan;
  const int n = sensoresDe(d);
  const int m = static_cast<int>(d.historia.size());
  // kMaxMuestras is 65536 - 33 - 1 = 65502. Samples then fill rows 33 to 65534, row 65535 stays
  // empty, and the observation lands on 65536, the sheet's last row.
  if (m > p::kMaxMuestras) {
    plan.error = QStringLiteral("El proceso tiene %1 muestras y el reporte admite como máximo %2.").arg(m).arg(p::kMaxMuestras);
    return plan;
  }
  // Tags start at row 16, so 65536 - 16 + 1 = 65521 fit. Pallet and pucho tags are limited
  // separately because each list has its own sheet.
  const size_t maxTarjas = p::kUltimaFila - p::kFilaTarjas + 1;
  if (d.tarjas.size() > maxTarjas || d.puchos.size() > maxTarjas) {
    plan.error = QStringLiteral("El proceso tiene más tarjas de las que caben en el reporte (%1).").arg(maxTarjas);
    return plan;
  }

  auto& t = plan.trabajo;
  t.libro = plantilla;

  // Whatever an earlier report wrote, however long it was, goes: contents down to the last
  // row (cheap for the office, however large the range), the statistics' borders, and the
  // alignment of the readings' columns.
  t.vaciar(Rango{1, p::kFilaEstadisticas, 1, p::kUltimaFila - p::kFilaEstadisticas + 1, 18});
  t.bordes({*plat::rangoDe(1, QStringLiteral("B15:H30"))}, plat::Bordes::Ninguno);
  t.alinear({Rango{1, p::kFilaDatos, 3, p::kUltimaFila - p::kFilaDatos + 1, 16}}, plat::Alineacion::General);
  // Sheets 2 and 3 hold only the header and a tag list, so they are cleared from the tag row down
  // to the last row.
  for (int hoja : {2, 3}) t.vaciar(Rango{hoja, p::kFilaTarjas, 1, p::kUltimaFila - p::kFilaTarjas + 1, 14});

  for (int hoja : {1, 2, 3}) encabezado(t, hoja, d);

  // Statistics: one boxed row per probe.
  const Estadisticas est = CalcularEstadisticas(d.historia, n);
  std::vector<QString> cortos;
  for (int i = 0; i < n; ++i) cortos.push_back(nombreCorto(d.etiquetas[i]));
  if (n > 0) {
    FilasCeldas filas;
    for (int i = 0; i < n; ++i)
      filas.push_back({cortos[i], numeroOVacio(est[i][0]), numeroOVacio(est[i][1]), numeroOVacio(est[i][2]), QString(),
                       d.etiquetas[i], std::monostate{}});
    t.escribir(1, p::kFilaEstadisticas, 2, std::move(filas));
    // The grid borders cover exactly n rows by seven columns starting at column B, matching the
    // statistics rows just written.
    t.bordes({Rango{1, p::kFilaEstadisticas, 2, n, 7}}, plat::Bordes::Cuadricula);
  }

  // Temperature table, oldest sample first, in one block.
  QList<ValorCelda> titulos{QStringLiteral("ID"), QStringLiteral("Fecha")};
  for (const auto& c : cortos) titulos.push_back(c);
  t.escribir(1, p::kFilaEncabezados, 1, FilasCeldas{titulos});
  if (m > 0) {
    FilasCeldas filas;
    filas.reserve(m);
    for (int c = 0; c < m; ++c) {
      const auto& muestra = d.historia[c];
      QList<ValorCelda> fila;
      fila.reserve(2 + n);
      // Column A numbers samples from 1. An invalid sample date gives empty text, and readings are
      // stored as numbers rounded to tenths.
      fila.push_back(double(c + 1));
      fila.push_back(muestra.fecha.isValid() ? muestra.fecha.toString(QStringLiteral("dd/MM/yy HH:mm:ss")) : QString());
      for (int i = 0; i < n; ++i) {
        if (const auto v = lectura(muestra, i))
          fila.push_back(aDecimas(*v));
        else
          fila.push_back(std::monostate{});
      }
      filas.push_back(std::move(fila));
    }
    t.escribir(1, p::kFilaDatos, 1, std::move(filas));

    // Readings are centred, missing ones are not: one range per run of present readings.
    std::vector<Rango> centrados;
    for (int i = 0; i < n; ++i) {
      int inicio = -1;
      // c runs one past the last sample so that a run still open at the end gets closed. With
      // readings at samples 0, 1 and 3 of 4, probe i gets two ranges: two rows from kFilaDatos,
      // and one row at kFilaDatos + 3.
      for (int c = 0; c <= m; ++c) {
        const bool hay = c < m && lectura(d.historia[c], i).has_value();
        if (hay && inicio < 0) inicio = c;
        if (!hay && inicio >= 0) {
          centrados.push_back(Rango{1, p::kFilaDatos + inicio, 3 + i, c - inicio, 1});
          inicio = -1;
        }
      }
    }
    if (!centrados.empty()) t.alinear(std::move(centrados), plat::Alineacion::Centro);
  }

  // The observation, one empty row below the table.
  const int fila = p::kFilaDatos + m + 1;
  t.escribir(1, fila, 2, FilasCeldas{{QStringLiteral("Observación:"), d.proceso.Observacion}});
  t.alinear({Rango{1, fila, 3, 1, 1}}, plat::Alineacion::Izquierda);

  listaTarjas(t, 2, d.tarjas);
  listaTarjas(t, 3, d.puchos);

  if (!destino.archivo.isEmpty()) {
    t.guardarCopia(destino.archivo);
    return plan;
  }
  t.guardar();
  plan.hojasImpresas.push_back(1);
  if (!d.tarjas.empty()) plan.hojasImpresas.push_back(2);
  if (!d.puchos.empty()) plan.hojasImpresas.push_back(3);
  for (int hoja : plan.hojasImpresas) {
    // An empty file name is passed when no print folder is set; otherwise sheet 2, for example,
    // goes to "<folder>/hoja2.pdf".
    const QString archivo = destino.carpetaImpresion.isEmpty()
                                ? QString()
                                : destino.carpetaImpresion + QStringLiteral("/hoja%1.pdf").arg(hoja);
    t.imprimir(hoja, archivo);
  }
  return plan;
}

QString nombreArchivoProceso(const QString& proceso) {
  // Each character a file name cannot hold, '%' itself and a leading '.' become %XX (two
  // upper-case hex digits): distinct process numbers always give distinct names.
  static const QString prohibidos = QStringLiteral("/\\:*?\"<>|%");
  QString r;
  r.reserve(proceso.size());
  for (qsizetype i = 0; i < proceso.size(); ++i) {
    const QChar c = proceso[i];
    const bool cifrar = c.unicode() < 0x20 || c.unicode() == 0x7f || prohibidos.contains(c) ||
                        (i == 0 && c == QLatin1Char('.'));
    // The code point is written as at least two hex digits, upper-cased. '/' (0x2F) becomes "%2F",
    // '%' becomes "%25" and a leading '.' becomes "%2E", so "1/2" gives "1%2F2". Escaping '%' as
    // well keeps an escaped name from matching a number that already held that text.
    if (cifrar) r += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    else r += c;
  }
  return r;
}

}  // namespace cons
