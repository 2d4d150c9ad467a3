/*
 * Maps fixed probe names to short headings by exact comparison, trying each of the sixteen
 * numbered sensor names in turn.
 */
#include "processes/abreviar.h"

namespace proc {

std::optional<QString> AbreviarSensor(const QString& nombre) {
  if (nombre == QStringLiteral("Termostato")) return QStringLiteral("T");
  if (nombre == QStringLiteral("Ambiente")) return QStringLiteral("A");
  for (int i = 1; i <= 16; ++i)
    if (nombre == QStringLiteral("Sensor %1").arg(i)) return QStringLiteral("S%1").arg(i);
  return std::nullopt;
}

}  // namespace proc
