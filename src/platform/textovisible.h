#pragma once
// Text an operator types is stored and shown as typed: characters that do not show (control
// characters, direction marks and other formatting) would make two different texts look alike.
#include <QString>
#include <QValidator>

namespace plat {

// True when the text holds a control or formatting character (bell, escape, tab, direction marks...).
bool tieneCaracteresOcultos(const QString& texto);

// For text boxes: refuses such characters as a numeric box refuses letters; any other text is
// accepted.
class ValidadorTextoVisible : public QValidator {
public:
  using QValidator::QValidator;
  State validate(QString& texto, int& posicion) const override;
};

}  // namespace plat
