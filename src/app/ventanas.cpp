#include "ventanas.h"

#include "monitoring/ventanahistorialalarmas.h"
#include "monitoring/ventanalimites.h"
#include "monitoring/ventanaprincipal.h"
#include "monitoring/ventanausuarios.h"
#include "processes/pantallatarjas.h"
#include "query/consulta.h"
#include "query/grafico.h"
#include "query/reporte.h"

#include <memory>

namespace {

// The query form with its report: the office runs the report off the UI thread, and the form's
// buttons come back when it is done.
QWidget* crearConsulta(mon::EstadoPrograma& e, mon::Servicios& s, plat::Formularios& f, plat::ServicioHojaCalculo& oficina) {
  auto* w = new cons::FormConsulta(e, s, f);
  auto* reporte = new cons::Reporte(s, oficina, w);
  reporte->preparar();
  auto alTerminar = std::make_shared<std::function<void()>>();
  QObject::connect(reporte, &cons::Reporte::terminado, w, [alTerminar](bool, const QString&) {
    if (*alTerminar) std::exchange(*alTerminar, nullptr)();
  });
  w->generarReporte = [reporte, alTerminar, &e](bool exportar, std::function<void()> terminado) {
    *alTerminar = std::move(terminado);
    if (!reporte->generar(e, e.TunelActual - 1, e.ProcesoConsulta, exportar) && *alTerminar)
      std::exchange(*alTerminar, nullptr)();
  };
  return w;
}

}  // namespace

void registrarVentanas(plat::Formularios& f, mon::EstadoPrograma& e, mon::Servicios& s, plat::ServicioHojaCalculo& oficina,
                       std::function<mon::VentanaPrincipal*()> principal) {
  // Top-level windows that belong to the main window: they stay above it and go with it.
  auto alojar = [principal](QWidget* w) {
    if (mon::VentanaPrincipal* p = principal()) w->setParent(p, w->windowFlags() | Qt::Window);
  };
  // Forms without a position of their own open over the main window, below its toolbar.
  f.centrarSobre([principal]() -> QWidget* { return principal(); },
                 [principal] {
                   mon::VentanaPrincipal* p = principal();
                   return p && p->centralWidget() ? p->centralWidget()->geometry() : QRect();
                 });
  f.registrar(QStringLiteral("frmAlarmas"), [&e, &s] { return new mon::VentanaLimites(e, s); }, alojar);
  f.registrar(QStringLiteral("frmHistorialAlarmas"), [&s] { return new mon::VentanaHistorialAlarmas(s); }, alojar);
  f.registrar(QStringLiteral("frmUsuarios"),
              [&e, &s, principal] {
                return new mon::VentanaUsuarios(e, s, [principal] {
                  if (mon::VentanaPrincipal* p = principal()) p->mostrarUsuario();
                });
              },
              alojar);
  f.registrar(QStringLiteral("frmGrafico"), [&e, &s] { return new cons::FrmGrafico(e, s); }, alojar);
  f.registrar(QStringLiteral("frmConsulta"), [&e, &s, &f, &oficina] { return crearConsulta(e, s, f, oficina); }, alojar);
  f.registrar(QStringLiteral("frmTarjas"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Tarjas, e, s, f); }, alojar);
  f.registrar(QStringLiteral("frmPuchos1"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Puchos1, e, s, f); }, alojar);
  f.registrar(QStringLiteral("frmPuchos2"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Puchos2, e, s, f); }, alojar);
}
