/*
 * Turns the process window's entry into a stored process, and reads, annotates and closes the
 * running one. Each database step opens its own mon::OperacionBD, on the processes file or, for
 * UltimasMuestras, on the tunnel's history file. The running row is always found through
 * filaActiva, the lowest rowid with Activo = 1, so LeerProcesoActivo, GuardarObservacion and
 * CerrarProceso all act on the same row. GuardarProceso writes the process row and one placeholder
 * row per pallet and per pucho, after a duplicate count. textoAlmacenado is the one rule for
 * cutting typed texts before storage, and ChequearEntrada applies it so that any text that passes
 * is stored non-empty.
 */
#include "processes/proceso.h"

#include "monitoring/basesdatos.h"
#include "platform/conversions.h"
#include "platform/textovisible.h"
#include "processes/tarjas.h"

namespace proc {

namespace db = plat::db;

// Checks run in a fixed order and the first failure is returned with the box to focus. For
// example, Proceso "P12", Producto "Uva", Pallets "70" fails on the pallet bound before Puchos is
// looked at, and focus goes to the pallet box.
std::optional<FalloEntrada> ChequearEntrada(const EntradaProceso& x) {
  // A text counts as entered only when something of it is stored: blanks, or blanks filling the
  // first 20 characters before the text, would reach the process table empty. Characters that do
  // not show (control characters, direction marks) would store a text that looks like another:
  // such a text counts as not entered either.
  auto vacio = [](const QString& s) { return textoAlmacenado(s).isEmpty() || plat::tieneCaracteresOcultos(s); };
  // The result is unset when the trimmed text is no number, so "12a" fails like an empty box.
  auto numero = [](const QString& s) { return plat::conv::real(s.trimmed()); };
  if (vacio(x.proceso)) return FalloEntrada{QStringLiteral("Debe ingresar número de Proceso"), CampoEntrada::Proceso};
  if (vacio(x.producto)) return FalloEntrada{QStringLiteral("Debe ingresar Producto "), CampoEntrada::Producto};
  // Text that is no number (it can only be pasted) counts as not entered.
  const auto pallets = numero(x.pallets);
  // An all-blank box is tested before parsing, so it gets the same message as text that is no
  // number.
  if (x.pallets.trimmed().isEmpty() || !pallets)
    return FalloEntrada{QStringLiteral("Debe ingresar número de Pallets"), CampoEntrada::Pallets};
  // The upper bound is tested before the sign, and both use the parsed value rather than the text
  // as typed.
  if (*pallets > kMaxPallets)
    return FalloEntrada{QStringLiteral("Debe ingresar un número menor o igual a 68 Pallets"), CampoEntrada::Pallets};
  if (*pallets < 0) return FalloEntrada{QStringLiteral("Debe ingresar un número positivo de Pallets"), CampoEntrada::Pallets};
  const auto puchos = numero(x.puchos);
  if (x.puchos.trimmed().isEmpty() || !puchos) return FalloEntrada{QStringLiteral("Debe ingresar número de Puchos"), CampoEntrada::Puchos};
  if (*puchos > kMaxPuchos)
    return FalloEntrada{QStringLiteral("Debe ingresar un número menor o igual a 136 puchos"), CampoEntrada::Puchos};
  if (*puchos < 0) return FalloEntrada{QStringLiteral("Debe ingresar un número positivo de Puchos"), CampoEntrada::Puchos};
  // The operator failure carries CampoEntrada::Ninguno because the window keeps the operator box
  // disabled, so there is nothing to focus.
  if (vacio(x.operador)) return FalloEntrada{QStringLiteral("Debe ingresar Operador "), CampoEntrada::Ninguno};
  if (vacio(x.origen)) return FalloEntrada{QStringLiteral("Debe ingresar Origen "), CampoEntrada::Origen};
  if (vacio(x.destino)) return FalloEntrada{QStringLiteral("Debe ingresar Destino "), CampoEntrada::Destino};
  if (vacio(x.envase)) return FalloEntrada{QStringLiteral("Debe ingresar el Envase"), CampoEntrada::Envase};
  if (vacio(x.condicion)) return FalloEntrada{QStringLiteral("Debe ingresar la Condición"), CampoEntrada::Condicion};
  return std::nullopt;
}

// The cut comes before the trim. For example, "  Manzana Roja Fancy Export" (27 characters) is cut
// to "  Manzana Roja Fancy", then trimmed to "Manzana Roja Fancy".
QString textoAlmacenado(const QString& texto) { return texto.left(20).trimmed(); }

// An invalid date gives a null QDateTime, which refrescarHistoria treats as "no start known". A
// missing time falls back to midnight of the start date.
QDateTime instanteInicio(const mon::TipoProceso& p) {
  if (!p.Fecha_Ini.isValid()) return {};
  return QDateTime(p.Fecha_Ini, p.Hora_Ini.isValid() ? p.Hora_Ini : QTime(0, 0));
}

// Rounding down happens before the range test. For example, "120.7" gives 120 and is accepted,
// "0.9" gives 0 and is refused, "121" is refused, and "  15 min" gives 15.
std::optional<int> MinutosDeMuestreo(const QString& respuesta) {
  // The leading number (blanks skipped), rounded down; 0 when the answer starts with no number.
  const double v = plat::conv::numeroInicial(respuesta);
  const double piso = std::floor(v);
  if (piso < 1 || piso > 120) return std::nullopt;
  return static_cast<int>(piso);
}

// The colour is chosen as follows. There is none for a missing reading, so the label keeps its
// last colour. Red marks a text marker or a value above alto, green a value below bajo, and black
// anything else. With alto 4 and bajo -1, a value of 4.0 is black and 4.1 is red.
VistaLectura MostrarLectura(const mon::Lectura& v, double alto, double bajo, const QString& unidad) {
  if (v.sinValor()) return {QString(), std::nullopt};
  if (!v.esNumero()) return {v.texto(), QColor(255, 0, 0)};
  QColor c(0, 0, 0);
  if (v.valor > alto) c = QColor(255, 0, 0);
  else if (v.valor < bajo) c = QColor(0, 128, 0);
  return {plat::conv::formatoLectura(v.valor) + unidad, c};
}

// The tunnel name e.Sectores[t] names both the process table, quoted through citar, and the
// SectorFrio value of the tag rows.
ResultadoInicio GuardarProceso(const mon::EstadoPrograma& e, mon::Servicios& s, int t, const mon::TipoProceso& p) {
  const QString tunel = e.Sectores[t];
  const QString tabla = db::Database::citar(tunel);
  mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"));
  if (!op.ok()) return ResultadoInicio::Fallo;
  const QString numero = textoAlmacenado(p.Proceso);
  auto dup = op.consultar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Proceso\" COLLATE ES = ?").arg(tabla), {numero});
  // A failed count is reported as Fallo, not as "no duplicate".
  if (!dup) return ResultadoInicio::Fallo;
  dup->primero();
  // The duplicate case returns before the transaction starts, so nothing is written.
  if (dup->valor(0).toLongLong() > 0) return ResultadoInicio::Duplicado;

  if (!op.comenzar()) return ResultadoInicio::Fallo;
  // Values are placed by column index. Every text goes through textoAlmacenado and then
  // textoONulo, and the counts are stored as integers.
  bool ok = op.agregar(tunel, {{0, numero},
                               {1, QVariant(p.Fecha_Ini)},
                               {2, QVariant(p.Hora_Ini)},
                               {5, mon::textoONulo(textoAlmacenado(p.Condicion))},
                               {6, mon::textoONulo(textoAlmacenado(p.Producto))},
                               {7, p.Pallets},
                               {8, p.Puchos},
                               {9, mon::textoONulo(textoAlmacenado(p.Operador))},
                               {10, mon::textoONulo(textoAlmacenado(p.Origen))},
                               {11, mon::textoONulo(textoAlmacenado(p.Destino))},
                               {12, mon::textoONulo(textoAlmacenado(p.Envase))},
                               {15, 1}});
  // Placeholder tag rows: rows are told apart by their order only.
  auto salvoVarios = [](const QString& v) {
    // A product or container entered as "VARIOS" is left null in the tag rows, so each row gets
    // its own value on the tag screens. Any other value is copied into every row.
    return esVarios(v) ? QVariant() : QVariant(textoAlmacenado(v));
  };
  // Column 1 (SectorFrio) takes the stored form of the tunnel name, the same value that LeerTarjas
  // and GuardarTarjas filter on.
  const QVector<std::pair<int, QVariant>> tarja{{1, textoAlmacenado(tunel)},
                                                {2, numero},
                                                {3, salvoVarios(p.Producto)},
                                                {5, salvoVarios(p.Envase)}};
  // `ok` stops both loops at the first failed insert. For example, Pallets 3 and Puchos 2 add
  // three identical Tarjas rows and two identical Puchos rows.
  for (int i = 0; ok && i < p.Pallets; ++i) ok = op.agregar(QStringLiteral("Tarjas"), tarja);
  for (int i = 0; ok && i < p.Puchos; ++i) ok = op.agregar(QStringLiteral("Puchos"), tarja);
  // A failed insert or a failed commit rolls back everything, so a process row is never left
  // without its tag rows.
  if (!ok || !op.confirmar()) {
    op.deshacer();
    return ResultadoInicio::Fallo;
  }
  return ResultadoInicio::Iniciado;
}

