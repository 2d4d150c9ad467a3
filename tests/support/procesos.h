#pragma once
// Process rows, placeholder tag rows and history rows written the way a process start and the
// history recording write them, for the query and tag-screen tests.
#include <QDateTime>
#include <QVariant>
#include <QVector>
#include <optional>

#include "support/instalacion.h"

namespace plat {
class Formularios;
}

namespace prueba {

struct ProcesoPrueba {
  ProcesoPrueba(const QString& n = "P-1", int pal = 0, int puc = 0, const QString& t = "Tunel1")
      : tunel(t), numero(n), pallets(pal), puchos(puc) {}
  QString tunel = "Tunel1";
  QString numero = "P-1";
  int pallets = 0;
  int puchos = 0;
  QString producto = "Manzana";
  QString envase = "Caja";
  QDateTime inicio = QDateTime(QDate(2026, 3, 14), QTime(8, 0, 0));
  QDateTime fin;  // invalid: still running
  QString operador = "Ana";
  QString operadorFin;
  QString observacion;
  int tarjasGuardadas = -1;  // placeholder pallet rows written; -1 = `pallets`
  int puchosGuardados = -1;
};

// Appends the process row and its empty tag rows to "Procesos.dat".
void agregarProceso(const Instalacion& inst, const ProcesoPrueba& p);
// Appends one history row (Fecha, P1...).
void agregarMuestra(const Instalacion& inst, const QString& tunel, const QDateTime& t,
                    const QVector<std::optional<double>>& valores);
// Appends `cantidad` history rows from `desde`, one every `pasoSeg` seconds, all with `valores`,
// in one transaction.
void agregarMuestras(const Instalacion& inst, const QString& tunel, const QDateTime& desde, int pasoSeg, int cantidad,
                     const QVector<std::optional<double>>& valores);
// Rows of a query on a database file of the installation.
QVector<QVector<QVariant>> filasDe(const Instalacion& inst, const QString& archivo, const QString& sql,
                                   const QVariantList& valores = {});
// Runs a statement on a database file of the installation.
void ejecutarEn(const Instalacion& inst, const QString& archivo, const QString& sql, const QVariantList& valores = {});

// A loaded installation: configuration, users, state and databases.
struct Programa {
  Instalacion inst;
  mon::EstadoPrograma e;
  explicit Programa(const ConfigPrueba& c = {});
};

// Registers the three tag screens (tags, loose boxes 1 and 2) by name on `f`, over `p`.
void registrarPantallasTarjas(plat::Formularios& f, Programa& p);
// Closes every form of `f` and deletes them at once.
void cerrarFormularios(plat::Formularios& f);

}  // namespace prueba
