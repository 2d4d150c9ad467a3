// zevurivov-usuarios: creates the users database and adds users to it.
//   zevurivov-usuarios FILE add NUMBER LOGIN DISPLAY-NAME   (password read from standard input,
//                                                            blanks around it dropped)
//   zevurivov-usuarios FILE list
// The database password is the installation's (Seguridad.ini beside FILE, else the shipped one).
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

#include "monitoring/basesdatos.h"
#include "monitoring/estado.h"
#include "platform/contrasena.h"
#include "platform/conversions.h"
#include "platform/textovisible.h"

namespace db = plat::db;

namespace {

int uso() {
  std::fprintf(stderr,
               "uso: zevurivov-usuarios ARCHIVO add NUMERO LOGIN NOMBRE   (la contraseña se lee de la entrada estándar)\n"
               "     zevurivov-usuarios ARCHIVO list\n");
  return 2;
}

int fallar(const QString& texto) {
  std::fprintf(stderr, "zevurivov-usuarios: %s\n", qUtf8Printable(texto));
  return 1;
}

// What is wrong with a login or a name before the table refuses it; empty when nothing is.
QString faltaEn(const QString& campo, const QString& valor, const QString& columna) {
  if (plat::tieneCaracteresOcultos(valor))
    return QString("el %1 no puede tener tabuladores ni otros caracteres de control o de formato").arg(campo);
  for (const db::Campo& c : mon::tablaUsuarios().campos)
    if (c.nombre == columna && c.tamano > 0 && valor.size() > c.tamano)
      return QString("el %1 tiene %2 caracteres; el máximo es %3").arg(campo).arg(valor.size()).arg(c.tamano);
  return {};
}

// The program makes a 0-byte users file anew on its next start; the tool treats it as missing.
bool vacio(const QString& archivo) {
  const QFileInfo fi(archivo);
  return fi.exists() && fi.isFile() && fi.size() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return uso();
  const QString archivo = args[1];
  const QString orden = args[2];
  const QString clave = mon::leerClaveBD(QFileInfo(archivo).absolutePath());

  if (orden == "list" && args.size() == 3) {
    if (vacio(archivo)) {
      std::fprintf(stderr, "zevurivov-usuarios: %s está vacío (0 bytes): no tiene usuarios\n", qUtf8Printable(archivo));
      return 0;
    }
    db::Error e;
    auto base = db::Database::abrir(archivo, clave, &e);
    if (!base) return fallar(e.mensaje);
    auto rs = base->consultar("SELECT \"Numero\", \"Login\", \"Nombre\" FROM \"Tabla1\" ORDER BY rowid", {}, &e);
    if (!rs) return fallar(e.mensaje);
    for (rs->primero(); !rs->eof(); rs->siguiente())
      std::printf("%s\t%s\t%s\n", qUtf8Printable(rs->valor(0).toString()), qUtf8Printable(rs->valor(1).toString()),
                  qUtf8Printable(rs->valor(2).toString()));
    return 0;
  }
  if (orden != "add" || args.size() != 6) return uso();

  const auto numero = plat::conv::entero(args[3]);
  const QString login = args[4].trimmed();
  const QString nombre = args[5].trimmed();
  if (login.isEmpty()) return fallar("el login no puede estar vacío");
  for (const QString& falta : {faltaEn("login", login, "Login"), faltaEn("nombre", nombre, "Nombre")})
    if (!falta.isEmpty()) return fallar(falta);

  std::string linea;
  std::getline(std::cin, linea);
  if (!linea.empty() && linea.back() == '\r') linea.pop_back();
  // Blanks around the password are dropped, as the login form drops them from what is typed.
  const QString contrasena = plat::contrasenaNormalizada(QString::fromStdString(linea));
  if (contrasena.isEmpty()) return fallar("la contraseña no puede estar vacía");
  if (contrasena != QString::fromStdString(linea))
    std::fprintf(stderr, "zevurivov-usuarios: se quitaron los blancos al principio y al final de la contraseña\n");

  db::Error e;
  if (vacio(archivo)) {
    if (!QFile::remove(archivo)) return fallar("no se pudo reemplazar " + archivo + ", que está vacío (0 bytes)");
    std::fprintf(stderr, "zevurivov-usuarios: %s estaba vacío (0 bytes): se crea de nuevo\n", qUtf8Printable(archivo));
  }
  if (!QFileInfo::exists(archivo) && !db::Database::crear(archivo, clave, {mon::tablaUsuarios()}, &e))
    return fallar("no se pudo crear " + archivo + ": " + e.mensaje);
  auto base = db::Database::abrir(archivo, clave, &e);
  if (!base) return fallar(e.mensaje);
  auto rs = base->consultar("SELECT \"Login\" FROM \"Tabla1\" ORDER BY rowid", {}, &e);
  if (!rs) return fallar(e.mensaje);
  // A user's number is its row's position, which the program relies on.
  if (!numero || *numero != rs->cantidad())
    return fallar(QString("el número del nuevo usuario debe ser %1 (su posición en la tabla)").arg(rs->cantidad()));
  if (*numero >= mon::kMaxUsuarios) return fallar(QString("el sistema admite como máximo %1 usuarios").arg(mon::kMaxUsuarios));
  for (rs->primero(); !rs->eof(); rs->siguiente())
    if (rs->valor(0).toString().compare(login, Qt::CaseInsensitive) == 0) return fallar("el login ya existe: " + login);

  const QString hash = plat::hashContrasena(contrasena);
  if (hash.isEmpty()) return fallar("no se pudo calcular el hash de la contraseña");
  if (!base->agregar("Tabla1", {{0, *numero}, {1, login}, {2, hash}, {3, nombre}}, &e)) return fallar(e.mensaje);
  return 0;
}
