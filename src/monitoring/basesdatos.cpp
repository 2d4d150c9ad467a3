#include "monitoring/basesdatos.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

#include "platform/programfolder.h"
#include "platform/resguardo.h"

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
  // The first and only table of its file.
  db::Tabla t{QStringLiteral("Historia"), {{"Fecha", Tipo::Fecha}}, 2};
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
           {"Nombre", Tipo::Texto, 50, true}},
          2};  // the first and only table of its file
}

QString archivoProcesos(const Servicios& s) { return s.rutaSistema(QStringLiteral("Procesos.dat")); }
QString archivoHistoria(const Servicios& s, const QString& tunel) { return s.rutaSistema(tunel + QStringLiteral(".dat")); }
QString archivoAlarmas(const Servicios& s) { return s.rutaSistema(QStringLiteral("Alarmas.dat")); }
QString archivoUsuarios(const Servicios& s) { return s.rutaSistema(QStringLiteral("Usuarios.dat")); }

namespace {

void registrarError(const QString& nombre, const db::Error& e) {
  std::fprintf(stderr, "zevurivov: base de datos %s: %s [%s] (%s)\n", qUtf8Printable(nombre),
               qUtf8Printable(e.mensaje), qUtf8Printable(e.motor), qUtf8Printable(e.sentencia));
}

// One database file of the installation, with the layout the program needs of it.
struct ArchivoBD {
  QString ruta;
  QString nombre;             // as the messages name it
  QVector<db::Tabla> tablas;  // what it is created with and must hold
  bool historia = false;
};

// The files in the order of their creation.
QVector<ArchivoBD> archivosACrear(const EstadoPrograma& e, const Servicios& s) {
  QVector<ArchivoBD> r;
  QVector<db::Tabla> procesos;
  for (int t = 0; t < e.TotalProcesos; ++t)
    if (e.TieneProceso[t]) procesos.push_back(tablaProcesos(e.Sectores[t]));
  procesos.push_back(tablaTarjas(QStringLiteral("Tarjas")));
  procesos.push_back(tablaTarjas(QStringLiteral("Puchos")));
  r.push_back({archivoProcesos(s), QStringLiteral("Procesos"), procesos});
  for (int t = 0; t < e.TotalProcesos; ++t)
    if (e.TieneProceso[t]) r.push_back({archivoHistoria(s, e.Sectores[t]), e.Sectores[t], {tablaHistoria(e.NumSensores[t])}, true});
  // Its two tables never change, so their roots are those of their creation.
  QVector<db::Tabla> alarmas{tablaAlarmas(QStringLiteral("Alarmas")), tablaAlarmas(QStringLiteral("Eventos"))};
  alarmas[0].raiz = 2;
  alarmas[1].raiz = 3;
  r.push_back({archivoAlarmas(s), QStringLiteral("Alarmas"), alarmas});
  return r;
}

QString mensajeExistente(const ArchivoBD& a) {
  if (a.historia)
    return QStringLiteral("Error en archivo de Temperatura. Base de datos ") + a.nombre +
           QStringLiteral(" existente, consulte con su proveedor del Software.");
  if (a.nombre == QLatin1String("Procesos"))
    return QStringLiteral("Error en archivo de Procesos. Base de datos procesos existente, consulte con su proveedor del Software.");
  return QStringLiteral("Error en archivo de Sistema. Base de datos Alarmas existente, consulte con su proveedor del Software.");
}

// Where the first run builds its files before they take their names.
QString carpetaCreacion(const Servicios& s) { return s.rutaSistema(QStringLiteral("creacion.tmp")); }

}  // namespace

