/*
 * Reads and writes the per-pallet and per-pucho tag rows of a process, kept in the Tarjas and
 * Puchos tables of the processes file, and checks typed tags before they are written. A process's
 * rows are selected by SectorFrio (the stored form of the tunnel name) and Proceso, and they carry
 * no number of their own. Rowid order alone says which row is which, so LeerTarjas and
 * GuardarTarjas must use the same filter and ordering for box k to land on stored row k.
 * FilaRepetida checks within one screen and BuscarTarjaAjena checks against other processes'
 * puchos; both run before GuardarTarjas writes.
 */
#include "processes/tarjas.h"

#include "monitoring/basesdatos.h"
#include "processes/proceso.h"

namespace proc {

namespace {

const QString kProcesos = QStringLiteral("Procesos");

}  // namespace

QString tablaDe(bool puchos) { return puchos ? QStringLiteral("Puchos") : QStringLiteral("Tarjas"); }

bool esVarios(const QString& valor) { return valor.toUpper() == QStringLiteral("VARIOS"); }

// Returns nothing both on a read failure and when no row matches, so callers cannot tell the two
// apart. The process number is trimmed before the comparison.
std::optional<ProcesoDeTarjas> LeerProcesoDeTarjas(mon::Servicios& s, const QString& sector, const QString& proceso) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos, mon::Espera::Lectura);
  if (!op.ok()) return std::nullopt;
  auto rs = op.consultar(QStringLiteral("SELECT Pallets, Puchos, Producto, Envase FROM %1 WHERE Proceso COLLATE ES = ? "
                                        "ORDER BY rowid LIMIT 1")
                             .arg(plat::db::Database::citar(sector)),
                         {proceso.trimmed()});
  if (!rs || rs->vacio()) return std::nullopt;
  rs->primero();
  ProcesoDeTarjas p;
  p.pallets = rs->valor(0).toInt();
  p.puchos = rs->valor(1).toInt();
  p.producto = rs->valor(2).toString();
  p.envase = rs->valor(3).toString();
  return p;
}

// Cells missing from a row come back as empty strings through value().
std::optional<QVector<TextosTarja>> LeerTarjas(mon::Servicios& s, const QString& tabla, const QString& sector,
                                               const QString& proceso) {
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos, mon::Espera::Lectura);
  if (!op.ok()) return std::nullopt;
  // SectorFrio holds the tunnel's name cut as every stored text. Rows carry no number: creation
  // order says which pallet or pucho each one is.
  auto rs = op.consultar(QStringLiteral("SELECT NroTarja, Producto, Embalaje, Envase FROM %1 "
                                        "WHERE SectorFrio COLLATE ES = ? AND Proceso COLLATE ES = ? ORDER BY rowid")
                             .arg(plat::db::Database::citar(tabla)),
                         {textoAlmacenado(sector), proceso.trimmed()});
  if (!rs) return std::nullopt;
  QVector<TextosTarja> filas;
  filas.reserve(rs->cantidad());
  for (const auto& f : rs->filas())
    filas.push_back({f.value(0).toString(), f.value(1).toString(), f.value(2).toString(), f.value(3).toString()});
  return filas;
}

// Returns the higher index of the repeated pair that has the highest index. For example, ["A1",
// "B2", " A1"] returns 2, because " A1" trimmed equals row 0, and ["x", "x"] returns 1.
int FilaRepetida(const QStringList& tarjas) {
  QStringList limpias;
  limpias.reserve(tarjas.size());
  for (const QString& t : tarjas) limpias << t.trimmed();
  for (int r = tarjas.size() - 1; r >= 0; --r) {
    // The emptiness test uses the text as typed, while the comparison uses the trimmed copies.
    if (tarjas[r].isEmpty()) continue;
    for (int s = tarjas.size() - 1; s >= 0; --s)
      if (s != r && limpias[r] == limpias[s]) return r;
  }
  return -1;
}

