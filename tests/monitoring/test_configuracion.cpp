/*
 * Checks mon::LeerConfiguracion against configuration files written into a scratch installation:
 * the values it loads into mon::EstadoPrograma, the folders and databases it creates on a first
 * run, and the single warning it shows for each kind of broken key. Two helpers open a created
 * database with mon::kClaveBDPredeterminada and list its tables or one table's columns. A
 * table-driven test pairs each bad key and value with a fragment the warning must contain, and
 * checks that a failed read creates nothing. Other slots cover the limit on name length, the users
 * table, the wait for first readings and what happens when a history database is deleted after
 * start-up.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "platform/profile.h"
#include "support/instalacion.h"

using namespace prueba;

namespace {
// On a failed open the list holds one entry, the error message in angle brackets, so a failed
// QCOMPARE shows why the open failed.
QStringList columnasDe(const QString& archivo, const QString& tabla) {
  plat::db::Error e;
  auto base = plat::db::Database::abrir(archivo, mon::kClaveBDPredeterminada, &e);
  if (!base) return {"<" + e.mensaje + ">"};
  return base->columnas(tabla, &e);
}
// Sorted without regard to case, so comparisons do not depend on the order the database reports
// its tables.
QStringList tablasDe(const QString& archivo) {
  plat::db::Error e;
  auto base = plat::db::Database::abrir(archivo, mon::kClaveBDPredeterminada, &e);
  if (!base) return {"<" + e.mensaje + ">"};
  QStringList t = base->tablas(&e);
  t.sort(Qt::CaseInsensitive);
  return t;
}
}  // namespace

class TestConfiguracion : public QObject {
  Q_OBJECT
private slots:
  void primeraYSegundaEjecucion() {
    Instalacion inst;
    ConfigPrueba c;
    // Sectors of 3, 2 and 16 probes give 21 probes in all; Camara, whose third field is false,
    // gets no process folder, history file or process table.
    c.tuneles = {{"Tunel1", 3, true, 1}, {"Camara", 2, false, 0}, {"Tunel2", 16, true, 0}};
    c.cantidadDI = 2;
    c.claves["Sector1/DirSensor1"] = "4";
    // A leading plus sign is accepted and, like the quoted "7" below, reads as a plain number.
    c.claves["Sector1/DirSensor2"] = "+6";
    c.claves["Sector1/DirSensor3"] = "\"7\"";  // quotes around a value are not part of it
    c.claves["Sector1/ALUSensor1"] = "5.5";
    c.claves["Sector1/ALLSensor1"] = "-1.25";
    c.claves["Sector1/ALUSensor2"] = "100";  // both ends of the limits form's range
    c.claves["Sector1/ALLSensor2"] = "-50";
    // A missing HABSensor key (null value) and an empty one both leave the probe disabled, as
    // checked below.
    c.claves["Sector1/HABSensor2"] = QString();
    c.claves["Sector1/HABSensor3"] = "";
    // Sector2 without a unit ends up with a single space, while Sector1 keeps " °C".
    c.claves["Sector2/UnidadSensor"] = QString();
    inst.escribirConfiguracion(c);
    inst.crearUsuarios({{"admin", "x", "Administrador"}, {"ana", "y", "Ana Pérez"}});

    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QVERIFY(inst.prompter.mostrados.isEmpty());
    // TotalProcesos counts all three sectors, Camara included.
    QCOMPARE(e.TotalProcesos, 3);
    QCOMPARE(e.TotalSensores, 21);
    QCOMPARE(e.LecturasAI.size(), size_t(21));
    QCOMPARE(e.Sectores[2], QString("Tunel2"));
    QCOMPARE(e.RutaSensor[0][0], 4);
    QCOMPARE(e.RutaSensor[0][1], 6);
    QCOMPARE(e.RutaSensor[0][2], 7);
    QCOMPARE(e.LimiteAlto[0][0], 5.5);
    QCOMPARE(e.LimiteBajo[0][0], -1.25);
    QCOMPARE(e.LimiteAlto[0][1], 100.0);
    QCOMPARE(e.LimiteBajo[0][1], -50.0);
    QCOMPARE(e.SensorHabilitado[0][0], 1);
    QCOMPARE(e.SensorHabilitado[0][1], 0);
    QCOMPARE(e.SensorHabilitado[0][2], 0);
    QCOMPARE(e.UnidadSensor[0], QString::fromUtf8(" °C"));
    QCOMPARE(e.UnidadSensor[1], QString(" "));
    QCOMPARE(e.RutaDI[1], 102);
    QCOMPARE(e.EstadosDI.size(), size_t(3));
    // crearUsuarios stored two users, so slot 1 holds the second and slot 2 stays unloaded.
    QVERIFY(e.Usuarios[1].cargado);
    QCOMPARE(e.Usuarios[1].nombre, QString::fromUtf8("Ana Pérez"));
    QVERIFY(!e.Usuarios[2].cargado);
    e.IndiceUsuario = "0";  // the main window reads it at its load
    QCOMPARE(e.nombreOperador(), QString("Administrador"));

    // The first run made the folders and files, and recorded itself.
    QVERIFY(QDir(inst.carpeta() + "/Procesos/Tunel1").exists());
    QVERIFY(QDir(inst.carpeta() + "/Procesos/Tunel2").exists());
    QVERIFY(!QDir(inst.carpeta() + "/Procesos/Camara").exists());
    QVERIFY(!QFile::exists(inst.sistema("Camara.dat")));
    // The first run marks the file as initialised, which is what keeps the second run below from
    // creating anything again.
    QCOMPARE(plat::LeerIni(e.ArchivoConfiguracion, "configuracion", "INICIALIZADO"), QString("Verdadero"));
    // Procesos.dat holds one table per tunnel that has processes, plus Puchos and Tarjas.
    QCOMPARE(tablasDe(inst.sistema("Procesos.dat")), QStringList({"Puchos", "Tarjas", "Tunel1", "Tunel2"}));
    QCOMPARE(columnasDe(inst.sistema("Procesos.dat"), "Tunel1"),
             QStringList({"Proceso", "Fecha_Ini", "Hora_Ini", "Fecha_Fin", "Hora_Fin", "Condicion", "Producto", "Pallets",
                          "Puchos", "Operador", "Origen", "Destino", "Envase", "InversionDesde", "InversionHasta", "Activo",
                          "OperadorFin", "Observacion"}));
    QCOMPARE(columnasDe(inst.sistema("Procesos.dat"), "Puchos"),
             QStringList({"NroTarja", "SectorFrio", "Proceso", "Producto", "Embalaje", "Envase"}));
    // A history table has Fecha plus one column per probe, so Tunel1's 3 probes give P1 to P3 and
    // Tunel2's 16 give 17 columns.
    QCOMPARE(columnasDe(inst.sistema("Tunel1.dat"), "Historia"), QStringList({"Fecha", "P1", "P2", "P3"}));
    QCOMPARE(columnasDe(inst.sistema("Tunel2.dat"), "Historia").size(), 17);
    QCOMPARE(tablasDe(inst.sistema("Alarmas.dat")), QStringList({"Alarmas", "Eventos"}));
    QCOMPARE(columnasDe(inst.sistema("Alarmas.dat"), "Alarmas"),
             QStringList({"Activacion", "Descripcion", "Equipo", "Operador"}));

    // The second run repairs and creates nothing; a history file keeps its columns, and the
    // operator learns that the added probe's readings have nowhere to go.
    c.inicializado = true;
    // Tunel1 grows from 3 probes to 4, while its history file still has three probe columns.
    c.tuneles[0].sensores = 4;
    // Keys set for the first run are dropped, so only the layout and the initialised flag differ.
    c.claves.clear();
    inst.escribirConfiguracion(c);
    mon::EstadoPrograma e2;
    QVERIFY(mon::LeerConfiguracion(e2, inst.servicios));
    // Exactly one message, naming both the tunnel and the column P4 it lacks.
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QVERIFY2(inst.prompter.mostrados[0].texto.contains("Tunel1") && inst.prompter.mostrados[0].texto.contains("P4"),
             qPrintable(inst.prompter.mostrados[0].texto));
    QCOMPARE(columnasDe(inst.sistema("Tunel1.dat"), "Historia"), QStringList({"Fecha", "P1", "P2", "P3"}));
  }

  // With only a sector whose third field is false, Procesos.dat still gets Puchos and Tarjas, and
  // Alarmas.dat is still created.
  void sinTunelesConProcesos() {
    Instalacion inst;
    ConfigPrueba c;
    c.tuneles = {{"Camara", 2, false, 0}};
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(tablasDe(inst.sistema("Procesos.dat")), QStringList({"Puchos", "Tarjas"}));
    QVERIFY(QFile::exists(inst.sistema("Alarmas.dat")));
    QCOMPARE(QDir(inst.sistema()).entryList({"*.dat"}).size(), 3);  // Procesos, Alarmas, Usuarios
  }

  // Both ends of the wait for the first readings, and a fraction of a second within it.
  void tiempoMaximoEnRango() {
    // 1 and 120 are both accepted, so both ends are in range; 2.5 shows a fraction is kept as
    // read.
    for (const char* v : {"1", "120", "2.5"}) {
      Instalacion inst;
      ConfigPrueba c;
      c.claves["Comunicacion/TimeOutMax"] = v;
      inst.escribirConfiguracion(c);
      inst.crearUsuarios();
      mon::EstadoPrograma e;
      QVERIFY2(mon::LeerConfiguracion(e, inst.servicios), v);
      QCOMPARE(e.TiempoMaximoEspera, QString(v).toDouble());
    }
  }

  void archivoFaltante() {
    Instalacion inst;
    mon::EstadoPrograma e;
    // With no configuration written, reading fails with a single warning titled Advertencia and
    // style 16.
    QVERIFY(!mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(inst.prompter.mostrados[0].texto,
             QString::fromUtf8("Error en archivo de configuración de sistema. Consulte con su proveedor del Software."));
    QCOMPARE(inst.prompter.mostrados[0].titulo, QString("Advertencia"));
    QCOMPARE(inst.prompter.mostrados[0].estilo, 16);
  }

  // A first run creates Procesos.dat and marks the file initialised; writing the configuration
  // again clears that mark, and the next read refuses to create over the database that is already
  // there.
  void creacionConArchivoExistente() {
    Instalacion inst;
    ConfigPrueba c;
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    inst.escribirConfiguracion(c);  // "Inicializado" back to "Falso"
    mon::EstadoPrograma e2;
    QVERIFY(!mon::LeerConfiguracion(e2, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(inst.prompter.mostrados[0].texto,
             QString("Error en archivo de Procesos. Base de datos procesos existente, consulte con su proveedor del Software."));
  }

  void configuracionRota_data() {
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("fragmento");  // the message names the key or the rule
    QTest::newRow("falta Velocidad") << "Comunicacion/Velocidad" << QString() << "Velocidad";
    QTest::newRow("TimeOutMax texto") << "Comunicacion/TimeOutMax" << "pronto" << "TimeOutMax";
    // The wait for the first readings keeps the alarm scan off: a few seconds, two minutes at most.
    const QString tiempo = QString::fromUtf8("TimeOutMax de la sección [Comunicacion] debe estar entre 1 y 120 segundos");
    // Out of range on either side: zero, fractions below 1, negatives and values from just above
    // 120 up to 1e300.
    for (const char* v : {"0", "0.5", "-5", "120.5", "121", "100000", "2147483647", "4294968", "1e300"})
      QTest::newRow(qPrintable(QString("TimeOutMax %1").arg(v))) << "Comunicacion/TimeOutMax" << v << tiempo;
    QTest::newRow("TotalProcesos texto") << "Configuracion/TotalProcesos" << "abc" << "TotalProcesos";
    // Both 0 and 21 are rejected.
    QTest::newRow("TotalProcesos 0") << "Configuracion/TotalProcesos" << "0" << "TotalProcesos";
    QTest::newRow("TotalProcesos 21") << "Configuracion/TotalProcesos" << "21" << "TotalProcesos";
    QTest::newRow("Inicializado raro") << "Configuracion/Inicializado" << "Quizas" << "Inicializado";
    QTest::newRow("CantidadDI 0") << "AlarmasDI/CantidadDI" << "0" << "CantidadDI";
    QTest::newRow("CantidadDI mayor") << "AlarmasDI/CantidadDI" << "3" << "CantidadDI";
    QTest::newRow("DirDI falta") << "AlarmasDI/DirDI1" << QString() << "DirDI1";
    // NumeroSensores in Configuracion must equal the sectors' sum; 5 does not match the 2 + 1
    // layout used by every row.
    QTest::newRow("suma de sensores") << "Configuracion/NumeroSensores" << "5" << "suma";
    // 17 is rejected, while a 16-probe sector is accepted in primeraYSegundaEjecucion.
    QTest::newRow("17 sensores") << "Sector1/NumeroSensores" << "17" << "NumeroSensores";
    QTest::newRow("NumeroSensores 300") << "Sector1/NumeroSensores" << "300" << "NumeroSensores";
    QTest::newRow("4 estados") << "Sector1/NumeroEstados" << "4" << "NumeroEstados";
    QTest::newRow("Proceso falta") << "Sector2/Proceso" << QString() << "Proceso";
    QTest::newRow("HABSensor 300") << "Sector1/HABSensor1" << "300" << "HABSensor1";
    QTest::newRow("nombre vacio") << "Sector1/NombreSector" << QString() << "NombreSector";
    // Names that would reach outside the process folder, or are only dots, are refused before any
    // folder is made.
    QTest::newRow("nombre con ..") << "Sector1/NombreSector" << "../fuera" << "separador";
    QTest::newRow("nombre con barra") << "Sector1/NombreSector" << "a\\b" << "separador";
    QTest::newRow("nombre solo puntos") << "Sector1/NombreSector" << ".." << "..";
    QTest::newRow("nombre con comilla") << "Sector1/NombreSector" << "T\"1" << "comillas";
    // Names compare without regard to case: PUCHOS clashes with the Puchos table and TUNEL2 with
    // Tunel2.
    QTest::newRow("nombre reservado") << "Sector1/NombreSector" << "PUCHOS" << "reservado";
    QTest::newRow("nombres repetidos") << "Sector1/NombreSector" << "TUNEL2" << QString::fromUtf8("dos túneles");
    // Table names beginning with sqlite_ are reserved by SQLite, so a sector name with that prefix
    // is refused.
    QTest::newRow("nombre con prefijo del motor") << "Sector2/NombreSector" << "SQLite_Tunel" << "sqlite_";
    // Bytes, not characters: 2 bytes each in a file name.
    const long maximo = mon::maximoNombreArchivo(QDir::tempPath()) - mon::kReservaSufijosArchivo;
    QTest::newRow("nombre demasiado largo") << "Sector2/NombreSector" << QString(maximo / 2 + 1, QChar(0xF1))
                                            << "demasiado largo";

    // Whole numbers are written as such; "1.000" could be one or a thousand.
    const QString com = QString::fromUtf8(" de la sección [Comunicacion]");
    // Both 1.000 and 1,000 are refused, as is 1.5 for Adaptador and 1.0 for a sector's
    // NumeroSensores.
    QTest::newRow("Velocidad 1.000") << "Comunicacion/Velocidad" << "1.000" << "Velocidad" + com;
    QTest::newRow("Velocidad 1,000") << "Comunicacion/Velocidad" << "1,000" << "Velocidad" + com;
    QTest::newRow("Adaptador decimal") << "Comunicacion/Adaptador" << "1.5" << "Adaptador" + com;
    QTest::newRow("NumeroSensores del sector 2.0") << "Sector2/NumeroSensores" << "1.0"
                                                   << QString::fromUtf8("NumeroSensores de la sección [Sector2]");

    // Per-probe and per-module keys: the message names the key and its section.
    const auto sec = [](const char* clave, int t) {
      return QString::fromUtf8("%1 de la sección [Sector%2]").arg(clave).arg(t);
    };
    const QString di = QString::fromUtf8("DirDI1 de la sección [AlarmasDI]");
    const QString usuario = QString::fromUtf8("IndiceUsuario de la sección [Configuracion]");
    QTest::newRow("DirSensor falta") << "Sector2/DirSensor1" << QString() << sec("DirSensor1", 2);
    QTest::newRow("DirSensor texto") << "Sector2/DirSensor1" << "abc" << sec("DirSensor1", 2);
    // 0 and 248 are both rejected, as are a sign, a fraction, trailing letters and a value too
    // large for the field.
    QTest::newRow("DirSensor 0") << "Sector1/DirSensor2" << "0" << sec("DirSensor2", 1);
    QTest::newRow("DirSensor 248") << "Sector1/DirSensor2" << "248" << sec("DirSensor2", 1);
    QTest::newRow("DirSensor negativo") << "Sector1/DirSensor1" << "-3" << sec("DirSensor1", 1);
    QTest::newRow("DirSensor decimal") << "Sector1/DirSensor1" << "4.5" << sec("DirSensor1", 1);
    QTest::newRow("DirSensor con letras") << "Sector1/DirSensor1" << "7abc" << sec("DirSensor1", 1);
    QTest::newRow("DirSensor enorme") << "Sector1/DirSensor1" << "99999999999" << sec("DirSensor1", 1);
    QTest::newRow("DirDI 0") << "AlarmasDI/DirDI1" << "0" << di;
    QTest::newRow("DirDI 300") << "AlarmasDI/DirDI1" << "300" << di;
    QTest::newRow("ALUSensor falta") << "Sector2/ALUSensor1" << QString() << sec("ALUSensor1", 2);
    // Limits must be finite numbers: inf, nan and a value that overflows a double are all refused.
    QTest::newRow("ALUSensor inf") << "Sector2/ALUSensor1" << "inf" << sec("ALUSensor1", 2);
    QTest::newRow("ALUSensor nan") << "Sector2/ALUSensor1" << "nan" << sec("ALUSensor1", 2);
    QTest::newRow("ALUSensor desborde") << "Sector2/ALUSensor1" << "1e400" << sec("ALUSensor1", 2);
    QTest::newRow("ALUSensor con coma") << "Sector1/ALUSensor2" << "5,5" << sec("ALUSensor2", 1);
    // 100.5 and -50.1 fall just outside the range whose ends, 100 and -50,
    // primeraYSegundaEjecucion accepts.
    QTest::newRow("ALUSensor sobre 100") << "Sector1/ALUSensor2" << "100.5" << sec("ALUSensor2", 1);
    QTest::newRow("ALLSensor bajo -50") << "Sector1/ALLSensor1" << "-50.1" << sec("ALLSensor1", 1);
    QTest::newRow("ALLSensor texto") << "Sector1/ALLSensor1" << "frio" << sec("ALLSensor1", 1);
    QTest::newRow("ALLSensor con letras") << "Sector1/ALLSensor1" << "2abc" << sec("ALLSensor1", 1);
    QTest::newRow("HABSensor 2") << "Sector2/HABSensor1" << "2" << sec("HABSensor1", 2);
    QTest::newRow("HABSensor texto") << "Sector2/HABSensor1" << "si" << sec("HABSensor1", 2);
    QTest::newRow("ProcesoCorriendo texto") << "Sector2/ProcesoCorriendo" << "Si" << sec("ProcesoCorriendo", 2);
    QTest::newRow("TiempoMuestras 0") << "Sector1/TiempoMuestras" << "0" << sec("TiempoMuestras", 1);
    // 11 and -1 are both outside the users table, and a user name in place of a number is refused
    // too.
    QTest::newRow("IndiceUsuario 11") << "Configuracion/IndiceUsuario" << "11" << usuario;
    QTest::newRow("IndiceUsuario negativo") << "Configuracion/IndiceUsuario" << "-1" << usuario;
    QTest::newRow("IndiceUsuario texto") << "Configuracion/IndiceUsuario" << "admin" << usuario;
    QTest::newRow("IndiceUsuario falta") << "Configuracion/IndiceUsuario" << QString() << "IndiceUsuario";
    QTest::newRow("TiempoMuestras decimal") << "Sector1/TiempoMuestras" << "1.000" << sec("TiempoMuestras", 1);
  }
  // Each row changes one key of an otherwise valid two-tunnel configuration; reading must fail
  // with exactly one Advertencia, and since neither Procesos.dat nor a fuera folder may exist,
  // checking ends before anything is created.
  void configuracionRota() {
    QFETCH(QString, clave);
    QFETCH(QString, valor);
    QFETCH(QString, fragmento);
    Instalacion inst;
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 2, true, 0}, {"Tunel2", 1, true, 0}};
    c.claves[clave] = valor;
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(!mon::LeerConfiguracion(e, inst.servicios));
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(inst.prompter.mostrados[0].titulo, QString("Advertencia"));
    QVERIFY2(inst.prompter.mostrados[0].texto.contains(fragmento), qPrintable(inst.prompter.mostrados[0].texto));
    QVERIFY(!QFile::exists(inst.sistema("Procesos.dat")));
    // Procesos/../fuera resolves to this folder, so a name that escaped would have made it.
    QVERIFY(!QDir(inst.carpeta() + "/fuera").exists());
  }

  // The longest name taken still leaves room for every file made from it.
  void nombreMasLargo() {
    Instalacion inst;
    const long maximo = mon::maximoNombreArchivo(inst.sistema()) - mon::kReservaSufijosArchivo;
    // maximo / 2 two-byte characters plus an 'a' when maximo is odd make exactly maximo bytes,
    // e.g. 251 gives 125 characters of two bytes and one of one.
    const QString nombre = QString(maximo / 2, QChar(0xF1)) + QString(maximo % 2, 'a');
    QCOMPARE(QFile::encodeName(nombre).size(), maximo);
    ConfigPrueba c;
    c.claves["Sector1/NombreSector"] = nombre;
    inst.escribirConfiguracion(c);
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY2(mon::LeerConfiguracion(e, inst.servicios),
             qPrintable(inst.prompter.mostrados.value(0).texto));
    QCOMPARE(columnasDe(inst.sistema(nombre + ".dat"), "Historia"), QStringList({"Fecha", "P1", "P2"}));
    QVERIFY(QDir(inst.carpeta() + "/Procesos/" + nombre).exists());
    // A file named from the history database plus a long suffix can still be created, so the
    // reserve leaves room for such names.
    QFile copia(inst.sistema(nombre + ".dat.20260314-102030.bak-journal"));
    QVERIFY2(copia.open(QIODevice::WriteOnly), qPrintable(copia.errorString()));
  }

  void usuarios() {
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));  // no users database: the watch starts with nobody
    QVERIFY(inst.prompter.mostrados[0].texto.contains("Usuarios.dat"));
    QVERIFY(inst.prompter.mostrados[0].texto.contains("sin ningún usuario conectado"));

    Instalacion inst2;
    inst2.escribirConfiguracion(ConfigPrueba{});
    QVector<std::tuple<QString, QString, QString>> doce;
    // Twelve users, one more than the table's eleven slots, make reading fail with a message that
    // names 11.
    for (int i = 0; i < 12; ++i) doce.push_back({QString("u%1").arg(i), "x", QString("Usuario %1").arg(i)});
    inst2.crearUsuarios(doce);
    mon::EstadoPrograma e2;
    QVERIFY(!mon::LeerConfiguracion(e2, inst2.servicios));
    QVERIFY(inst2.prompter.mostrados[0].texto.contains("11"));

    // A stored user number outside the table selects nobody.
    mon::EstadoPrograma e3;
    e3.Usuarios[0] = {true, 0, "a", "Ana"};
    // Empty, text, negative, out-of-table and overflowing numbers select nobody, and so does "1",
    // whose slot is not loaded.
    for (const char* n : {"", "x", "-1", "11", "1", "99999999999"}) {
      e3.IndiceUsuario = n;
      QCOMPARE(e3.nombreOperador(), QString());
    }
    e3.IndiceUsuario = "0";
    QCOMPARE(e3.nombreOperador(), QString("Ana"));
  }

  // Deleting a history database after start-up must stop the program, not recreate the file.
  void politicaArchivoEliminado() {
    Instalacion inst;
    inst.escribirConfiguracion(ConfigPrueba{});
    inst.crearUsuarios();
    mon::EstadoPrograma e;
    QVERIFY(mon::LeerConfiguracion(e, inst.servicios));
    int detenidos = 0, salidas = 0;
    // The hooks count calls so the test can check that timers are stopped and that the exit runs
    // only once.
    inst.servicios.detenerTemporizadores = [&] { ++detenidos; };
    inst.servicios.salir = [&] { ++salidas; };
    QVERIFY(QFile::remove(inst.sistema("Tunel1.dat")));
    // A second attempt checks that a repeated failure shows the message and calls salir no more
    // than once.
    for (int i = 0; i < 2; ++i) {
      mon::OperacionBD op(inst.servicios, mon::archivoHistoria(inst.servicios, "Tunel1"), "Tunel1");
      // Opening the deleted file fails, and adding a row through the failed operation fails as
      // well.
      QVERIFY(!op.ok());
      QVERIFY(!op.agregar("Historia", {{0, "x"}}));
    }
    QCOMPARE(inst.prompter.mostrados.size(), 1);
    QCOMPARE(inst.prompter.mostrados[0].texto,
             QString("La base de datos Tunel1 fue eliminada, consulte con su proveedor de software"));
    QCOMPARE(inst.prompter.mostrados[0].titulo, QString("Error de sistema"));
    QVERIFY(inst.servicios.terminando);
    QVERIFY(detenidos >= 1);
    QCOMPARE(salidas, 1);
    QVERIFY(!QFile::exists(inst.sistema("Tunel1.dat")));  // never recreated by an open
  }
};

QTEST_MAIN(TestConfiguracion)
#include "test_configuracion.moc"
