#include "monitoring/configuracion.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include <climits>

#include "monitoring/basesdatos.h"
#include "monitoring/limites.h"
#include "platform/conversions.h"
#include "platform/profile.h"

namespace mon {

namespace conv = plat::conv;

namespace {

const QString kAdvertencia = QStringLiteral("Advertencia");

// Reads keys of the configuration file; the first key that is missing or malformed, or the
// first rule broken, is kept as the reason the program cannot start.
class Lector {
public:
  explicit Lector(const QString& archivo) : archivo_(archivo) {}

  QString texto(const QString& seccion, const QString& clave) { return plat::LeerIni(archivo_, seccion, clave); }

  int entero(const QString& seccion, const QString& clave) { return enteroEntre(seccion, clave, -32768, 32767); }
  int byte(const QString& seccion, const QString& clave) { return enteroEntre(seccion, clave, 0, 255); }
  double real(const QString& seccion, const QString& clave) { return convertir(seccion, clave, conv::real); }

  // A whole number written as one: digits and an optional sign. A separator is refused rather
  // than guessed at: "1.000" may mean one (decimal point) or a thousand (Spanish grouping).
  int enteroEntre(const QString& seccion, const QString& clave, int minimo, int maximo) {
    const QString valor = texto(seccion, clave);
    if (valor.isEmpty()) return faltante(seccion, clave);
    if (!escritoComoEntero(valor)) {
      regla(false, QStringLiteral("la clave %1 de la sección [%2] debe ser un número entero, sin decimales ni "
                                  "separador de miles: «%3».")
                       .arg(clave, seccion, valor));
      return 0;
    }
    const std::optional<int> v = conv::entero(valor);
    if (!v || *v < minimo || *v > maximo) {
      regla(false, QStringLiteral("la clave %1 de la sección [%2] debe estar entre %3 y %4: «%5».")
                       .arg(clave, seccion)
                       .arg(minimo)
                       .arg(maximo)
                       .arg(valor));
      return 0;
    }
    return *v;
  }

  // A Modbus station (unit id) of a module on a serial line or behind a gateway.
  int estacion(const QString& seccion, const QString& clave) { return enteroEntre(seccion, clave, 1, 247); }

  // An alarm limit: the whole text a number in the range the limits form accepts, read the same
  // way by this check and by the program (leading number, "." as the decimal point), so "5,5"
  // (read as 5) and "inf" (read as 0) are refused instead of becoming a wrong limit.
  double limite(const QString& seccion, const QString& clave) {
    const QString valor = texto(seccion, clave);
    if (valor.isEmpty()) return faltante(seccion, clave);
    const std::optional<double> v = conv::real(valor);
    if (!v || *v != conv::numeroInicial(valor)) {
      regla(false, QStringLiteral("la clave %1 de la sección [%2] debe ser un número de grados, con punto decimal: «%3».")
                       .arg(clave, seccion, valor));
      return 0;
    }
    if (*v < kLimiteMinimo || *v > kLimiteMaximo) {
      regla(false, QStringLiteral("la clave %1 de la sección [%2] debe estar entre %3 y %4 grados: «%5».")
                       .arg(clave, seccion)
                       .arg(kLimiteMinimo)
                       .arg(kLimiteMaximo)
                       .arg(valor));
      return 0;
    }
    return *v;
  }
  bool booleano(const QString& seccion, const QString& clave) { return convertir(seccion, clave, conv::booleano); }

