/*
 * Builds history and alarm rows and hands them to the shared writer, which stores each file's rows
 * in order on its own thread. FilaHistoria reads the tunnel's current readings, and
 * EscribirFilaHistoria adds the file choice, column trimming and guards. EscribirFilaAlarma still
 * writes while the program ends.
 */
#include "monitoring/historia.h"

#include <algorithm>
#include <cmath>

#include "monitoring/basesdatos.h"
#include "monitoring/escritor.h"

namespace mon {

QVector<std::pair<int, QVariant>> FilaHistoria(const EstadoPrograma& e, int t, const QDateTime& ahora) {
  QVector<std::pair<int, QVariant>> fila{{0, db::textoFecha(ahora)}};
  for (int n = 0; n < e.NumSensores[t]; ++n) {
    const Lectura& v = e.Lecturas[t][n];
    // Column n + 1 because position 0 holds the date; rounded to tenths, so 12.34 becomes 12.3 and
    // 12.36 becomes 12.4.
    if (v.esNumero() && e.SensorHabilitado[t][n] == 1) fila.push_back({n + 1, std::round(v.valor * 10.0) / 10.0});
  }
  return fila;
}

bool EscribirFilaHistoria(const EstadoPrograma& e, Servicios& s, int t) {
  if (t < 0 || t >= e.TotalProcesos || !e.TieneProceso[t] || !s.escritor || s.terminando) return false;
  const QString archivo = archivoHistoria(s, e.Sectores[t]);
  auto fila = FilaHistoria(e, t, s.reloj->ahora());
  const auto ancho = s.columnasHistoria.constFind(archivo);
  // Drops cells at or past the file's recorded width: with a width of 5, positions 0..4 stay, so
  // the fifth probe onward is removed. A file with no recorded width keeps every cell.
  if (ancho != s.columnasHistoria.cend())
    fila.erase(std::remove_if(fila.begin(), fila.end(), [&](const auto& c) { return c.first >= *ancho; }), fila.end());
  s.escritor->agregar(archivo, e.Sectores[t], QStringLiteral("Historia"), std::move(fila));
  return true;
}

void EscribirFilaAlarma(Servicios& s, const QDateTime& ahora, const QString& descripcion, const QString& equipo,
                        const QString& operador) {
  // Also while the program ends: the writer stores it, or writes it to standard error whole.
  if (!s.escritor) return;
  s.escritor->agregar(archivoAlarmas(s), QStringLiteral("Alarmas"), QStringLiteral("Alarmas"),
                      {{0, db::textoFecha(ahora)},
                       {1, textoONulo(descripcion.left(255))},
                       {2, textoONulo(equipo.left(255))},
                       {3, textoONulo(operador.left(255))}});
}

}  // namespace mon