// `fallo` may be null. When every tag is empty, the function returns before opening the database,
// with `fallo` left false.
std::optional<TarjaAjena> BuscarTarjaAjena(mon::Servicios& s, const QStringList& tarjas, const QString& proceso,
                                           bool* fallo) {
  if (fallo) *fallo = false;
  bool alguna = false;
  for (const QString& t : tarjas) alguna = alguna || !t.isEmpty();
  if (!alguna) return std::nullopt;
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos);
  if (!op.ok()) {
    if (fallo) *fallo = true;
    return std::nullopt;
  }
  for (int i = 0; i < tarjas.size(); ++i) {
    if (tarjas[i].isEmpty()) continue;
    // Only the Puchos table is searched, in any tunnel. The tag is passed as typed and the process
    // number trimmed, and the first tag in index order that has a hit is returned.
    auto rs = op.consultar(QStringLiteral("SELECT Proceso, SectorFrio FROM Puchos WHERE NroTarja COLLATE ES = ? AND Proceso COLLATE ES <> ? "
                                          "ORDER BY rowid LIMIT 1"),
                           {tarjas[i], proceso.trimmed()});
    if (!rs) {
      if (fallo) *fallo = true;
      return std::nullopt;
    }
    if (rs->vacio()) continue;
    rs->primero();
    return TarjaAjena{i, rs->valor(0).toString(), rs->valor(1).toString()};
  }
  return std::nullopt;
}

// The tag is cut to kLargoTarja characters but not trimmed; only the other three go through
// textoAlmacenado.
TextosTarja textosGuardados(const TextosTarja& t) {
  return {t.tarja.left(kLargoTarja), textoAlmacenado(t.producto), textoAlmacenado(t.embalaje), textoAlmacenado(t.envase)};
}

// The transaction begins before the rowids are read, so the row count and the writes fall inside
// one transaction.
ResultadoGuardado GuardarTarjas(mon::Servicios& s, const QString& tabla, const QString& sector,
                                const QString& proceso, int primera, const QVector<TextosTarja>& filas) {
  ResultadoGuardado r;
  mon::OperacionBD op(s, mon::archivoProcesos(s), kProcesos);
  if (!op.ok() || !op.comenzar()) return r;
  const QString t = plat::db::Database::citar(tabla);
  auto rs = op.consultar(QStringLiteral("SELECT rowid FROM %1 WHERE SectorFrio COLLATE ES = ? AND Proceso COLLATE ES = ? ORDER BY rowid").arg(t),
                         {textoAlmacenado(sector), proceso.trimmed()});
  if (!rs) {
    op.deshacer();
    return r;
  }
  // `almacenadas` is filled before the bounds test, so a FaltanFilas result still tells how many
  // rows exist.
  r.almacenadas = rs->cantidad();
  // Example: with primera 68 and 20 box rows, 80 stored rows gives 88 > 80 and FaltanFilas is
  // returned with nothing written. With 88 stored rows, rows 68 to 87 are updated.
  if (primera + filas.size() > r.almacenadas) {
    op.deshacer();
    r.estado = ResultadoGuardado::FaltanFilas;
    return r;
  }
  // The SET order (Embalaje before Producto) matches the order of the bound values below.
  const QString sql = QStringLiteral("UPDATE %1 SET NroTarja = ?, Embalaje = ?, Producto = ?, Envase = ? WHERE rowid = ?").arg(t);
  for (int k = 0; k < filas.size(); ++k) {
    const TextosTarja g = textosGuardados(filas[k]);
    // Any failed UPDATE rolls back the earlier ones, and the result keeps its default Fallo.
    if (!op.ejecutar(sql, {g.tarja, g.embalaje, g.producto, g.envase, rs->filas()[primera + k].value(0)})) {
      op.deshacer();
      return r;
    }
  }
  if (!op.confirmar()) {
    op.deshacer();
    return r;
  }
  r.estado = ResultadoGuardado::Hecho;
  return r;
}

}  // namespace proc
