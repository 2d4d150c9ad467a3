#include "monitoring/historia.h"

#include <cmath>

#include "monitoring/basesdatos.h"

namespace mon {

QVector<std::pair<int, QVariant>> FilaHistoria(const EstadoPrograma& e, int t, const QDateTime& ahora) {
  QVector<std::pair<int, QVariant>> fila{{0, db::textoFecha(ahora)}};
  for (int n = 0; n < e.NumSensores[t]; ++n) {
    const Lectura& v = e.Lecturas[t][n];
    if (v.esNumero() && e.SensorHabilitado[t][n] == 1) fila.push_back({n + 1, std::round(v.valor * 10.0) / 10.0});
  }
  return fila;
}

bool EscribirFilaHistoria(const EstadoPrograma& e, Servicios& s, int t) {
  if (t < 0 || t >= e.TotalProcesos || !e.TieneProceso[t]) return false;
  OperacionBD op(s, archivoHistoria(s, e.Sectores[t]), e.Sectores[t]);
  if (!op.ok()) return false;
  const int columnas = static_cast<int>(op.db()->columnas(QStringLiteral("Historia")).size());
  auto fila = FilaHistoria(e, t, s.reloj->ahora());
  fila.erase(std::remove_if(fila.begin(), fila.end(), [&](const auto& c) { return c.first >= columnas; }), fila.end());
  return op.agregar(QStringLiteral("Historia"), fila);
}

}  // namespace mon
