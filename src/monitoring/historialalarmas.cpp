#include "monitoring/historialalarmas.h"

#include <QTime>

#include "monitoring/basesdatos.h"

namespace mon {

namespace {

QString nombreBD() { return QStringLiteral("Alarmas"); }

QDateTime alMinuto(const QDateTime& t) {
  return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

}  // namespace

QStringList EquiposAlarmas(Servicios& s) {
  QStringList equipos;
  OperacionBD op(s, archivoAlarmas(s), nombreBD());
  auto rs = op.consultar(QStringLiteral("SELECT DISTINCT \"Equipo\" FROM \"Alarmas\""));
  if (!rs) return equipos;
  for (rs->primero(); !rs->eof(); rs->siguiente()) {
    const QVariant v = rs->valor(0);
    if (!v.isNull() && v.isValid()) equipos << v.toString();
  }
  return equipos;
}

std::optional<db::Recordset> ConsultarAlarmas(Servicios& s, const QString& equipo, const QDateTime& desde,
                                              const QDateTime& hasta) {
  OperacionBD op(s, archivoAlarmas(s), nombreBD());
  // Dates are sortable text, so the range is a text comparison; the tunnel's name is a
  // parameter and the column's collation ignores letter case.
  return op.consultar(QStringLiteral("SELECT * FROM \"Alarmas\" WHERE \"Equipo\" = ? AND \"Activacion\" >= ? "
                                     "AND \"Activacion\" <= ? ORDER BY rowid"),
                      {equipo, db::textoFecha(alMinuto(desde)), db::textoFecha(alMinuto(hasta).addSecs(59))});
}

void ModeloAlarmas::asignar(const QStringList& columnas, const QVector<QVector<QVariant>>& filas) {
  beginResetModel();
  columnas_ = columnas;
  filas_ = filas;
  endResetModel();
}

int ModeloAlarmas::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : filas_.size(); }

int ModeloAlarmas::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : columnas_.size(); }

QVariant ModeloAlarmas::data(const QModelIndex& indice, int rol) const {
  if (rol != Qt::DisplayRole || !indice.isValid() || indice.row() >= filas_.size()) return {};
  const QVector<QVariant>& fila = filas_[indice.row()];
  if (indice.column() >= fila.size()) return {};
  const QVariant v = fila[indice.column()];
  if (v.isNull() || !v.isValid()) return QString();
  if (columnas_.value(indice.column()).compare(QStringLiteral("Activacion"), Qt::CaseInsensitive) == 0) {
    const QDateTime t = db::fechaDeTexto(v.toString());
    if (t.isValid()) return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  }
  return v.toString();
}

QVariant ModeloAlarmas::headerData(int seccion, Qt::Orientation orientacion, int rol) const {
  if (rol != Qt::DisplayRole) return {};
  if (orientacion == Qt::Horizontal) return columnas_.value(seccion);
  return seccion + 1;
}

}  // namespace mon