  void regla(bool cumple, const QString& motivo) {
    if (!cumple && error_.isEmpty()) error_ = motivo;
  }
  bool fallo() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }

private:
  static bool escritoComoEntero(const QString& valor) {
    qsizetype i = (valor.startsWith(QLatin1Char('+')) || valor.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (i == valor.size()) return false;
    for (; i < valor.size(); ++i)
      if (valor[i] < u'0' || valor[i] > u'9') return false;
    return true;
  }

  int faltante(const QString& seccion, const QString& clave) {
    regla(false, QStringLiteral("falta la clave %1 de la sección [%2].").arg(clave, seccion));
    return 0;
  }

  template <typename F>
  auto convertir(const QString& seccion, const QString& clave, F f) -> typename decltype(f(QString()))::value_type {
    const QString valor = texto(seccion, clave);
    const auto r = f(valor);
    if (r) return *r;
    if (valor.isEmpty()) return faltante(seccion, clave);
    regla(false, QStringLiteral("la clave %1 de la sección [%2] tiene un valor no válido: «%3».").arg(clave, seccion, valor));
    return {};
  }

  QString archivo_;
  QString error_;
};

bool terminarCon(Servicios& s, const QString& motivo) {
  s.prompter->mensaje(QStringLiteral("Error en archivo de configuración de sistema: ") + motivo +
                          QStringLiteral(" Consulte con su proveedor del Software."),
                      plat::Critico, kAdvertencia);
  return false;
}

// Loads at most 11 user rows (number, login, display name); the password column stays in the file.
bool cargarUsuarios(EstadoPrograma& e, Servicios& s) {
  const QString archivo = archivoUsuarios(s);
  // The watch does not depend on who is logged in: without the list it starts with nobody.
  const QString sinUsuarios = QStringLiteral("El sistema inicia sin ningún usuario conectado; cuando se corrija, ingrese "
                                             "con su usuario desde «Usuarios». Consulte con su proveedor del Software.");
  if (!QFileInfo::exists(archivo)) {
    s.prompter->mensaje(QStringLiteral("No se encontró la base de datos de usuarios (Usuarios.dat). ") + sinUsuarios,
                        plat::Critico, kAdvertencia);
    return true;
  }
  db::Error err;
  auto base = db::Database::abrir(archivo, s.claveBD, &err);
  std::optional<db::Recordset> rs;
  if (base) rs = base->consultar(QStringLiteral("SELECT \"Numero\", \"Login\", \"Nombre\" FROM \"Tabla1\" ORDER BY rowid"), {}, &err);
  if (!rs) {
    if (db::esDano(err.codigo)) AnotarDanado(archivo);
    s.prompter->mensaje(QStringLiteral("No se pudo leer la base de datos de usuarios (Usuarios.dat): %1. ").arg(err.mensaje) +
                            sinUsuarios,
                        plat::Critico, kAdvertencia);
    return true;
  }
  if (rs->cantidad() > kMaxUsuarios) {
    s.prompter->mensaje(QStringLiteral("La base de datos de usuarios tiene %1 usuarios; el sistema admite como máximo %2. Consulte con su proveedor del Software.")
                            .arg(rs->cantidad())
                            .arg(kMaxUsuarios),
                        plat::Critico, kAdvertencia);
    return false;
  }
  int r = 0;
  for (rs->primero(); !rs->eof(); rs->siguiente(), ++r) {
    Usuario& u = e.Usuarios[static_cast<size_t>(r)];
    u.cargado = true;
    u.numero = rs->valor(0).toLongLong();
    u.login = rs->valor(1).toString();
    u.nombre = rs->valor(2).toString();
  }
  return true;
}

}  // namespace

long maximoNombreArchivo(const QString& carpeta) {
  const long n = ::pathconf(QFile::encodeName(carpeta).constData(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

QString problemaNombreTunel(const QString& nombre, long maximoBytes) {
  if (nombre.isEmpty()) return QStringLiteral("no tiene nombre");
  // The longest file made from the name is a set-aside copy of its history file
  // ("<name>.dat.<date-time>.bak" and the like): room is left for such endings.
  const long maximo = maximoBytes - kReservaSufijosArchivo;
  const qsizetype bytes = QFile::encodeName(nombre).size();
  if (bytes > maximo)
    return QStringLiteral("es demasiado largo para un nombre de archivo (%1 bytes; como máximo %2)").arg(bytes).arg(maximo);
  if (nombre.startsWith(QStringLiteral("sqlite_"), Qt::CaseInsensitive))
    return QStringLiteral("empieza con «sqlite_», que el motor de base de datos reserva para sí");
  if (nombre.contains(QLatin1Char('/')) || nombre.contains(QLatin1Char('\\')))
    return QStringLiteral("contiene un separador de carpetas");
  if (nombre.contains(QLatin1Char('"')) || nombre.contains(QLatin1Char('\'')) || nombre.contains(QLatin1Char('`')))
    return QStringLiteral("contiene comillas");
  for (const QChar c : nombre)
    if (c.category() == QChar::Other_Control) return QStringLiteral("contiene caracteres de control");
  if (nombre.count(QLatin1Char('.')) == nombre.size() || nombre.contains(QStringLiteral("..")))
    return QStringLiteral("contiene \"..\" o solo puntos");
  static const QStringList reservados = {"Procesos", "Alarmas", "Usuarios", "Tarjas", "Puchos"};
  for (const QString& r : reservados)
    if (nombre.compare(r, Qt::CaseInsensitive) == 0) return QStringLiteral("es un nombre reservado del sistema");
  return QString();
}

bool LeerConfiguracion(EstadoPrograma& e, Servicios& s) {
  // 1-2. The file must exist.
  e.ArchivoConfiguracion = s.ruta(QStringLiteral("Sistema/Configuracion.ini"));
  if (!QFileInfo(e.ArchivoConfiguracion).isFile()) {
    s.prompter->mensaje(QStringLiteral("Error en archivo de configuración de sistema. Consulte con su proveedor del Software."),
                        plat::Critico, kAdvertencia);
    return false;
  }
  Lector ini(e.ArchivoConfiguracion);
  const QString com = QStringLiteral("Comunicacion"), cfg = QStringLiteral("Configuracion"), adi = QStringLiteral("AlarmasDI");

  // 3. Communication.
  e.AdaptadorModbus = ini.entero(com, "Adaptador");
  e.IntervaloLectura = ini.entero(com, "Velocidad");
  e.DireccionAI = ini.entero(com, "DireccionTemp");
  e.DireccionEstados = ini.entero(com, "DireccionDigital");
  ini.entero(com, "DireccionOtro");
  e.TiempoMaximoEspera = ini.real(com, "TimeOutMax");
  // 4. General counts.
  e.TotalSensores = ini.entero(cfg, "NumeroSensores");
  e.TotalEstados = ini.entero(cfg, "NumeroEstados");
  e.TotalOtros = ini.entero(cfg, "NumeroOtros");
  bool inicializado = ini.booleano(cfg, "Inicializado");
  e.TotalProcesos = ini.entero(cfg, "TotalProcesos");
  // The logged-in user's row: taken when the main window loads, and without it nobody could
  // start or finish a process until someone logs in again.
  ini.enteroEntre(cfg, "IndiceUsuario", 0, kMaxUsuarios - 1);
  if (ini.fallo()) return terminarCon(s, ini.error());
  ini.regla(e.IntervaloLectura >= 1, QStringLiteral("Velocidad de [Comunicacion] debe ser al menos 1 milisegundo."));
  // No wait for the first readings may keep the alarm scan off for longer than this.
  ini.regla(e.TiempoMaximoEspera >= kTimeOutMaxMinimo && e.TiempoMaximoEspera <= kTimeOutMaxMaximo,
            QStringLiteral("la clave TimeOutMax de la sección [Comunicacion] debe estar entre %1 y %2 segundos: «%3».")
                .arg(kTimeOutMaxMinimo)
                .arg(kTimeOutMaxMaximo)
                .arg(ini.texto(com, "TimeOutMax")));
  ini.regla(e.DireccionAI >= 1 && e.DireccionEstados >= 1,
            QStringLiteral("DireccionTemp y DireccionDigital de [Comunicacion] deben ser al menos 1."));

  // 6. Digital modules (users are loaded once the counts are known to be sane).
  e.TotalDI = ini.entero(adi, "CantidadDI");
  if (ini.fallo()) return terminarCon(s, ini.error());
  ini.regla(e.TotalProcesos >= 1 && e.TotalProcesos <= kMaxTuneles,
            QStringLiteral("TotalProcesos de [Configuracion] debe estar entre 1 y %1.").arg(kMaxTuneles));
  ini.regla(e.TotalSensores >= 1, QStringLiteral("NumeroSensores de [Configuracion] debe ser al menos 1."));
  ini.regla(e.TotalOtros >= 1, QStringLiteral("NumeroOtros de [Configuracion] debe ser al menos 1."));
  ini.regla(e.TotalDI >= 1 && e.TotalDI <= e.TotalProcesos,
            QStringLiteral("CantidadDI de [AlarmasDI] debe estar entre 1 y TotalProcesos."));
  if (ini.fallo()) return terminarCon(s, ini.error());

  // 7. Size every table.
  e.dimensionar(e.TotalProcesos, e.TotalSensores, e.TotalDI);

  // 8. Digital modules' stations.
  for (int m = 1; m <= e.TotalDI; ++m) e.RutaDI[m - 1] = ini.estacion(adi, QStringLiteral("DirDI%1").arg(m));

  // 9. Tunnels.
  int sumaSensores = 0;
  QSet<QString> nombres;
  const long maximoNombre = maximoNombreArchivo(QFileInfo(e.ArchivoConfiguracion).absolutePath());
  for (int t = 0; t < e.TotalProcesos; ++t) {
    const QString sec = QStringLiteral("Sector%1").arg(t + 1);
    e.Sectores[t] = ini.texto(sec, "NombreSector");
    e.NumSensores[t] = ini.byte(sec, "NumeroSensores");
    ini.booleano(sec, "Humedad");
    e.NumEstados[t] = ini.byte(sec, "NumeroEstados");
    e.TieneProceso[t] = ini.booleano(sec, "Proceso");
    e.UnidadSensor[t] = QStringLiteral(" ") + ini.texto(sec, "UnidadSensor");
    // Taken when the main window loads; a damaged one must stop the start-up here rather than
    // silently stop a running process's history there.
    if (!ini.texto(sec, "ProcesoCorriendo").isEmpty()) ini.booleano(sec, "ProcesoCorriendo");
    if (!ini.texto(sec, "TiempoMuestras").isEmpty()) ini.enteroEntre(sec, "TiempoMuestras", 1, 120);
    if (ini.fallo()) return terminarCon(s, ini.error());
    ini.regla(e.NumSensores[t] <= kMaxSensores,
              QStringLiteral("NumeroSensores de [%1] debe ser como máximo %2.").arg(sec).arg(kMaxSensores));
    ini.regla(e.NumEstados[t] <= kMaxEstados,
              QStringLiteral("NumeroEstados de [%1] debe ser como máximo %2.").arg(sec).arg(kMaxEstados));
    const QString problema = problemaNombreTunel(e.Sectores[t], maximoNombre);
    ini.regla(problema.isEmpty(), QStringLiteral("el nombre del túnel de [%1] (NombreSector «%2») %3.").arg(sec, e.Sectores[t], problema));
    ini.regla(!nombres.contains(e.Sectores[t].toLower()),
              QStringLiteral("dos túneles se llaman «%1» (sin distinguir mayúsculas).").arg(e.Sectores[t]));
    nombres.insert(e.Sectores[t].toLower());
    sumaSensores += e.NumSensores[t];
  }
  ini.regla(sumaSensores == e.TotalSensores,
            QStringLiteral("NumeroSensores de [Configuracion] (%1) no es la suma de los sensores de los túneles (%2).")
                .arg(e.TotalSensores)
                .arg(sumaSensores));
  if (ini.fallo()) return terminarCon(s, ini.error());

  // 10. Probes.
  for (int t = 0; t < e.TotalProcesos; ++t) {
    const QString sec = QStringLiteral("Sector%1").arg(t + 1);
    for (int n = 0; n < e.NumSensores[t]; ++n) {
      const QString k = QString::number(n + 1);
      e.EtiquetasSensor[t][n] = ini.texto(sec, "EtiquetaSensor" + k);
      e.RutaSensor[t][n] = ini.estacion(sec, "DirSensor" + k);
      e.LimiteAlto[t][n] = ini.limite(sec, "ALUSensor" + k);
      e.LimiteBajo[t][n] = ini.limite(sec, "ALLSensor" + k);
      // Missing or empty: disabled. Only 1 enables: history rows record a probe only then.
      if (!ini.texto(sec, "HABSensor" + k).isEmpty()) e.SensorHabilitado[t][n] = ini.enteroEntre(sec, "HABSensor" + k, 0, 1);
    }
  }
  if (ini.fallo()) return terminarCon(s, ini.error());

  const QSet<QString> confiables = TomarCierreNormal(s);
  // 11. First run: folders and databases.
  if (!inicializado) {
    if (!CrearBasesDatos(e, s)) return false;
    inicializado = true;
    plat::EscribirIni(e.ArchivoConfiguracion, cfg, QStringLiteral("Inicializado"), QStringLiteral("Verdadero"));
  }
  // 12. Every start: check and repair; every page of each file the last normal exit did not vouch for.
  if (!RepararBasesDatos(e, s, confiables)) return false;
  // 5. Users, once their file has been checked.
  return cargarUsuarios(e, s);
}

}  // namespace mon
