#include "monitoring/avisosalmacenamiento.h"

#include <QDir>

namespace mon {

namespace {

bool sonAlarmas(const QString& nombre) { return nombre == QStringLiteral("Alarmas"); }

}  // namespace

QString filasQueEsperan(const QString& nombre, int pendientes) {
  const bool una = pendientes == 1;
  if (sonAlarmas(nombre))
    return una ? QStringLiteral("1 alarma espera") : QStringLiteral("%1 alarmas esperan").arg(pendientes);
  return una ? QStringLiteral("1 muestra espera") : QStringLiteral("%1 muestras esperan").arg(pendientes);
}

QVector<plat::ParteRotulo> lineaFallaEscritura(const QString& nombre, const QString& motivo, int pendientes) {
  const QString cuenta = QStringLiteral(" (%1)").arg(filasQueEsperan(nombre, pendientes));
  if (sonAlarmas(nombre))
    return {{QStringLiteral("No se guardan las alarmas: ")}, {motivo, Qt::ElideRight}, {cuenta}};
  return {{QStringLiteral("No se guarda la historia del túnel ")},
          {nombre, Qt::ElideMiddle},
          {QStringLiteral(": ")},
          {motivo, Qt::ElideRight},
          {cuenta}};
}

QString cajaFallaEscritura(const QString& nombre, const QString& archivo, const QString& motivo, int pendientes) {
  const QString que = sonAlarmas(nombre) ? QStringLiteral("No se pueden guardar las alarmas")
                                         : QStringLiteral("No se puede guardar la historia del túnel ") + nombre;
  const QString guardara = pendientes == 1 ? QStringLiteral("se guardará") : QStringLiteral("se guardarán");
  return QStringLiteral("%1 en el archivo %2: %3.\n\n%4 y %5 en orden cuando el archivo vuelva a estar disponible. "
                        "Mientras tanto, no cierre el sistema; si la falla continúa, consulte con su proveedor de software.")
      .arg(que, QDir::toNativeSeparators(archivo), motivo, filasQueEsperan(nombre, pendientes), guardara);
}

}  // namespace mon
