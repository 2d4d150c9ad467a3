#include "monitoring/basesdatos.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "platform/programfolder.h"

namespace mon {

using db::Campo;
using db::Tipo;

db::Tabla tablaProcesos(const QString& tunel) {
  return {tunel,
          {{"Proceso", Tipo::Texto, 20, false},
           {"Fecha_Ini", Tipo::Fecha},
           {"Hora_Ini", Tipo::Fecha},
           {"Fecha_Fin", Tipo::Fecha},
           {"Hora_Fin", Tipo::Fecha},
           {"Condicion", Tipo::Texto, 20, false},
           {"Producto", Tipo::Texto, 20, false},
           {"Pallets", Tipo::Entero},
           {"Puchos", Tipo::Entero},
           {"Operador", Tipo::Texto, 20, false},
           {"Origen", Tipo::Texto, 20, false},
           {"Destino", Tipo::Texto, 20, false},
           {"Envase", Tipo::Texto, 20, false},
           {"InversionDesde", Tipo::Texto, 20, true},
           {"InversionHasta", Tipo::Texto, 20, true},
           {"Activo", Tipo::Booleano},
           {"OperadorFin", Tipo::Texto, 20, false},
           {"Observacion", Tipo::Memo, 0, true}}};
}

db::Tabla tablaTarjas(const QString& nombre) {
  return {nombre,
          {{"NroTarja", Tipo::Texto, 12, true},
           {"SectorFrio", Tipo::Texto, 20, true},
           {"Proceso", Tipo::Texto, 20, true},
           {"Producto", Tipo::Texto, 20, true},
           {"Embalaje", Tipo::Texto, 20, true},
           {"Envase", Tipo::Texto, 20, true}}};
}

db::Tabla tablaHistoria(int sensores) {
  db::Tabla t{QStringLiteral("Historia"), {{"Fecha", Tipo::Fecha}}};
  for (int n = 1; n <= sensores; ++n) t.campos.push_back({QStringLiteral("P%1").arg(n), Tipo::Simple});
  return t;
}

db::Tabla tablaAlarmas(const QString& nombre) {
  return {nombre,
          {{"Activacion", Tipo::Fecha},
           {"Descripcion", Tipo::Texto, 255, false},
           {"Equipo", Tipo::Texto, 255, false},
           {"Operador", Tipo::Texto, 255, false}}};
}

db::Tabla tablaUsuarios() {
  return {QStringLiteral("Tabla1"),
          {{"Numero", Tipo::Entero},
           {"Login", Tipo::Texto, 50, false},
           {"Clave", Tipo::Texto, 255, false},
           {"Nombre", Tipo::Texto, 50, true}}};
}

QString archivoProcesos(const Servicios& s) { return s.rutaSistema(QStringLiteral("Procesos.dat")); }
QString archivoHistoria(const Servicios& s, const QString& tunel) { return s.rutaSistema(tunel + QStringLiteral(".dat")); }
QString archivoAlarmas(const Servicios& s) { return s.rutaSistema(QStringLiteral("Alarmas.dat")); }
QString archivoUsuarios(const Servicios& s) { return s.rutaSistema(QStringLiteral("Usuarios.dat")); }

namespace {

void registrarError(const QString& nombre, const db::Error& e) {
  std::fprintf(stderr, "zevurivov: base de datos %s: %s (%s)\n", qUtf8Printable(nombre),
               qUtf8Printable(e.mensaje), qUtf8Printable(e.sentencia));
}

// The creation messages for a file found where a new one should go.
bool existeONoSeCrea(Servicios& s, const QString& ruta, const QVector<db::Tabla>& tablas,
                     const QString& mensajeExistente, const QString& nombre) {
  if (QFileInfo::exists(ruta)) {
    s.prompter->mensaje(mensajeExistente, plat::Critico, QStringLiteral("Advertencia"));
    return false;
  }
  db::Error e;
  if (!db::Database::crear(ruta, s.claveBD, tablas, &e)) {
    registrarError(nombre, e);
    s.prompter->mensaje(QStringLiteral("No se pudo crear la base de datos %1: %2").arg(nombre, e.mensaje),
                        plat::Critico, QStringLiteral("Advertencia"));
    return false;
  }
  return true;
}

}  // namespace

bool CrearBasesDatos(const EstadoPrograma& e, Servicios& s) {
  const QString procesos = s.ruta(QStringLiteral("Procesos"));
  QDir().mkpath(procesos);
  for (int t = 0; t < e.TotalProcesos; ++t) {
    if (!e.TieneProceso[t]) continue;
    const QString carpeta = plat::resolverRuta(procesos, e.Sectores[t]);
    if (!QDir().mkpath(carpeta)) {
      s.prompter->mensaje(QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(carpeta)),
                          plat::Critico, QStringLiteral("Advertencia"));
      return false;
    }
  }

  QVector<db::Tabla> tablas;
  for (int t = 0; t < e.TotalProcesos; ++t)
    if (e.TieneProceso[t]) tablas.push_back(tablaProcesos(e.Sectores[t]));
  tablas.push_back(tablaTarjas(QStringLiteral("Tarjas")));
  tablas.push_back(tablaTarjas(QStringLiteral("Puchos")));
  if (!existeONoSeCrea(s, archivoProcesos(s), tablas,
                       QStringLiteral("Error en archivo de Procesos. Base de datos procesos existente, consulte con su proveedor del Software."),
                       QStringLiteral("Procesos")))
    return false;

