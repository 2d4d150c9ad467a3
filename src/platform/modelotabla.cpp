/*
 * Serves rows handed over in one piece to Qt views as a flat, read-only table. poner replaces the
 * headers and rows inside a model reset, and the counts and lookups read those two lists.
 */
#include "platform/modelotabla.h"

namespace plat {

void ModeloTabla::poner(QStringList encabezados, QVector<QVector<QVariant>> filas) {
  beginResetModel();
  encabezados_ = std::move(encabezados);
  filas_ = std::move(filas);
  endResetModel();
}

int ModeloTabla::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : filas_.size(); }
int ModeloTabla::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : encabezados_.size(); }

QVariant ModeloTabla::data(const QModelIndex& i, int rol) const {
  if (!i.isValid() || i.row() >= filas_.size()) return {};
  if (rol == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (rol != Qt::DisplayRole) return {};
  // A row shorter than the headers shows blank cells, because value() gives an empty QVariant past
  // the row's end.
  return filas_[i.row()].value(i.column());
}

QVariant ModeloTabla::headerData(int seccion, Qt::Orientation o, int rol) const {
  if (o != Qt::Horizontal || rol != Qt::DisplayRole) return QAbstractTableModel::headerData(seccion, o, rol);
  return encabezados_.value(seccion);
}

}  // namespace plat
