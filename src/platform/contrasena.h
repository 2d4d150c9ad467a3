#pragma once
// Passwords are kept only as salted hashes from a standard password-hashing function.
#include <QString>

namespace plat {

// The password as it is hashed and checked: without blanks (spaces, tabs, line ends) around it,
// so what the users tool stores and what the login form compares always agree.
QString contrasenaNormalizada(const QString& contrasena);

// A self-describing hash string (algorithm, parameters, salt, digest) of the normalized
// password; empty on failure.
QString hashContrasena(const QString& contrasena);

// Whether a stored hash is one this program would check: the algorithm hashContrasena writes,
// with a cost no higher than it writes. Any other hash is never computed, so a damaged or
// tampered cost cannot hold the program for minutes.
bool hashAdmisible(const QString& hash);

// True when the normalized password matches the stored hash. A blank, malformed or
// inadmissible hash never matches.
bool verificarContrasena(const QString& hash, const QString& contrasena);

}  // namespace plat
