#include "monitoring/historia.h"

#include <cmath>

#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"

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
  if (t < 0 || t >= e.TotalProcesos || !e.TieneProceso[t] || !s.escritor || s.terminando) return false;
  s.escritor->agregar(archivoHistoria(s, e.Sectores[t]), e.Sectores[t], QStringLiteral("Historia"),
                      FilaHistoria(e, t, s.reloj->ahora()));
  return true;
}

void EscribirFilaAlarma(Servicios& s, const QDateTime& ahora, const QString& descripcion, const QString& equipo,
                        const QString& operador) {
  if (!s.escritor || s.terminando) return;
  s.escritor->agregar(archivoAlarmas(s), QStringLiteral("Alarmas"), QStringLiteral("Alarmas"),
                      {{0, db::textoFecha(ahora)},
                       {1, textoONulo(descripcion.left(255))},
                       {2, textoONulo(equipo.left(255))},
                       {3, textoONulo(operador.left(255))}});
}

}  // namespace mon