  for (int t = 0; t < e.TotalProcesos; ++t) {
    if (!e.TieneProceso[t]) continue;
    if (!existeONoSeCrea(s, archivoHistoria(s, e.Sectores[t]), {tablaHistoria(e.NumSensores[t])},
                         QStringLiteral("Error en archivo de Temperatura. Base de datos ") + e.Sectores[t] +
                             QStringLiteral(" existente, consulte con su proveedor del Software."),
                         e.Sectores[t]))
      return false;
  }

  return existeONoSeCrea(s, archivoAlarmas(s), {tablaAlarmas(QStringLiteral("Alarmas")), tablaAlarmas(QStringLiteral("Eventos"))},
                         QStringLiteral("Error en archivo de Sistema. Base de datos Alarmas existente, consulte con su proveedor del Software."),
                         QStringLiteral("Alarmas"));
}

void RepararBasesDatos(const EstadoPrograma& e, Servicios& s) {
  QVector<std::pair<QString, QString>> archivos;  // path, name
  for (int t = 0; t < e.TotalProcesos; ++t)
    if (e.TieneProceso[t]) archivos.push_back({archivoHistoria(s, e.Sectores[t]), e.Sectores[t]});
  archivos.push_back({archivoProcesos(s), QStringLiteral("Procesos")});
  archivos.push_back({archivoUsuarios(s), QStringLiteral("Usuarios")});
  archivos.push_back({archivoAlarmas(s), QStringLiteral("Alarmas")});
  for (const auto& [ruta, nombre] : archivos) {
    if (!QFileInfo::exists(ruta)) continue;
    db::Error err;
    if (!db::Database::reparar(ruta, s.claveBD, &err)) registrarError(nombre, err);
  }
}

void informarErrorBD(Servicios& s, const db::Error& error, const QString& nombre) {
  if (!error.archivoNoEncontrado()) {
    registrarError(nombre, error);
    return;
  }
  if (s.terminando) return;
  // Ending from here on: timers stop, and no database operation (nor a second box) runs while
  // this one waits for its answer.
  s.terminando = true;
  if (s.detenerTemporizadores) s.detenerTemporizadores();
  s.prompter->mensaje(QStringLiteral("La base de datos ") + nombre +
                          QStringLiteral(" fue eliminada, consulte con su proveedor de software"),
                      plat::Critico, QStringLiteral("Error de sistema"));
  if (s.salir) s.salir();
}

OperacionBD::OperacionBD(Servicios& s, const QString& archivo, const QString& nombre, Espera espera)
    : s_(s), nombre_(nombre) {
  if (s_.terminando) return;
  // Reads run on the screen thread: a file held elsewhere must not freeze it.
  constexpr int kEsperaLecturaMs = 400;
  db::Error e;
  db_ = db::Database::abrir(archivo, s_.claveBD, &e, espera == Espera::Escritura ? -1 : kEsperaLecturaMs);
  if (db_) return;
  informarErrorBD(s_, e, nombre_);
  if (espera != Espera::Lectura || !e.ocupado() || !s_.prompter) return;
  s_.prompter->mensaje(QStringLiteral("La base de datos %1 está siendo usada por otro programa y no se pudo leer. "
                                      "Intente nuevamente en unos momentos.")
                           .arg(nombre_),
                       plat::Informacion, QStringLiteral("Advertencia"));
}

bool OperacionBD::informar(bool ok, const db::Error& e) {
  if (!ok) informarErrorBD(s_, e, nombre_);
  return ok;
}

bool OperacionBD::ejecutar(const QString& sql, const QVariantList& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->ejecutar(sql, valores, &e), e);
}

std::optional<db::Recordset> OperacionBD::consultar(const QString& sql, const QVariantList& valores) {
  if (!db_) return std::nullopt;
  db::Error e;
  auto rs = db_->consultar(sql, valores, &e);
  informar(rs.has_value(), e);
  return rs;
}

std::optional<db::Recordset> OperacionBD::abrirTabla(const QString& tabla) {
  if (!db_) return std::nullopt;
  db::Error e;
  auto rs = db_->abrirTabla(tabla, &e);
  informar(rs.has_value(), e);
  return rs;
}

bool OperacionBD::agregar(const QString& tabla, const QVector<std::pair<int, QVariant>>& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->agregar(tabla, valores, &e), e);
}

bool OperacionBD::editar(db::Recordset& rs, const QVector<std::pair<QString, QVariant>>& valores) {
  if (!db_) return false;
  db::Error e;
  return informar(db_->editar(rs, valores, &e), e);
}

bool OperacionBD::comenzar() {
  if (!db_) return false;
  db::Error e;
  return informar(db_->comenzar(&e), e);
}

bool OperacionBD::confirmar() {
  if (!db_) return false;
  db::Error e;
  return informar(db_->confirmar(&e), e);
}

void OperacionBD::deshacer() {
  if (db_) db_->deshacer();
}

QVariant textoONulo(const QString& texto) { return texto.isEmpty() ? QVariant() : QVariant(texto); }

}  // namespace mon
