#pragma once
// Passwords are kept only as salted hashes from a standard password-hashing function.
#include <QString>

namespace plat {

// A self-describing hash string (algorithm, parameters, salt, digest); empty on failure.
QString hashContrasena(const QString& contrasena);
// True when the password matches the stored hash. A blank or malformed hash never matches.
bool verificarContrasena(const QString& hash, const QString& contrasena);

}  // namespace plat
