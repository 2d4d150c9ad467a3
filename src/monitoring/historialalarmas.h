#pragma once
// Reading the alarm log (table `Alarmas` of "Alarmas.dat") for the alarm history form.
#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <optional>

#include "monitoring/servicios.h"
#include "platform/database.h"

namespace mon {

// The distinct `Equipo` values of the log, in the engine's order; rows without one are skipped.
QStringList EquiposAlarmas(Servicios& s);

// The alarms of one tunnel (letter case ignored) whose `Activacion` lies within
// [desde, hasta], both taken to the minute: from hh:mm:00 of `desde` to hh:mm:59 of `hasta`.
// Every column, in logging order. No value when the database could not be read (the error
// has gone through the database error policy).
std::optional<plat::db::Recordset> ConsultarAlarmas(Servicios& s, const QString& equipo, const QDateTime& desde,
                                                    const QDateTime& hasta);

// A copy of a query's rows for a grid: a header with the column names and one row per record.
// `Activacion` is shown as "dd/MM/yyyy HH:mm:ss".
class ModeloAlarmas : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;
  void asignar(const plat::db::Recordset& rs) { asignar(rs.nombres(), rs.filas()); }
  void asignar(const QStringList& columnas, const QVector<QVector<QVariant>>& filas);

  int rowCount(const QModelIndex& padre = QModelIndex()) const override;
  int columnCount(const QModelIndex& padre = QModelIndex()) const override;
  QVariant data(const QModelIndex& indice, int rol = Qt::DisplayRole) const override;
  QVariant headerData(int seccion, Qt::Orientation orientacion, int rol = Qt::DisplayRole) const override;

private:
  QStringList columnas_;
  QVector<QVector<QVariant>> filas_;
};

}  // namespace mon
