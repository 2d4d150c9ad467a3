#include "monitoring/lecturas.h"

namespace mon {

namespace {
// Counts a failure; true when the module is now to be marked "ERR".
bool contarFallo(int& errores) {
  ++errores;
  const bool err = errores >= kFallosParaErr;
  if (errores >= 69) errores = kFallosParaErr;
  return err;
}
bool valido(const auto& tabla, int m) { return m >= 0 && static_cast<size_t>(m) < tabla.size(); }
}  // namespace

void LecturaAIHecha(EstadoPrograma& e, int m, std::int16_t palabra0, std::uint16_t palabra1) {
  if (!valido(e.LecturasAI, m)) return;
  e.ErroresAI[m] = 0;
  e.LecturasAI[m] = Lectura::numero(palabra0 / 10.0);
  e.EstadoAI[m] = palabra1;
  RefrescarLecturas(e);
}

void LecturaAIFallida(EstadoPrograma& e, int m) {
  if (!valido(e.LecturasAI, m)) return;
  if (contarFallo(e.ErroresAI[m])) {
    e.LecturasAI[m] = Lectura::err();
    // A silent module reports no status: its last "probe failure" must not outlive it.
    e.EstadoAI[m].reset();
  }
  // Refreshed on failures too, so stale temperatures never stay on screen as if live.
  RefrescarLecturas(e);
}

void LecturaDIHecha(EstadoPrograma& e, int m, bool estado) {
  if (!valido(e.LecturasDI, m)) return;
  e.LecturasDI[m] = {LecturaDI::Tipo::Estado, estado};
  RefrescarEstadosDI(e);
}

void LecturaDIFallida(EstadoPrograma& e, int m) {
  if (!valido(e.LecturasDI, m)) return;
  if (contarFallo(e.ErroresDI[m])) e.LecturasDI[m] = {LecturaDI::Tipo::Err, false};
  RefrescarEstadosDI(e);
}

void RefrescarLecturas(EstadoPrograma& e) {
  size_t c = 0;
  for (int t = 0; t < e.TotalProcesos; ++t) {
    for (int n = 0; n < e.NumSensores[t] && c < e.LecturasAI.size(); ++n, ++c) {
      Lectura v = e.LecturasAI[c];
      if (e.EstadoAI[c] == kEstadoFallaSonda) v = Lectura::pf();
      if (e.SensorHabilitado[t][n] == 0) v = Lectura::out();
      e.Lecturas[t][n] = v;
    }
  }
}

void RefrescarEstadosDI(EstadoPrograma& e) {
  for (int i = 0; i < e.TotalDI && static_cast<size_t>(i) < e.EstadosDI.size(); ++i) {
    const LecturaDI& d = e.LecturasDI[i];
    e.EstadosDI[i] = (d.tipo == LecturaDI::Tipo::Estado && d.estado) ? 1 : 0;
  }
}

}  // namespace mon
