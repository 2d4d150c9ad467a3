/*
 * Runs a process report for the query form. ReunirDatosReporte reads the process row, its history
 * and its tags into a snapshot, and generar turns that snapshot into a job through GenerarReporte
 * and hands it to the office. alTerminarTrabajo receives the office's result and, for an export,
 * copies it over the template before terminar signals the end. trabajo_ is the state shared by
 * these steps: it is nonzero from the start of a report until terminar, which refuses a second
 * generar and picks this object's job out of the office's results.
 */
#include "query/reporte.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "monitoring/basesdatos.h"
#include "platform/espanol.h"
#include "platform/programfolder.h"
#include "processes/tarjas.h"
#include "query/historiaconsulta.h"

namespace cons {

namespace {

QString nativa(const QString& ruta) { return QDir::toNativeSeparators(ruta); }

// Puts the exported copy over the template; the old template stays whole until the new one is.
QString reemplazarPlantilla(const QString& copia, const QString& plantilla) {
  QFile origen(copia);
  if (!origen.open(QIODevice::ReadOnly)) return plat::textoErrorArchivo(origen);
  QSaveFile destino(plantilla);
  if (!destino.open(QIODevice::WriteOnly)) return plat::textoErrorArchivo(destino);
  const QByteArray datos = origen.readAll();
  // readAll does not report failure by itself, so the device's error is checked after it.
  if (origen.error() != QFileDevice::NoError) return plat::textoErrorArchivo(origen);
  if (destino.write(datos) != datos.size() || !destino.commit()) return plat::textoErrorArchivo(destino);
  return {};
}

}  // namespace

std::optional<DatosReporte> ReunirDatosReporte(const mon::EstadoPrograma& e, mon::Servicios& s, int t,
                                               const QString& proceso) {
  // A tunnel index outside the known tunnels gives nothing, which the caller reports as an
  // unreadable process.
  if (t < 0 || t >= e.TotalProcesos) return std::nullopt;
  DatosReporte d;
  d.sector = e.Sectores[t];
  d.sensores = std::clamp(e.NumSensores[t], 0, mon::kMaxSensores);
  d.etiquetas = e.EtiquetasSensor[t];
  const auto p = LeerProceso(s, d.sector, proceso);
  // s.terminando is checked after every database read; once it is set, the snapshot is abandoned
  // and no report is made.
  if (!p || s.terminando) return std::nullopt;
  auto& x = d.proceso.datos;
  x.Proceso = p->proceso;
  x.Fecha_Ini = p->fechaIni;
  x.Hora_Ini = p->horaIni;
  x.Fecha_Fin = p->fechaFin;
  x.Hora_Fin = p->horaFin;
  x.Condicion = p->condicion;
  x.Producto = p->producto;
  x.Pallets = p->pallets;
  x.Puchos = p->puchos;
  x.Operador = p->operador;
  x.Origen = p->origen;
  x.Destino = p->destino;
  x.Envase = p->envase;
  d.proceso.OperadorFin = p->operadorFin;
  d.proceso.Observacion = p->observacion;

  // An unreadable history file has been reported by the error policy; the report goes on without rows.
  const auto historia = LeerHistoria(s, d.sector, rangoDe(p, s.reloj->ahora()));
  if (s.terminando) return std::nullopt;
  if (historia) d.historia = muestrasDe(*historia, d.sensores);

  // The flag chooses the table through proc::tablaDe: false fills the pallet tags and true the
  // pucho tags. An unreadable tag table leaves its list empty and the report goes on.
  for (auto [puchos, lista] : {std::pair{false, &d.tarjas}, std::pair{true, &d.puchos}}) {
    const auto guardadas = proc::LeerTarjas(s, proc::tablaDe(puchos), d.sector, x.Proceso);
    if (s.terminando) return std::nullopt;
    if (!guardadas) continue;
    for (const auto& f : *guardadas) lista->push_back({f.tarja, f.producto, f.embalaje, f.envase});
  }
  return d;
}

QString RutaExportacion(const mon::Servicios& s, const QString& sector, const QString& proceso) {
  const QString carpeta = plat::resolverRuta(s.ruta(QStringLiteral("Procesos")), sector);
  return plat::resolverRuta(carpeta, nombreArchivoProceso(proceso) + QStringLiteral(".xls"));
}

Reporte::Reporte(mon::Servicios& s, plat::ServicioHojaCalculo& oficina, QObject* parent)
    : QObject(parent), s_(s), oficina_(&oficina) {
  // Every report sharing this office receives every finished job, and alTerminarTrabajo keeps only
  // its own.
  connect(&oficina, &plat::ServicioHojaCalculo::terminado, this, &Reporte::alTerminarTrabajo);
}

QString Reporte::aviso(bool exportar) {
  return exportar ? QStringLiteral("Exportando.....") : QStringLiteral("Imprimiendo.....");
}

void Reporte::preparar() {
  if (oficina_) oficina_->preparar();
}

namespace {
QString queFallo(bool exportar) {
  return exportar ? QStringLiteral("No se pudo exportar el reporte. ") : QStringLiteral("No se pudo imprimir el reporte. ");
}
}  // namespace

// Failures before the office is reached arrive like the office's: after generar() returned.
bool Reporte::fallarLuego(const QString& mensaje) {
  // The value -1 keeps ocupado() true and refuses another generar until the queued terminar resets
  // it. Returning true tells the caller to wait for terminado, as it would for an office job.
  trabajo_ = -1;
  QMetaObject::invokeMethod(this, [this, mensaje] { terminar(false, mensaje); }, Qt::QueuedConnection);
  return true;
}

bool Reporte::generar(const mon::EstadoPrograma& e, int t, const QString& proceso, bool exportar) {
  if (trabajo_ != 0 || s_.terminando) return false;
  auto d = ReunirDatosReporte(e, s_, t, proceso);
  // Like the earlier check, this returns false without emitting any signal.
  if (s_.terminando) return false;  // a database vanished: the program is ending
  if (!d) {
    emit comenzado(aviso(exportar));
    // A tunnel index outside the list is shown in the message numbered from 1.
    const QString tunel = t >= 0 && t < e.TotalProcesos ? e.Sectores[t] : QString::number(t + 1);
    return fallarLuego(queFallo(exportar) +
                       QStringLiteral("No se pudo leer el proceso %1 del túnel %2.").arg(proceso.trimmed(), tunel));
  }
  return generar(*d, exportar);
}

bool Reporte::generar(const DatosReporte& d, bool exportar) {
  if (trabajo_ != 0) return false;
  emit comenzado(aviso(exportar));
  auto fallar = [this](const QString& mensaje) { return fallarLuego(mensaje); };
  const QString que = queFallo(exportar);
  if (!oficina_) return fallar(que + QStringLiteral("El servicio de hoja de cálculo no está disponible."));
  // The template's path is kept for alTerminarTrabajo, which puts the exported copy over it.
  plantilla_ = s_.rutaSistema(QStringLiteral("Reporte.rep"));
  if (!QFileInfo(plantilla_).isFile())
    return fallar(que + QStringLiteral("No se encuentra la plantilla del reporte %1.").arg(nativa(plantilla_)));

  DestinoReporte destino;
  // An empty exportado_ is how alTerminarTrabajo tells a print from an export.
  exportado_.clear();
  if (exportar) {
    const QString ruta = RutaExportacion(s_, d.sector, d.proceso.datos.Proceso);
    const QString carpeta = QFileInfo(ruta).absolutePath();
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // stops the export.
    if (!QDir().mkpath(carpeta)) return fallar(que + QStringLiteral("No se pudo crear la carpeta %1.").arg(nativa(carpeta)));
    destino.archivo = ruta;
    exportado_ = ruta;
  } else {
    destino.carpetaImpresion = carpetaImpresion_;
  }
  auto plan = GenerarReporte(d, plantilla_, destino);
  if (!plan.ok()) return fallar(que + plan.error);
  exportar_ = exportar;
  const auto& ops = plan.trabajo.operaciones;
  const auto imprime = std::find_if(ops.begin(), ops.end(), [](const plat::OperacionHoja& o) {
    return o.tipo == plat::OperacionHoja::Tipo::Imprimir;
  });
  // impresion_ is the position of the first Imprimir operation in the job, or -1 for an export;
  // alTerminarTrabajo compares it with the number of operations the office finished.
  impresion_ = imprime == ops.end() ? -1 : int(imprime - ops.begin());
  trabajo_ = oficina_->ejecutar(std::move(plan.trabajo));
  return true;
}

void Reporte::alTerminarTrabajo(int id, const plat::ResultadoTrabajo& r) {
  if (id != trabajo_) return;  // another report's job on the same office
  const QString que = queFallo(exportar_);
  if (!r.ok()) {
    // The sheet was ready when the printer refused it: the operator can check the printer, and
    // the export still gives the report.
    const bool enImpresora = impresion_ >= 0 && r.hechas >= impresion_;
    return terminar(false, que + r.error +
                               (enImpresora ? QStringLiteral(" Compruebe que la impresora esté encendida, que tenga "
                                                             "papel y que sea la impresora predeterminada de este "
                                                             "equipo, y vuelva a intentarlo. Mientras tanto puede "
                                                             "guardar el reporte con «Exportar».")
                                            : QString()));
  }
  if (exportado_.isEmpty()) return terminar(true, QStringLiteral("Reporte enviado a la impresora."));
  // The template keeps the last report, as a saved workbook would.
  const QString e = reemplazarPlantilla(exportado_, plantilla_);
  if (!e.isEmpty())
    return terminar(false, QStringLiteral("El reporte se exportó en %1, pero no se pudo guardar la plantilla %2: %3")
                               .arg(nativa(exportado_), nativa(plantilla_), e));
  terminar(true, QStringLiteral("Reporte exportado en %1").arg(nativa(exportado_)));
}

void Reporte::terminar(bool ok, const QString& mensaje) {
  // State is reset before terminado is emitted, so a slot on terminado can start the next report
  // at once. The critical box follows the signal and is skipped while the program is ending.
  trabajo_ = 0;
  exportado_.clear();
  emit terminado(ok, mensaje);
  if (!ok && s_.prompter && !s_.terminando) s_.prompter->mensaje(mensaje, plat::Critico, QStringLiteral("Reporte"));
}

}  // namespace cons