namespace {
// "rowid, *" puts the rowid in column 0; the UPDATEs below read it back through rs->valor(0).
std::optional<db::Recordset> filaActiva(mon::OperacionBD& op, const QString& tunel) {
  return op.consultar(
      QStringLiteral("SELECT rowid, * FROM %1 WHERE \"Activo\" = 1 ORDER BY rowid LIMIT 1").arg(db::Database::citar(tunel)));
}
}  // namespace

// `p` is written only on Leida. On Ninguna or NoLeida it keeps its previous content, which
// Configurar relies on.
FilaActiva LeerProcesoActivo(mon::Servicios& s, const QString& tunel, mon::TipoProceso& p) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"));
  auto rs = filaActiva(op, tunel);
  if (!rs) return FilaActiva::NoLeida;
  if (rs->vacio()) return FilaActiva::Ninguna;
  rs->primero();
  p.Proceso = rs->valor(QStringLiteral("Proceso")).toString();
  // Dates and times are stored as text. Text that fechaDeTexto cannot parse gives an invalid date
  // or time, which Configurar shows as empty.
  p.Fecha_Ini = db::fechaDeTexto(rs->valor(QStringLiteral("Fecha_Ini")).toString()).date();
  p.Hora_Ini = db::fechaDeTexto(rs->valor(QStringLiteral("Hora_Ini")).toString()).time();
  p.Producto = rs->valor(QStringLiteral("Producto")).toString();
  p.Pallets = rs->valor(QStringLiteral("Pallets")).toInt();
  p.Puchos = rs->valor(QStringLiteral("Puchos")).toInt();
  p.Operador = rs->valor(QStringLiteral("Operador")).toString();
  p.Origen = rs->valor(QStringLiteral("Origen")).toString();
  p.Destino = rs->valor(QStringLiteral("Destino")).toString();
  p.Envase = rs->valor(QStringLiteral("Envase")).toString();
  p.Condicion = rs->valor(QStringLiteral("Condicion")).toString();
  return FilaActiva::Leida;
}

