/*
 * Reads the alarm log for the history form: it lists the distinct equipment names, queries one
 * tunnel's alarms over a range aligned to the minute, and reformats the activation column for the
 * grid. Each query opens its own OperacionBD for reading, and the recordset from ConsultarAlarmas
 * feeds FilasParaGrilla.
 */
#include "monitoring/historialalarmas.h"

#include <QTime>

#include "monitoring/basesdatos.h"

namespace mon {

namespace {

QString nombreBD() { return QStringLiteral("Alarmas"); }

QDateTime alMinuto(const QDateTime& t) {
  // Seconds and milliseconds are dropped, so 10:15:42 becomes 10:15:00.
  return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

}  // namespace

QStringList EquiposAlarmas(Servicios& s) {
  QStringList equipos;
  OperacionBD op(s, archivoAlarmas(s), nombreBD(), mon::Espera::Lectura);
  auto rs = op.consultar(QStringLiteral("SELECT DISTINCT \"Equipo\" COLLATE ES FROM \"Alarmas\""));
  if (!rs) return equipos;
  for (rs->primero(); !rs->eof(); rs->siguiente()) {
    const QVariant v = rs->valor(0);
    // Null or invalid values are skipped, so rows with no Equipo add nothing to the list.
    if (!v.isNull() && v.isValid()) equipos << v.toString();
  }
  return equipos;
}

std::optional<db::Recordset> ConsultarAlarmas(Servicios& s, const QString& equipo, const QDateTime& desde,
                                              const QDateTime& hasta) {
  OperacionBD op(s, archivoAlarmas(s), nombreBD(), mon::Espera::Lectura);
  // Dates are sortable text, so the range is a text comparison; the tunnel's name is a
  // parameter, compared without regard to letter case.
  return op.consultar(QStringLiteral("SELECT * FROM \"Alarmas\" WHERE \"Equipo\" COLLATE ES = ? AND \"Activacion\" >= ? "
                                     "AND \"Activacion\" <= ? ORDER BY rowid"),
                      {equipo, db::textoFecha(alMinuto(desde)), db::textoFecha(alMinuto(hasta).addSecs(59))});
}

QVector<QVector<QVariant>> FilasParaGrilla(const db::Recordset& rs) {
  QVector<QVector<QVariant>> filas = rs.filas();
  // Located by name, so a result without Activacion comes back unchanged; short rows and texts
  // that do not parse keep their stored form.
  const int columna = rs.nombres().indexOf(QStringLiteral("Activacion"));
  if (columna < 0) return filas;
  for (auto& f : filas) {
    if (columna >= f.size()) continue;
    const QDateTime t = db::fechaDeTexto(f[columna].toString());
    if (t.isValid()) f[columna] = t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  }
  return filas;
}

}  // namespace mon
