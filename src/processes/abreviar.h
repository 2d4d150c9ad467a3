#pragma once
// Short column headings of probe names, shared by the process window, the query and the report.
#include <QString>
#include <optional>

namespace proc {

// "Termostato" → "T", "Ambiente" → "A", "Sensor 1".."Sensor 16" → "S1".."S16" (exact text, letter
// case and blanks included); nothing for any other name.
std::optional<QString> AbreviarSensor(const QString& nombre);

}  // namespace proc