bool CrearBasesDatos(const EstadoPrograma& e, Servicios& s) {
  const QVector<ArchivoBD> archivos = archivosACrear(e, s);
  // An existing file stops the creation before anything is made.
  for (const ArchivoBD& a : archivos) {
    if (QFileInfo::exists(a.ruta)) {
      s.prompter->mensaje(mensajeExistente(a), plat::Critico, QStringLiteral("Advertencia"));
      return false;
    }
  }

  // Folders this run makes are removed again if the creation fails.
  QStringList carpetasNuevas;
  auto crearCarpeta = [&](const QString& carpeta) {
    if (QFileInfo(carpeta).isDir()) return true;
    if (!QDir().mkpath(carpeta)) return false;
    carpetasNuevas.prepend(carpeta);
    return true;
  };
  // Files are made in a folder of their own and get their names only once all of them exist,
  // so a failure (or a power cut) part-way leaves nothing that blocks the next start.
  const QString temporal = carpetaCreacion(s);
  QDir(temporal).removeRecursively();
  auto deshacer = [&](const QString& texto) {
    QDir(temporal).removeRecursively();
    for (const QString& c : carpetasNuevas) QDir().rmdir(c);
    s.prompter->mensaje(texto, plat::Critico, QStringLiteral("Advertencia"));
    return false;
  };

  const QString procesos = s.ruta(QStringLiteral("Procesos"));
  if (!crearCarpeta(procesos))
    return deshacer(QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(procesos)));
  for (int t = 0; t < e.TotalProcesos; ++t) {
    if (!e.TieneProceso[t]) continue;
    const QString carpeta = plat::resolverRuta(procesos, e.Sectores[t]);
    if (!crearCarpeta(carpeta))
      return deshacer(QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(carpeta)));
  }
  if (!QDir().mkpath(temporal))
    return deshacer(QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(temporal)));

  for (const ArchivoBD& a : archivos) {
    db::Error err;
    const QString ruta = QDir(temporal).filePath(QFileInfo(a.ruta).fileName());
    if (!db::Database::crear(ruta, s.claveBD, a.tablas, &err)) {
      registrarError(a.nombre, err);
      return deshacer(QStringLiteral("No se pudo crear la base de datos %1: %2. No se creó ningún archivo; "
                                     "corrija la configuración y vuelva a iniciar el sistema.")
                          .arg(a.nombre, err.mensaje));
    }
  }
  for (int i = 0; i < archivos.size(); ++i) {
    const QString ruta = QDir(temporal).filePath(QFileInfo(archivos[i].ruta).fileName());
    if (!QFile::rename(ruta, archivos[i].ruta)) {
      // Those already in place go too: the next start makes them all again.
      for (int j = 0; j < i; ++j) QFile::remove(archivos[j].ruta);
      return deshacer(QStringLiteral("No se pudo crear la base de datos %1: no se pudo poner el archivo en %2.")
                          .arg(archivos[i].nombre, QDir::toNativeSeparators(archivos[i].ruta)));
    }
  }
  QDir(temporal).removeRecursively();
  return true;
}

