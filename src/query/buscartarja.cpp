#include "query/buscartarja.h"

#include "monitoring/basesdatos.h"

namespace cons {

namespace {

int mensaje(mon::EstadoPrograma& e, mon::Servicios& s, const QString& texto, int estilo, const QString& titulo) {
  e.MensajeActivo = true;
  const int r = s.prompter->mensaje(texto, estilo, titulo);
  e.MensajeActivo = false;
  return r;
}

}  // namespace

void BuscarTarja(mon::EstadoPrograma& e, mon::Servicios& s) {
  e.MensajeActivo = true;
  const QString tarja = s.prompter->entrada(QStringLiteral("Ingre número de tarja a buscar"), QStringLiteral("Busqueda de tarja"));
  e.MensajeActivo = false;
  if (tarja.isEmpty() || s.terminando) return;

  std::optional<plat::db::Recordset> rs;
  {
    mon::OperacionBD op(s, mon::archivoProcesos(s), QStringLiteral("Procesos"));
    // Table order: of a tag stored several times, the first one written is reported.
    rs = op.consultar(QStringLiteral("SELECT SectorFrio, Proceso FROM Tarjas WHERE NroTarja = ? ORDER BY rowid LIMIT 1"),
                      {tarja.trimmed()});
  }
  // A file that cannot be read has been reported by the error policy; there is no answer to give.
  if (!rs || s.terminando) return;
  const QString titulo = QStringLiteral("Atención");
  if (rs->vacio()) {
    mensaje(e, s, QStringLiteral("No se encontro el número de tarja ingresada"), plat::Critico, titulo);
    return;
  }
  rs->primero();
  mensaje(e, s,
          QStringLiteral("El número de tarja ingresada, pertenece al sector= ") + rs->valor(0).toString() +
              QStringLiteral(", proceso número= ") + rs->valor(1).toString(),
          plat::SoloAceptar, titulo);
}

}  // namespace cons
