#pragma once
// Reading an .xls back with an independent reader (Debian's python3-xlrd, run by /usr/bin/python3:
// the python on PATH may be another build without it).
#include <QHash>
#include <QJsonValue>
#include <QStringList>

namespace prueba {

// One cell as the reader saw it.
struct CeldaXls {
  QJsonValue valor;   // text or number; null when the cell is empty
  QString formato;    // number format
  int alineacion = 0; // 0 general, 1 left, 2 centre
  int arriba = 0, abajo = 0, izquierda = 0, derecha = 0;  // line styles: 0 none, 1 thin
  bool caja = false;  // thin lines on all four sides
};

// Every cell of every sheet by name ("2!C5" is C5 of the second sheet).
struct LibroXls {
  QStringList hojas;
  QHash<QString, CeldaXls> celdas;
  QString error;
  CeldaXls operator[](const QString& k) const { return celdas.value(k); }
  // Filled cells of a sheet from row `desde` on, sorted.
  QStringList llenas(int hoja, int desde) const;
};

LibroXls leerXls(const QString& ruta);

// A column's letters (1 → "A", 27 → "AA").
inline QString columna(int c) {
  QString s;
  for (; c > 0; c = (c - 1) / 26) s.prepend(QChar('A' + (c - 1) % 26));
  return s;
}
// A cell's key in LibroXls::celdas ("2!C5").
inline QString celda(int hoja, int fila, int col) {
  return QStringLiteral("%1!%2%3").arg(hoja).arg(columna(col)).arg(fila);
}

}  // namespace prueba