namespace {

QString nombreArchivo(const QString& ruta) { return QDir::toNativeSeparators(ruta); }

QString sinUsoDe(const ArchivoBD& a) {
  return a.historia ? QStringLiteral("No se guardará la historia del túnel %1 hasta que se corrija.").arg(a.nombre)
                    : QStringLiteral("No se podrá guardar en ella hasta que se corrija.");
}

// What the operator is told about one file after its check; empty when all is well.
QString informeArchivo(const ArchivoBD& a, const db::Reparacion& r) {
  using E = db::Reparacion::Estado;
  const QString archivo = QStringLiteral("«%1»").arg(nombreArchivo(a.ruta));
  const QString sinUso = sinUsoDe(a);
  QString t;
  switch (r.estado) {
    case E::Sano:
      break;
    case E::Reparado:
      t = QStringLiteral("La base de datos %1 (%2) estaba dañada y fue reparada: %3.")
              .arg(a.nombre, archivo,
                   r.filasConservadas == 1 ? QStringLiteral("se conservó 1 fila")
                                           : QStringLiteral("se conservaron %1 filas").arg(r.filasConservadas));
      if (!r.completo) {
        t += QStringLiteral(" Partes del archivo no se pudieron leer");
        if (r.paginasIlegibles == 1) t += QStringLiteral(" (1 página)");
        if (r.paginasIlegibles > 1) t += QStringLiteral(" (%1 páginas)").arg(r.paginasIlegibles);
        t += QStringLiteral(": las filas que estuvieran en ellas no se pudieron conservar.");
      }
      if (r.filasSinTabla == 1)
        t += QStringLiteral(" 1 fila legible no se pudo asignar con certeza a su tabla: quedó en la tabla «%1» del "
                            "archivo reparado.")
                 .arg(r.tablaSinTabla);
      else if (r.filasSinTabla > 1)
        t += QStringLiteral(" %1 filas legibles no se pudieron asignar con certeza a su tabla: quedaron en la tabla «%2» "
                            "del archivo reparado.")
                 .arg(r.filasSinTabla)
                 .arg(r.tablaSinTabla);
      t += QStringLiteral(" El archivo original quedó en «%1».").arg(nombreArchivo(r.copia));
      // What to do, as every other storage box ends.
      t += r.filasSinTabla > 0
               ? QStringLiteral(" El sistema sigue funcionando con el archivo reparado. Avise al encargado del "
                                "mantenimiento: él revisa las filas de la tabla «%1» del archivo reparado, con el "
                                "archivo original a la vista, y las devuelve a su tabla.")
                     .arg(r.tablaSinTabla)
               : QStringLiteral(" El sistema sigue funcionando con el archivo reparado. Avise al encargado del "
                                "mantenimiento para que revise los datos con el archivo original a la vista.");
      break;
    case E::Recreado:
      t = QStringLiteral("La base de datos %1 (%2) estaba vacía (0 bytes) y se creó de nuevo con sus tablas; "
                         "no contenía datos.")
              .arg(a.nombre, archivo);
      break;
    case E::NoCifrado:
      t = QStringLiteral("La base de datos %1 (%2) no es un archivo de este sistema (no está protegida con su "
                         "contraseña). No se modificó. %3")
              .arg(a.nombre, archivo, sinUso);
      break;
    case E::Ilegible:
      t = QStringLiteral("La base de datos %1 (%2) es de otra instalación o está dañada por completo: ninguna de sus "
                         "páginas se puede comprobar con la contraseña de este sistema. No se modificó. %3")
              .arg(a.nombre, archivo, sinUso);
      break;
    case E::SinComprobar:
      t = QStringLiteral("La base de datos %1 (%2) está dañada: se perdió su primera página, y con ella lo que "
                         "permite comprobar las demás, sin que se conserve una copia de ello. No se reparó, para no "
                         "poner en ella datos que no se pueden comprobar. No se modificó. %3")
              .arg(a.nombre, archivo, sinUso);
      break;
    case E::Fallo:
      t = QStringLiteral("No se pudo comprobar ni reparar la base de datos %1 (%2): %3. No se modificó. %4")
              .arg(a.nombre, archivo, r.error.mensaje, sinUso);
      break;
  }
  if (!r.faltantes.isEmpty()) {
    bool soloSensores = a.historia;
    for (const QString& f : r.faltantes) soloSensores = soloSensores && f.startsWith(QLatin1String("Historia.P"));
    if (!t.isEmpty()) t += QLatin1Char(' ');
    if (soloSensores) {
      QStringList sensores;
      for (const QString& f : r.faltantes) sensores << f.mid(QStringLiteral("Historia.").size());
      t += QStringLiteral("El archivo de historia del túnel %1 (%2) no tiene las columnas %3: las lecturas de esos "
                          "sensores no se guardarán. Compruebe que no sea el archivo de otro túnel.")
               .arg(a.nombre, archivo, sensores.join(QStringLiteral(", ")));
    } else {
      t += QStringLiteral("La base de datos %1 (%2) no tiene la forma esperada: le falta %3. No se modificó. %4")
               .arg(a.nombre, archivo, r.faltantes.join(QStringLiteral(", ")), sinUso);
    }
  }
  return t;
}

// Runs `trabajo` for every index on a few threads, each with its own connections; the screen
// thread keeps the start-up window painted meanwhile.
void enParalelo(int cuantos, const std::function<void(int)>& trabajo) {
  std::atomic<int> siguiente{0};
  const int hilos = std::max(1, std::min(cuantos, QThread::idealThreadCount()));
  std::vector<std::future<void>> tareas;
  for (int h = 0; h < hilos; ++h)
    tareas.push_back(std::async(std::launch::async, [&] {
      for (int i; (i = siguiente.fetch_add(1)) < cuantos;) trabajo(i);
    }));
  for (auto& t : tareas) {
    while (t.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

// Written before any file is repaired and removed once the operator has been told: a start cut
// short in between leaves it, and the next one tells the repairs it finds since.
QString archivoReparacionesSinInformar(const Servicios& s) {
  return s.rutaSistema(QStringLiteral("ReparacionesSinInformar"));
}

// The copies a repair set aside beside a file.
QStringList copiasDe(const QString& ruta) {
  const QFileInfo fi(ruta);
  return fi.dir().entryList({fi.fileName() + QStringLiteral(".*.bak")}, QDir::Files, QDir::Name);
}

// File name → the copies it had before the repairs of a start that did not live to tell them.
using CopiasPrevias = QHash<QString, QStringList>;

CopiasPrevias leerSinInformar(const QString& archivo) {
  CopiasPrevias r;
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return r;
  for (const QByteArray& linea : f.readAll().split('\n')) {
    const QStringList partes = QString::fromUtf8(linea).split(QLatin1Char('\t'));
    if (!partes.first().isEmpty()) r.insert(partes.first(), partes.mid(1));
  }
  return r;
}

void escribirSinInformar(const QString& archivo, const CopiasPrevias& copias) {
  QSaveFile f(archivo);
  QByteArray texto;
  for (auto it = copias.cbegin(); it != copias.cend(); ++it)
    texto += (QStringList{it.key()} + it.value()).join(QLatin1Char('\t')).toUtf8() + '\n';
  if (!f.open(QIODevice::WriteOnly) || f.write(texto) != texto.size() || !f.commit())
    std::fprintf(stderr, "zevurivov: no se pudo escribir %s\n", qUtf8Printable(archivo));
}

// A history file with fewer probe columns than its tunnel: the first position it lacks.
int primerSensorFaltante(const db::Reparacion& r) {
  int primero = 0;
  for (const QString& f : r.faltantes) {
    if (!f.startsWith(QLatin1String("Historia.P"))) return 0;
    const int n = f.mid(QStringLiteral("Historia.P").size()).toInt();
    if (n > 0 && (primero == 0 || n < primero)) primero = n;
  }
  return primero;
}

}  // namespace

bool RepararBasesDatos(const EstadoPrograma& e, Servicios& s, bool completa) {
  // Without a mark in hand: every file trusted, or none.
  QSet<QString> confiables;
  if (!completa) {
    for (const ArchivoBD& a : archivosACrear(e, s)) confiables.insert(QFileInfo(a.ruta).absoluteFilePath());
    confiables.insert(QFileInfo(archivoUsuarios(s)).absoluteFilePath());
  }
  return RepararBasesDatos(e, s, confiables);
}

bool RepararBasesDatos(const EstadoPrograma& e, Servicios& s, const QSet<QString>& confiables) {
  // In their order: the history files, "Procesos.dat", "Usuarios.dat", "Alarmas.dat".
  const QVector<ArchivoBD> creados = archivosACrear(e, s);
  QVector<ArchivoBD> archivos(creados.begin() + 1, creados.end() - 1);
  archivos.push_back(creados.first());
  archivos.push_back({archivoUsuarios(s), QStringLiteral("Usuarios"), {tablaUsuarios()}});
  archivos.push_back(creados.last());
  QVector<ArchivoBD> existentes;
  QStringList informe;
  for (const ArchivoBD& a : archivos) {
    const QFileInfo fi(a.ruta);
    if (fi.isFile()) {
      existentes.push_back(a);
    } else if (fi.exists()) {
      // Something that is not a file has its name: it cannot be used, nothing was deleted.
      informe << QStringLiteral("La base de datos %1 no se puede usar: en lugar del archivo «%2» hay una carpeta u "
                                "otra cosa que no es un archivo. No se modificó. %3")
                     .arg(a.nombre, nombreArchivo(a.ruta), sinUsoDe(a));
    } else if (a.ruta != archivoUsuarios(s)) {  // without users the watch starts with nobody logged in
      // Gone while the program was stopped: made again now, or the first row for it would end the watch.
      db::Error err;
      if (auto nueva = db::Database::crear(a.ruta, s.claveBD, a.tablas, &err)) {
        db::guardarResguardo(*nueva);  // its page 1 may be lost before the next start's check
        AnotarProbado(a.ruta);
        informe << QStringLiteral("La base de datos %1 («%2») no existía y se creó de nuevo con sus tablas, vacía: los "
                                  "datos que tuviera no se pueden recuperar.")
                       .arg(a.nombre, nombreArchivo(a.ruta));
      } else {
        registrarError(a.nombre, err);
        informe << QStringLiteral("La base de datos %1 («%2») no existe y no se pudo crear de nuevo: %3. %4")
                       .arg(a.nombre, nombreArchivo(a.ruta), err.mensaje, sinUsoDe(a));
      }
    }
  }
  QVector<bool> completas;
  int rapidas = 0;
  for (const ArchivoBD& a : existentes) {
    completas.push_back(!confiables.contains(QFileInfo(a.ruta).absoluteFilePath()));
    rapidas += completas.back() ? 0 : 1;
  }
  if (rapidas > 0)
    std::fprintf(stderr, "zevurivov: comprobación rápida de %d bases de datos\n", rapidas);
  if (rapidas < existentes.size() || existentes.isEmpty())
    std::fprintf(stderr, "zevurivov: comprobación completa de %d bases de datos\n", int(existentes.size()) - rapidas);

  // A password that opens none of the files is a wrong password, not damage: nothing is touched.
  db::prepararClave(s.claveBD);
  // Each open may wait for a lock on the screen thread, so the probe stops at the first that opens.
  bool rechazada = false;
  bool abrioAlguno = false;
  for (const ArchivoBD& a : existentes) {
    if (QFileInfo(a.ruta).size() == 0) continue;
    db::Error err;
    if (db::Database::abrir(a.ruta, s.claveBD, &err)) {
      abrioAlguno = true;
      break;
    }
    rechazada = rechazada || err.claveNoSirve();
  }
  if (!abrioAlguno && rechazada) {
    s.prompter->mensaje(QStringLiteral("La contraseña de las bases de datos no abre ninguno de sus archivos (carpeta "
                                       "«%1»). No se modificó ningún archivo. Revise la contraseña de la instalación "
                                       "o consulte con su proveedor del Software.")
                            .arg(QDir::toNativeSeparators(s.ruta(QStringLiteral("Sistema")))),
                        plat::Critico, QStringLiteral("Advertencia"));
    return false;
  }

  // Repairs an earlier start made and did not live to tell; then, before any repair of this
  // start, the copies each file has now, unless an earlier start already left them.
  const QString sinInformar = archivoReparacionesSinInformar(s);
  CopiasPrevias previas = leerSinInformar(sinInformar);
  for (const ArchivoBD& a : archivos) {
    const QString clave = QFileInfo(a.ruta).fileName();
    if (!previas.contains(clave)) continue;
    for (const QString& copia : copiasDe(a.ruta)) {
      if (previas[clave].contains(copia)) continue;
      informe << QStringLiteral("La base de datos %1 («%2») fue reparada en un inicio anterior del sistema que se "
                                "interrumpió antes de informarlo. El archivo tal como estaba antes de la reparación "
                                "quedó en «%3»: si faltan datos, consulte con su proveedor de software.")
                     .arg(a.nombre, nombreArchivo(a.ruta), nombreArchivo(QFileInfo(a.ruta).dir().filePath(copia)));
    }
  }
  for (const ArchivoBD& a : existentes) {
    const QString clave = QFileInfo(a.ruta).fileName();
    if (!previas.contains(clave)) previas.insert(clave, copiasDe(a.ruta));
  }
  escribirSinInformar(sinInformar, previas);

  std::vector<db::Reparacion> resultados(size_t(existentes.size()));
  const QVector<ArchivoBD>& lista = existentes;
  enParalelo(int(lista.size()), [&](int i) {
    const ArchivoBD& a = lista[i];
    resultados[size_t(i)] = db::Database::reparar(a.ruta, s.claveBD, a.tablas, completas[i]);
    using E = db::Reparacion::Estado;
    const E estado = resultados[size_t(i)].estado;
    db::Error err;
    if (estado != E::Sano && estado != E::Reparado && estado != E::Recreado) return;
    if (db::Database::actualizarEsquema(a.ruta, s.claveBD, &err))
      AnotarProbado(a.ruta);
    else
      registrarError(a.nombre, err);
  });
  for (int i = 0; i < existentes.size(); ++i) {
    const db::Reparacion& r = resultados[size_t(i)];
    if (r.estado == db::Reparacion::Estado::Fallo) registrarError(existentes[i].nombre, r.error);
    if (existentes[i].historia) {
      if (const int ancho = primerSensorFaltante(r); ancho > 0) s.columnasHistoria.insert(existentes[i].ruta, ancho);
    }
    const QString t = informeArchivo(existentes[i], r);
    if (!t.isEmpty()) informe << t;
  }
  if (!informe.isEmpty()) {
    std::fprintf(stderr, "zevurivov: %s\n", qUtf8Printable(informe.join(QLatin1Char(' '))));
    s.prompter->mensaje(informe.join(QStringLiteral("\n\n")), plat::Critico, QStringLiteral("Advertencia"));
  }
  // Told (or nothing to tell).
  QFile::remove(sinInformar);
  return true;
}

void informarErrorBD(Servicios& s, const db::Error& error, const QString& nombre) {
  if (error.archivoNoEncontrado())
    informarArchivoEliminado(s, nombre);
  else
    registrarError(nombre, error);
}

void informarArchivoEliminado(Servicios& s, const QString& nombre) {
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

QVariant textoONulo(const QString& texto) { return texto.isEmpty() ? QVariant() : QVariant(texto); }

}  // namespace mon
