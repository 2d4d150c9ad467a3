#pragma once
// The mark a normal exit leaves after the last write: the database files of "Sistema" this run
// proved sound, still as it left them. The next start only quick-checks those.
#include <QSet>
#include <QString>

#include "monitoring/servicios.h"

namespace mon {

// Taking it removes it and returns the files still as they stood; none when the last run did not
// end normally, or the mark cannot be removed.
QSet<QString> TomarCierreNormal(const Servicios& s);
// Vouches for the files proven sound in this run, changed since by nothing but this program, and
// found damaged by no part of it.
void MarcarCierreNormal(const Servicios& s);

// A file the start-up check proved sound, or made, as it stands now.
void AnotarProbado(const QString& ruta);
// Files some part of the program found damaged while it ran: the next start checks them whole.
void AnotarDanado(const QString& ruta);

// How a file stands (empty when it is not a file); the program's own use of a file goes between
// two of these, so that its own writes keep the file proven and anyone else's do not.
QString huellaArchivo(const QString& ruta);
void AnotarCambioPropio(const QString& ruta, const QString& antes, const QString& despues);

}  // namespace mon
