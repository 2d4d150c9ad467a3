#pragma once
// The history grid's rows: a copy of the process's history, newest first, held after the
// database file has been closed.
#include <QAbstractTableModel>
#include <QStringList>
#include <memory>

#include "query/historiaconsulta.h"

namespace cons {

class ModeloHistoria : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit ModeloHistoria(QObject* padre = nullptr) : QAbstractTableModel(padre) {}

  // Replaces the rows; `encabezados` heads the columns (missing ones show the column name).
  // Null rows leave the grid without rows and columns.
  void cargar(std::shared_ptr<const TablaHistoria> tabla, const QStringList& encabezados);

  int rowCount(const QModelIndex& padre = {}) const override;
  int columnCount(const QModelIndex& padre = {}) const override;
  QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;
  QVariant headerData(int seccion, Qt::Orientation o, int rol = Qt::DisplayRole) const override;

private:
  std::shared_ptr<const TablaHistoria> tabla_;
  QStringList encabezados_;
};

}  // namespace cons
