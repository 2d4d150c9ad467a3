#pragma once
// Conversions of configuration values, as the installation's files are written.
#include <QString>
#include <optional>

namespace plat::conv {

// Whole text as a number (either decimal separator), rounded half to even; -32768..32767.
std::optional<int> entero(const QString& texto);
// Same, 0..255.
std::optional<int> byte(const QString& texto);
// Whole text as a double (either decimal separator).
std::optional<double> real(const QString& texto);
// "Verdadero" / "Falso" (any letter case) or a number (true unless 0).
std::optional<bool> booleano(const QString& texto);
// Leading decimal number with "." as the decimal point; 0 when there is none. Never fails.
double numeroInicial(const QString& texto);

// "##0.0" with the Spanish decimal comma ("-0,5", "25,3"), for display.
QString formatoLectura(double valor);
// "##0.0" with a decimal point, for storage in text form (configuration file).
QString formatoLecturaPunto(double valor);

}  // namespace plat::conv
