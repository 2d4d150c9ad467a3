#pragma once
// Reads what is left of a damaged database file page by page, without the engine, in layers:
// a page source (each page decrypted and checked on its own), a tree walker that knows which
// pages are live (a page belongs to one tree and is read once; the free list is never live), a
// record decoder, and a destination the rows are handed to as they come. Nothing read from the
// file is ever run; memory does not grow with the file; every loop is bounded by its page count.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace plat::db {

// The file's own list of tables, as stored (its indexes are never built again from it).
struct ObjetoGuardado {
  QString nombre;
  QString tabla;
  quint32 raiz = 0;
  QString sql;
};
struct EsquemaGuardado {
  bool leido = false;  // the list was read whole
  QVector<ObjetoGuardado> tablas;
};

// A table rows can be placed in.
struct TablaDestino {
  QString nombre;
  int columnas = 0;          // a record must hold exactly this many values...
  bool admiteMenos = false;  // ...or at most, for a table whose columns were added over time
  quint32 raiz = 0;          // its tree's root page; 0 when not known
};

// Where rows go as they are read.
class DestinoFilas {
public:
  virtual ~DestinoFilas() = default;
  // A row of tablas[tabla]; false when it cannot take it there (its row id is taken).
  virtual bool fila(int tabla, qint64 rowid, const QVector<QVariant>& valores) = 0;
  // A readable row no table can take with certainty: found under `donde` (a table's name, or
  // the names of the tables it might belong to), on page `pagina`, with its row id there.
  // False when it could not be kept (the read then stops).
  virtual bool apartada(const QString& donde, quint32 pagina, qint64 rowid, const QVector<QVariant>& valores) = 0;
};

struct ResumenLectura {
  int paginas = 0;            // pages in the file (a cut last page counts)
  int paginasValidas = 0;     // pages that decrypted and passed their check
  int paginasIlegibles = 0;   // pages that did not (pages never written not counted)
  qint64 celdasRotas = 0;     // rows whose record or overflow chain could not be read whole
  QVector<bool> completas;    // per table: its whole tree was read
  bool detenida = false;      // the destination refused a row
};

class LectorDanado {
public:
  // claveMotor: the raw key the engine is given ("x'<hex>'"); empty for a plain file.
  // salGuardada: the file's salt as kept beside it, tried when the file's own checks nothing.
  LectorDanado(const QString& ruta, const QByteArray& claveMotor, const QByteArray& salGuardada = {});
  ~LectorDanado();
  LectorDanado(const LectorDanado&) = delete;
  LectorDanado& operator=(const LectorDanado&) = delete;

  int paginas() const;
  // An encrypted file some page of which checks out with the key; a plain file always. Only
  // pages that check out are ever read.
  bool comprobable() const;
  // The salt at the file's start is gone (zeros, or the file is shorter).
  bool sinSal() const;
  // The list of tables (the tree at page 1) and the free list; call first.
  EsquemaGuardado esquema();
  // Whether page n heads a table tree: a table page no readable interior page points at. The
  // first call reads every page once.
  bool esRaizLibre(quint32 n);
  // Every readable row: tree by tree from the tables' roots, then the leaves no tree reached.
  // With `tablasCiertas` (the file's whole list of tables is among `tablas`) such a leaf's row
  // goes to the one unfinished table of its shape, and a table without a root holds none;
  // otherwise, or when no single table fits, the row is set aside.
  ResumenLectura leer(const QVector<TablaDestino>& tablas, DestinoFilas& destino, bool tablasCiertas);

private:
  struct Datos;
  std::unique_ptr<Datos> d_;
};

}  // namespace plat::db
