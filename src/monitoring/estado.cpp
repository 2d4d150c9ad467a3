/*
 * Sizes the shared state's per-tunnel and per-module tables, and resolves the logged-in user from
 * the stored number. dimensionar replaces each table it touches with fresh default elements, so
 * earlier contents are lost. nombreOperador relies on indiceUsuarioValido, which range-checks the
 * parsed number and also requires that row to be loaded.
 */
#include "monitoring/estado.h"

#include "platform/conversions.h"

namespace mon {

void EstadoPrograma::dimensionar(int tuneles, int modulosAI, int modulosDI) {
  const auto n = static_cast<size_t>(tuneles);
  Sectores.assign(n, QString());
  NumSensores.assign(n, 0);
  NumEstados.assign(n, 0);
  TieneProceso.assign(n, false);
  UnidadSensor.assign(n, QString());
  ProcesoCorriendo.assign(n, false);
  TiempoMuestras.assign(n, 0);
  MinutosMuestra.assign(n, 0);
  DatosProceso.assign(n, TipoProceso{});
  EtiquetasEstado.assign(n, {});
  EstadosDI.assign(n, std::nullopt);

  EtiquetasSensor.assign(n, {});
  RutaSensor.assign(n, {});
  LimiteAlto.assign(n, {});
  LimiteBajo.assign(n, {});
  SensorHabilitado.assign(n, {});
  Lecturas.assign(n, {});
  // The eight acknowledged and recorded flag tables are reset in one loop; each row is a
  // value-initialized array, so every flag starts false.
  for (auto* tabla : {&AceptadaAlta, &AceptadaBaja, &AceptadaSonda, &AceptadaError, &RegistradaAlta,
                      &RegistradaBaja, &RegistradaSonda, &RegistradaError})
    tabla->assign(n, {});

  LecturasAI.assign(static_cast<size_t>(modulosAI), Lectura{});
  EstadoAI.assign(static_cast<size_t>(modulosAI), std::nullopt);
  ErroresAI.assign(static_cast<size_t>(modulosAI), 0);
  LecturasDI.assign(static_cast<size_t>(modulosDI), LecturaDI{});
  ErroresDI.assign(static_cast<size_t>(modulosDI), 0);
  RutaDI.assign(static_cast<size_t>(modulosDI), 0);
}

int EstadoPrograma::indiceUsuarioValido() const {
  const auto n = plat::conv::entero(IndiceUsuario);
  // "11" parses to 11, which equals kMaxUsuarios, so -1 is returned; a failed conversion also
  // gives -1.
  if (!n || *n < 0 || *n >= kMaxUsuarios) return -1;
  return Usuarios[static_cast<size_t>(*n)].cargado ? *n : -1;
}

QString EstadoPrograma::nombreOperador() const {
  const int i = indiceUsuarioValido();
  return i < 0 ? QString() : Usuarios[static_cast<size_t>(i)].nombre;
}

}  // namespace mon
