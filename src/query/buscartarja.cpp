#include "query/buscartarja.h"

#include "monitoring/basesdatos.h"

namespace cons {

void BuscarTarja(mon::EstadoPrograma& e, mon::Servicios& s) {
  const QString tarja = mon::entrada(e, s, QStringLiteral("Ingre número de tarja a buscar"), QStringLiteral("Busqueda de tarja"));
  if (tarja.isEmpty() || s.terminando) return;

  std::optional<plat::db::Recordset> rs;
  {
    mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"), mon::Espera::Lectura);
    // Table order: of a tag stored several times, the first one written is reported.
    rs = op.consultar(QStringLiteral("SELECT SectorFrio, Proceso FROM Tarjas WHERE NroTarja COLLATE ES = ? ORDER BY rowid LIMIT 1"),
                      {tarja.trimmed()});
  }
  // A file that cannot be read has been reported by the error policy; there is no answer to give.
  if (!rs || s.terminando) return;
  const QString titulo = QStringLiteral("Atención");
  if (rs->vacio()) {
    mon::mensaje(e, s, QStringLiteral("No se encontro el número de tarja ingresada"), plat::Critico, titulo);
    return;
  }
  rs->primero();
  mon::mensaje(e, s,
                    QStringLiteral("El número de tarja ingresada, pertenece al sector= ") + rs->valor(0).toString() +
                   QStringLiteral(", proceso número= ") + rs->valor(1).toString(),
               plat::SoloAceptar, titulo);
}

}  // namespace cons
