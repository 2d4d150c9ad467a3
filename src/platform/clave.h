#pragma once
// The file key: derived once per process from the installation's password (Argon2id, fixed
// numbers, so the same password gives the same key forever), and the cipher settings every
// connection and the standard shell are given with it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>

namespace plat::db {

// The raw key in SQLCipher's "x'<hex>'" form; empty when it could not be derived.
QByteArray claveCruda(const QString& clave);
// The raw key the engine is given for a password; empty for an empty password (a plain file).
QByteArray claveMotor(const QString& clave);
// The cipher settings sent after the key on every connection, one statement each.
std::span<const char* const> ajustesCifrado();

// The statements that open a file of this password in the standard `sqlcipher` shell: the
// derived raw key and the cipher settings, one per line. Empty for an empty password (plain
// files); empty too when the key could not be derived.
QStringList sentenciasClave(const QString& clave);

// Derives and keeps the file key of a password (tens of milliseconds, once per process and
// password), so that it can be done at start-up instead of on the first open. Opening does it
// anyway when needed. False when the key could not be derived (out of memory).
bool prepararClave(const QString& clave);

}  // namespace plat::db
