/*
 * Builds the Spanish texts shown while a history file or the alarm log cannot store its rows. The
 * name "Alarmas" selects the alarm-log wording; any other name is treated as a tunnel's history.
 * filasQueEsperan produces the waiting-count phrase used by both the status-bar line and the
 * failure box. The line is returned as parts with their own elision modes, while the boxes are
 * plain strings.
 */
#include "monitoring/avisosalmacenamiento.h"

#include <QDir>

namespace mon {

namespace {

// The comparison is exact and case-sensitive.
bool sonAlarmas(const QString& nombre) { return nombre == QStringLiteral("Alarmas"); }

}  // namespace

QString filasQueEsperan(const QString& nombre, int pendientes) {
  // Only exactly 1 is singular: 0 gives "0 muestras esperan".
  const bool una = pendientes == 1;
  if (sonAlarmas(nombre))
    return una ? QStringLiteral("1 alarma espera") : QStringLiteral("%1 alarmas esperan").arg(pendientes);
  return una ? QStringLiteral("1 muestra espera") : QStringLiteral("%1 muestras esperan").arg(pendientes);
}

QVector<plat::ParteRotulo> lineaFallaEscritura(const QString& nombre, const QString& motivo, int pendientes,
                                               int descartadas) {
  QString cuenta = filasQueEsperan(nombre, pendientes);
  // A tunnel with 3 rows waiting and 1 dropped gives " (3 muestras esperan; 1 descartada)"; with
  // none dropped the count stays out.
  if (descartadas > 0)
    cuenta += descartadas == 1 ? QStringLiteral("; 1 descartada") : QStringLiteral("; %1 descartadas").arg(descartadas);
  cuenta = QStringLiteral(" (%1)").arg(cuenta);
  if (sonAlarmas(nombre))
    return {{QStringLiteral("No se guardan las alarmas: ")}, {motivo, Qt::ElideRight}, {cuenta}};
  // The tunnel's name elides in the middle and the reason at its right end; the fixed texts and
  // the counts carry no mode.
  return {{QStringLiteral("No se guarda la historia del túnel ")},
          {nombre, Qt::ElideMiddle},
          {QStringLiteral(": ")},
          {motivo, Qt::ElideRight},
          {cuenta}};
}

QString cajaFallaEscritura(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes) {
  const QString que = sonAlarmas(nombre) ? QStringLiteral("No se pueden guardar las alarmas")
                                         : QStringLiteral("No se puede guardar la historia del túnel ") + nombre;
  // The verb agrees with the waiting count, like the phrase it follows.
  const QString guardara = pendientes == 1 ? QStringLiteral("se guardará") : QStringLiteral("se guardarán");
  return QStringLiteral("%1 en el archivo %2: %3.\n\n%4 y %5 en orden cuando el archivo vuelva a estar disponible. "
                        "Mientras tanto, no cierre el sistema; si la falla continúa, consulte con su proveedor de software.")
      .arg(que, QDir::toNativeSeparators(archivo), motivo, filasQueEsperan(nombre, pendientes), guardara);
}

QString cajaDescarte(const QString& nombre, const QString& archivo, int descartadas) {
  const QString de = sonAlarmas(nombre) ? QStringLiteral("las alarmas") : QStringLiteral("la historia del túnel ") + nombre;
  // The two strings fill %1 and %2 in one call; the separate call then puts the number into %3.
  return QStringLiteral("El archivo %1 no acepta datos desde hace tanto tiempo que se alcanzó el límite de filas en "
                        "espera: se empiezan a descartar las más antiguas de %2 (%3 hasta ahora). Sus valores quedan "
                        "en el registro de errores del sistema. Corrija el archivo y consulte con su proveedor de "
                        "software.")
      .arg(QDir::toNativeSeparators(archivo), de)
      .arg(descartadas);
}

}  // namespace mon
