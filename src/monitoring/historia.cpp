#include "monitoring/historia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

namespace {

bool GuardarPendientes(EstadoPrograma& e, Servicios& s, int t) {
  auto& cola = e.HistoriaPendiente[t];
  if (cola.empty()) return true;
  OperacionBD op(s, archivoHistoria(s, e.Sectores[t]), e.Sectores[t]);
  if (!op.ok()) return false;
  const int columnas = static_cast<int>(op.db()->columnas(QStringLiteral("Historia")).size());
  // All waiting samples in one transaction: all stored, or all still waiting.
  if (!op.comenzar()) return false;
  for (auto fila : cola) {
    fila.erase(std::remove_if(fila.begin(), fila.end(), [&](const auto& c) { return c.first >= columnas; }), fila.end());
    if (!op.agregar(QStringLiteral("Historia"), fila)) {
      op.deshacer();
      return false;
    }
  }
  if (!op.confirmar()) {
    op.deshacer();
    return false;
  }
  cola.clear();
  return true;
}

}  // namespace

bool EscribirFilaHistoria(EstadoPrograma& e, Servicios& s, int t) {
  if (t < 0 || t >= e.TotalProcesos || !e.TieneProceso[t]) return false;
  auto& cola = e.HistoriaPendiente[t];
  cola.push_back(FilaHistoria(e, t, s.reloj->ahora()));
  if (cola.size() > kMaxHistoriaPendiente) {
    std::fprintf(stderr, "zevurivov: historia de %s: se descarta la muestra de %s, que no se pudo guardar\n",
                 qUtf8Printable(e.Sectores[t]), qUtf8Printable(cola.front().front().second.toString()));
    cola.pop_front();
  }
  return GuardarPendientes(e, s, t);
}

void ReintentarHistoria(EstadoPrograma& e, Servicios& s) {
  for (int t = 0; t < e.TotalProcesos && !s.terminando; ++t)
    if (e.TieneProceso[t]) GuardarPendientes(e, s, t);
}

}  // namespace mon
