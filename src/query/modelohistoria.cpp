/*
 * Serves the history grid from a shared, read-only TablaHistoria. cargar swaps in new rows inside
 * a model reset, and data reads them in reverse so the newest sample is on top. Column headers
 * come from the caller's list first, then from the table's own column names.
 */
#include "query/modelohistoria.h"

#include "platform/conversions.h"

namespace cons {

void ModeloHistoria::cargar(std::shared_ptr<const TablaHistoria> tabla, const QStringList& encabezados) {
  beginResetModel();
  tabla_ = std::move(tabla);
  encabezados_ = encabezados;
  endResetModel();
}

int ModeloHistoria::rowCount(const QModelIndex& padre) const {
  return padre.isValid() || !tabla_ ? 0 : tabla_->filas();
}

int ModeloHistoria::columnCount(const QModelIndex& padre) const {
  return padre.isValid() || !tabla_ ? 0 : static_cast<int>(tabla_->columnas.size());
}

QVariant ModeloHistoria::data(const QModelIndex& i, int rol) const {
  if (!tabla_ || !i.isValid() || i.row() >= tabla_->filas()) return {};
  if (rol == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (rol != Qt::DisplayRole) return {};
  // Rows are stored oldest first, so with 5 rows grid row 0 reads stored row 4 and grid row 4
  // reads stored row 0.
  const int fila = tabla_->filas() - 1 - i.row();  // newest first
  if (i.column() == 0) return tabla_->fechas[static_cast<size_t>(fila)].toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
  const auto v = tabla_->valor(fila, i.column() - 1);
  return v ? plat::conv::formatoLectura(*v) : QString();
}

QVariant ModeloHistoria::headerData(int seccion, Qt::Orientation o, int rol) const {
  if (o != Qt::Horizontal || rol != Qt::DisplayRole || !tabla_) return {};
  if (seccion < encabezados_.size()) return encabezados_[seccion];
  if (seccion < tabla_->columnas.size()) return tabla_->columnas[seccion];
  return {};
}

}  // namespace cons
