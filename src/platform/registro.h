#pragma once
// The record decoder: a table leaf's cells and a record's values, read from a page's clear
// bytes without trusting any length in them.
#include <QByteArray>
#include <QVariant>
#include <QVector>

namespace plat::db {

// One cell of a table leaf: its row id, payload size, the part of it on the leaf and the first
// overflow page (0 when it has none); false when the cell does not fit its page.
struct Celda {
  qint64 rowid = 0;
  qint64 largo = 0;
  qint64 local = 0;
  const unsigned char* carga = nullptr;
  quint32 desborde = 0;
};
bool celdaEn(const unsigned char* s, int h, int u, quint32 i, quint32 paginas, Celda& c);

// A record's values, or false when it does not decode whole.
bool decodificarRegistro(const QByteArray& carga, QVector<QVariant>& valores);

}  // namespace plat::db
