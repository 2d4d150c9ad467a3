#pragma once
// Profile (INI) files with the semantics the installation's files were written for:
// section and key names match without regard to letter case, values are trimmed, the first of
// duplicate sections or keys wins, text is code page 1252, and a write changes one line in place,
// keeping every other line, comment and line ending, and saves atomically.
#include <QString>

namespace plat {

// Value of key `clave` in section `seccion` of `archivo`: trimmed, stripped of one pair of
// matching quotes (' or ") around the whole value, cut to 254 characters.
// A missing file, section or key, or an empty value, gives `predeterminado`.
QString LeerIni(const QString& archivo, const QString& seccion, const QString& clave,
                const QString& predeterminado = QString());

// Sets the key: replaces its value, or adds the key to its section, or adds the section and key,
// creating the file when needed. Returns false (and writes nothing) when the value holds a line
// break or the file cannot be written.
bool EscribirIni(const QString& archivo, const QString& seccion, const QString& clave, const QString& valor);

}  // namespace plat
