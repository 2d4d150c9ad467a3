#pragma once
// A grid model that holds its own copy of the rows: no database file stays open behind a grid.
#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace plat {

class ModeloTabla : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  void poner(QStringList encabezados, QVector<QVector<QVariant>> filas);

  int rowCount(const QModelIndex& padre = QModelIndex()) const override;
  int columnCount(const QModelIndex& padre = QModelIndex()) const override;
  QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;
  QVariant headerData(int seccion, Qt::Orientation o, int rol = Qt::DisplayRole) const override;

private:
  QStringList encabezados_;
  QVector<QVector<QVariant>> filas_;
};

}  // namespace plat