// Returns false both when the file cannot be read and when no row is running.
bool GuardarObservacion(mon::Servicios& s, const QString& tunel, const QString& observacion) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"));
  auto rs = filaActiva(op, tunel);
  if (!rs || rs->vacio()) return false;
  rs->primero();
  return op.ejecutar(QStringLiteral("UPDATE %1 SET \"Observacion\" = ? WHERE rowid = ?").arg(db::Database::citar(tunel)),
                     {observacion, rs->valor(0)});
}

// The observation is stored as given (the caller cuts it to 20 characters), while the operator is
// cut through textoAlmacenado. Clearing Activo in the same UPDATE ends the row's place as the
// running one.
bool CerrarProceso(mon::Servicios& s, const QString& tunel, const QString& observacion, const QString& operador,
                   const QDateTime& fin) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"));
  auto rs = filaActiva(op, tunel);
  if (!rs) return false;
  if (rs->vacio()) return true;  // no running row: nothing to close
  rs->primero();
  return op.ejecutar(QStringLiteral("UPDATE %1 SET \"Observacion\" = ?, \"Fecha_Fin\" = ?, \"Hora_Fin\" = ?, "
                                    "\"OperadorFin\" = ?, \"Activo\" = 0 WHERE rowid = ?")
                         .arg(db::Database::citar(tunel)),
                     {observacion, QVariant(fin.date()), QVariant(fin.time()), textoAlmacenado(operador), rs->valor(0)});
}

FilasHistoria UltimasMuestras(mon::Servicios& s, const QString& tunel, const QDateTime& desde, const QDateTime& hasta,
                              int cantidad) {
  FilasHistoria r;
  // History is read from the tunnel's own file with the silent read wait, not from the processes
  // file.
  mon::OperacionBD op(s, mon::archivoHistoria(s, tunel), tunel, mon::Espera::LecturaSilenciosa);
  auto rs = op.consultar(QStringLiteral("SELECT * FROM \"Historia\" WHERE \"Fecha\" BETWEEN ? AND ? ORDER BY \"Fecha\" DESC LIMIT ?"),
                         {db::textoFecha(desde), db::textoFecha(hasta), cantidad});
  // On a failed query `ok` stays false and no rows are returned, so the caller can keep what it
  // already shows.
  if (!rs) return r;
  r.ok = true;
  r.columnas = rs->nombres();
  r.filas = rs->filas();
  // Column 0 is the sample instant, reformatted for display. Every other valid cell is formatted
  // as a reading, and null cells stay null and show empty.
  for (auto& f : r.filas) {
    if (f.isEmpty()) continue;
    const QDateTime t = db::fechaDeTexto(f[0].toString());
    if (t.isValid()) f[0] = t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    for (int c = 1; c < f.size(); ++c)
      if (f[c].isValid()) f[c] = plat::conv::formatoLectura(f[c].toDouble());
  }
  return r;
}

}  // namespace proc
