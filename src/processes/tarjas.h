#pragma once
// Pallet and pucho tags of one process: its row in the tunnel's process table, the stored tag
// rows (one per pallet or pucho, in creation order), the checks on typed tags and the save.
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "monitoring/servicios.h"

namespace proc {

constexpr int kLargoTarja = 12;

// What the tag screens need of the process row.
struct ProcesoDeTarjas {
  int pallets = 0;
  int puchos = 0;
  QString producto;
  QString envase;
};

// The first row of the tunnel's process table whose `Proceso` equals `proceso` (letter case and
// surrounding blanks ignored); nothing when it was not read.
std::optional<ProcesoDeTarjas> LeerProcesoDeTarjas(mon::Servicios& s, const QString& sector, const QString& proceso);

// One row of boxes: tag number, product, packing, container.
struct TextosTarja {
  QString tarja, producto, embalaje, envase;
  bool operator==(const TextosTarja&) const = default;
};

// "Tarjas" or "Puchos".
QString tablaDe(bool puchos);

// The process's stored tag rows in creation order; nothing when they could not be read. `sector`
// is the tunnel's name as configured, here and in GuardarTarjas.
std::optional<QVector<TextosTarja>> LeerTarjas(mon::Servicios& s, const QString& tabla, const QString& sector,
                                               const QString& proceso);

// A product or container typed freely ("VARIOS" in any letter case) instead of fixed by the process.
bool esVarios(const QString& valor);

// Repeated tags within one screen: the row whose box is emptied for the first repeated pair, or -1.
// Rows are compared from the last down; a row's tag counts when its text as typed is not empty,
// and two tags are equal when they match without surrounding blanks, letter case counting.
int FilaRepetida(const QStringList& tarjas);

// A typed pucho tag already stored for a process with another number (any tunnel).
struct TarjaAjena {
  int fila = -1;      // index into the tags given
  QString proceso;    // the stored row's process and tunnel
  QString sector;
};
// Checks the non-empty tags in rising order, as typed; `fallo` is set when the database could not
// be read (nothing is found then).
std::optional<TarjaAjena> BuscarTarjaAjena(mon::Servicios& s, const QStringList& tarjas, const QString& proceso,
                                           bool* fallo = nullptr);

// The texts as stored: the tag cut to 12 characters and kept as typed, the rest cut to 20
// characters and stripped of surrounding blanks.
TextosTarja textosGuardados(const TextosTarja& t);

struct ResultadoGuardado {
  enum Estado { Hecho, FaltanFilas, Fallo } estado = Fallo;
  int almacenadas = 0;  // stored rows of the process
};

// Writes the boxes over the process's stored rows `primera`, `primera`+1... in one transaction.
// When a box row has no stored row nothing is written (FaltanFilas); stored rows beyond the boxes
// stay as they are.
ResultadoGuardado GuardarTarjas(mon::Servicios& s, const QString& tabla, const QString& sector,
                                const QString& proceso, int primera, const QVector<TextosTarja>& filas);

}  // namespace proc
