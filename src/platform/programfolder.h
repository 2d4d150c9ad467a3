#pragma once
// The program folder and case-insensitive lookup of names under it.
#include <QString>

namespace plat {

// The folder named by ZEVURIVOV_HOME, else the executable's folder; no trailing separator.
QString carpetaPrograma();

// Joins a relative path ("Sistema/Configuracion.ini") to base, matching each component
// without regard to letter case when the exact name does not exist. Components that do not
// exist keep the spelling given, so the result can be used to create them.
QString resolverRuta(const QString& base, const QString& relativa);

}  // namespace plat
