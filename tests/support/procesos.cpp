/*
 * Writes fixture rows straight into an installation's database files and builds a loaded Programa
 * for screen tests. Each helper opens the file anew through abrirBD, writes to it, and lets it
 * close on return. A failure goes through QVERIFY, which returns from the helper early, so later
 * rows are not written. Programa fills its Instalacion with configuration and users before loading
 * the state from them.
 */
#include "support/procesos.h"

#include <QtTest>

#include "monitoring/configuracion.h"
#include "platform/database.h"
#include "platform/formularios.h"
#include "processes/pantallatarjas.h"

namespace prueba {

namespace {

std::optional<plat::db::Database> abrir(const Instalacion& inst, const QString& archivo) {
  plat::db::Error e;
  auto base = abrirBD(inst.sistema(archivo), &e);
  if (!base) qWarning("abrir %s: %s", qPrintable(archivo), qPrintable(e.mensaje));
  return base;
}

}  // namespace

void agregarProceso(const Instalacion& inst, const ProcesoPrueba& p) {
  auto base = abrir(inst, "Procesos.dat");
  QVERIFY(base);
  plat::db::Error e;
  // Values go to columns 0 onward in order. An invalid `fin` leaves the end date and time null and
  // sets the flag at column 15.
  QVariantList fila{p.numero, p.inicio.date(), p.inicio.time(),
                    p.fin.isValid() ? QVariant(p.fin.date()) : QVariant(),
                    p.fin.isValid() ? QVariant(p.fin.time()) : QVariant(),
                    "Normal", p.producto, p.pallets, p.puchos, p.operador, "Norte", "Puerto", p.envase, QVariant(), QVariant(),
                    !p.fin.isValid(), p.operadorFin.isEmpty() ? QVariant() : QVariant(p.operadorFin),
                    p.observacion.isEmpty() ? QVariant() : QVariant(p.observacion)};
  QVector<std::pair<int, QVariant>> valores;
  for (int i = 0; i < fila.size(); ++i) valores.push_back({i, fila[i]});
  QVERIFY2(base->agregar(p.tunel, valores, &e), qPrintable(e.mensaje));
  // "Varios", in any case, is stored as null in the placeholder rows.
  auto varios = [](const QString& v) { return v.toUpper() == "VARIOS" ? QVariant() : QVariant(v); };
  // A negative count means one row per pallet or loose box. With pallets 3, tarjasGuardadas -1
  // gives three Tarjas rows and tarjasGuardadas 0 gives none.
  const int tarjas = p.tarjasGuardadas < 0 ? p.pallets : p.tarjasGuardadas;
  const int puchos = p.puchosGuardados < 0 ? p.puchos : p.puchosGuardados;
  for (const auto& [tabla, n] : {std::pair<QString, int>{"Tarjas", tarjas}, {"Puchos", puchos}})
    for (int i = 0; i < n; ++i)
      QVERIFY2(base->agregar(tabla, {{1, p.tunel}, {2, p.numero}, {3, varios(p.producto)}, {5, varios(p.envase)}}, &e),
               qPrintable(e.mensaje));
}

namespace {
QVector<std::pair<int, QVariant>> filaHistoria(const QDateTime& t, const QVector<std::optional<double>>& valores) {
  QVector<std::pair<int, QVariant>> fila{{0, t}};
  // Only present values are written, at column i + 1. For example, {1.5, none, 3} fills column 0
  // (the time) and columns 1 and 3, and leaves column 2 unset.
  for (int i = 0; i < valores.size(); ++i)
    if (valores[i]) fila.push_back({i + 1, *valores[i]});
  return fila;
}
}  // namespace

void agregarMuestra(const Instalacion& inst, const QString& tunel, const QDateTime& t,
                    const QVector<std::optional<double>>& valores) {
  auto base = abrir(inst, tunel + ".dat");
  QVERIFY(base);
  plat::db::Error e;
  QVERIFY2(base->agregar("Historia", filaHistoria(t, valores), &e), qPrintable(e.mensaje));
}

void agregarMuestras(const Instalacion& inst, const QString& tunel, const QDateTime& desde, int pasoSeg, int cantidad,
                     const QVector<std::optional<double>>& valores) {
  auto base = abrir(inst, tunel + ".dat");
  QVERIFY(base);
  plat::db::Error e;
  // All rows go in one transaction. The times are desde + pasoSeg × i, multiplied as qint64.
  QVERIFY2(base->comenzar(&e), qPrintable(e.mensaje));
  for (int i = 0; i < cantidad; ++i)
    QVERIFY2(base->agregar("Historia", filaHistoria(desde.addSecs(qint64(pasoSeg) * i), valores), &e), qPrintable(e.mensaje));
  QVERIFY2(base->confirmar(&e), qPrintable(e.mensaje));
}

QVector<QVector<QVariant>> filasDe(const Instalacion& inst, const QString& archivo, const QString& sql,
                                   const QVariantList& valores) {
  plat::db::Error e;
  auto filas = filasBD(inst.sistema(archivo), sql, valores, &e);
  // The rows are returned even when the read failed; the warning only puts the cause in the log.
  if (e.codigo != 0 || !e.mensaje.isEmpty()) qWarning("%s %s: %s", qPrintable(archivo), qPrintable(sql), qPrintable(e.mensaje));
  return filas;
}

void ejecutarEn(const Instalacion& inst, const QString& archivo, const QString& sql, const QVariantList& valores) {
  auto base = abrir(inst, archivo);
  QVERIFY(base);
  plat::db::Error e;
  QVERIFY2(base->ejecutar(sql, valores, &e), qPrintable(e.mensaje));
}

Programa::Programa(const ConfigPrueba& c) {
  inst.escribirConfiguracion(c);
  inst.crearUsuarios();
  // qFatal aborts the whole test run rather than failing a single test.
  if (!mon::LeerConfiguracion(e, inst.servicios)) qFatal("configuración de prueba no cargó");
  e.TunelActual = 1;
}

void registrarPantallasTarjas(plat::Formularios& f, Programa& p) {
  for (proc::Pantalla pant : {proc::Pantalla::Tarjas, proc::Pantalla::Puchos1, proc::Pantalla::Puchos2})
    f.registrar(proc::PantallaTarjas::nombre(pant),
                [&f, &p, pant] { return new proc::PantallaTarjas(pant, p.e, p.inst.servicios, f); });
}

void cerrarFormularios(plat::Formularios& f) {
  f.cerrarTodos();
  // Delivers pending deleteLater requests now, so the forms are destroyed before this returns.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace prueba
