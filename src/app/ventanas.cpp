#include "ventanas.h"

#include "monitoring/ventanahistorialalarmas.h"
#include "monitoring/ventanalimites.h"
#include "monitoring/ventanaprincipal.h"
#include "monitoring/ventanausuarios.h"
#include "processes/pantallatarjas.h"
#include "query/consulta.h"
#include "query/grafico.h"

void registrarVentanas(plat::Formularios& f, mon::EstadoPrograma& e, mon::Servicios& s,
                       std::function<mon::VentanaPrincipal*()> principal) {
  // Top-level windows that belong to the main window: they stay above it and go with it.
  auto alojar = [principal](QWidget* w) {
    if (mon::VentanaPrincipal* p = principal()) w->setParent(p, w->windowFlags() | Qt::Window);
  };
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
  f.registrar(QStringLiteral("frmConsulta"), [&e, &s, &f] { return new cons::FormConsulta(e, s, f); }, alojar);
  f.registrar(QStringLiteral("frmTarjas"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Tarjas, e, s, f); }, alojar);
  f.registrar(QStringLiteral("frmPuchos1"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Puchos1, e, s, f); }, alojar);
  f.registrar(QStringLiteral("frmPuchos2"), [&e, &s, &f] { return new proc::PantallaTarjas(proc::Pantalla::Puchos2, e, s, f); }, alojar);
}
