/*
 * Drives a headless LibreOffice through UNO to open, fill, format, save, print and convert Excel
 * 97 workbooks, and turns each failure into a Spanish message instead of an exception. OficinaCalc
 * keeps its state in Impl: a local UNO context, a bridge to an office reached over a pipe named
 * after the profile folder, the office desktop, and at most one open workbook with its path and
 * its original printer. The cell, format, save and print calls need a workbook that abrir()
 * loaded; abrir() connects by itself through conectar(). Each public call runs its office work
 * through Impl::intentar, which also drops an office that stopped answering so the next conectar()
 * finds or starts another. rangoDe turns A1-style text into the 1-based Rango those calls take.
 */
#include "platform/office/hojacalculo.h"
#include "platform/espanol.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellHoriJustify.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/view/PrintableState.hpp>
#include <com/sun/star/view/XPrintJobBroadcaster.hpp>
#include <com/sun/star/view/XPrintJobListener.hpp>
#include <com/sun/star/view/XPrintable.hpp>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace plat {

namespace {

OUString ascii(const char* s) { return OUString::createFromAscii(s); }

template <class T>
Sequence<T> secuencia(const std::vector<T>& v) {
  // Copies the vector's elements into a new UNO sequence; an empty vector gives an empty sequence.
  return Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

// The workbook format throughout: the template's, and the copies' (a real .xls).
OUString filtro() { return ascii("MS Excel 97"); }

// Printing into a file needs a printer to lay the pages out; a machine may have none, so the
// private profile declares one of its own that writes PDF and can never reach paper.
constexpr char kImpresoraArchivo[] = "zevurivov-archivo";
// Written to the profile's user/psprint/psprint.conf before every start of the office. Its section
// name must match kImpresoraArchivo, which imprimir() selects by name when printing to a file.
constexpr char kConfImpresoras[] =
    "[zevurivov-archivo]\n"
    "Printer=SGENPRT/zevurivov-archivo\n"
    "DefaultPrinter=0\n"
    "Location=\n"
    "Comment=\n"
    "Command=false\n"
    "QuickCommand=\n"
    "Features=\n"
    "Copies=1\n"
    "Orientation=Portrait\n"
    "Scale=100\n"
    "MarginAdjust=0,0,0,0\n"
    "ColorDepth=24\n"
    "PSLevel=0\n"
    "PDFDevice=1\n"
    "ColorDevice=0\n"
    "PPD_PageSize=A4\n";

OUString ou(const QString& s) {
  // Both types hold UTF-16 code units, so the text passes unit for unit with no conversion; the
  // length comes from size(), not from a terminator.
  return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), static_cast<sal_Int32>(s.size()));
}

QString qs(const OUString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

// Relative paths are first made absolute against the current folder; the office loads and stores
// by URL, so spaces and non-ASCII letters come out percent-encoded.
OUString urlDe(const QString& ruta) {
  return ou(QUrl::fromLocalFile(QFileInfo(ruta).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

css::beans::PropertyValue propiedad(const char* nombre, const Any& valor) {
  css::beans::PropertyValue p;
  p.Name = OUString::createFromAscii(nombre);
  p.Value = valor;
  return p;
}

// A failure already worded for the user.
struct Fallo {
  QString mensaje;
};

// The office's own (English) text goes to standard error for support; the operator reads Spanish.
QString detalle(const css::uno::Exception& e) {
  const QString m = qs(e.Message).trimmed();
  if (!m.isEmpty()) std::fprintf(stderr, "zevurivov: LibreOffice: %s\n", qUtf8Printable(m));
  return QStringLiteral("error de LibreOffice");
}

// The default profile sits in the temporary folder and is named after USER, or after the numeric
// uid when USER is unset, so each user gets a profile, and therefore a pipe, of their own.
QString carpetaPerfilPorOmision() {
  QString usuario = qEnvironmentVariable("USER");
  if (usuario.isEmpty()) usuario = QString::number(::getuid());
  return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
      .filePath(QStringLiteral("zevurivov-oficina-") + usuario);
}

// Collects the states of one print job: the office reports failures only through them.
class OyenteImpresion : public cppu::WeakImplHelper1<css::view::XPrintJobListener> {
public:
  // Called by the office on its own thread. Every state is kept in arrival order under the mutex,
  // and waiters are woken to check again for an end.
  void SAL_CALL printJobEvent(const css::view::PrintJobEvent& e) override {
    std::lock_guard<std::mutex> g(m_);
    estados_.push_back(e.State);
    cv_.notify_all();
  }
  void SAL_CALL disposing(const css::lang::EventObject&) override {}

  // Waits for the job to end; returns the final state, or JOB_STARTED when none came.
  css::view::PrintableState esperarFin(std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> g(m_);
    // The predicate guards against spurious wakeups and also catches states that came before the
    // wait began; on timeout, fin() is checked once more.
    cv_.wait_for(g, limite, [this] { return fin().has_value(); });
    auto f = fin();
    return f ? *f : css::view::PrintableState_JOB_STARTED;
  }
  // True once any state came, whatever it was; imprimir() uses it both to choose how long to wait
  // and to detect a job that never started.
  bool empezo() {
    std::lock_guard<std::mutex> g(m_);
    return !estados_.empty();
  }

private:
  // An aborting, failing or completed state wins over spooled, whatever their order: for SPOOLED
  // then COMPLETED the result is COMPLETED. Must be called with m_ held.
  std::optional<css::view::PrintableState> fin() const {
    for (auto s : estados_) {
      if (s == css::view::PrintableState_JOB_ABORTED || s == css::view::PrintableState_JOB_FAILED ||
          s == css::view::PrintableState_JOB_SPOOLING_FAILED || s == css::view::PrintableState_JOB_COMPLETED)
        return s;
    }
    // Spooled is the end for a real printer; completed follows only for some drivers.
    for (auto s : estados_)
      if (s == css::view::PrintableState_JOB_SPOOLED) return s;
    return std::nullopt;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<css::view::PrintableState> estados_;
};

}  // namespace

// Accepts A1 or A1:B2 with optional $ signs and letters in either case; any other text, or row 0,
// gives nullopt. Letters count in base 26 with A as 1, so AB is 1*26+2 = 28. For "B3:A1" the
// corners are column 2 row 3 and column 1 row 1, which gives columna 1, fila 1, 2 columns and 3
// rows, so the corners may come in either order.
std::optional<Rango> rangoDe(int hoja, const QString& direccion) {
  static const QRegularExpression re(QStringLiteral("^\\$?([A-Z]{1,3})\\$?([0-9]{1,7})(?::\\$?([A-Z]{1,3})\\$?([0-9]{1,7}))?$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(direccion.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  auto columna = [](const QString& letras) {
    int n = 0;
    for (QChar c : letras) n = n * 26 + (c.toUpper().unicode() - 'A' + 1);
    return n;
  };
  Rango r;
  r.hoja = hoja;
  r.columna = columna(m.captured(1));
  r.fila = m.captured(2).toInt();
  if (r.fila < 1) return std::nullopt;
  if (m.capturedLength(3) > 0) {
    const int c2 = columna(m.captured(3));
    const int f2 = m.captured(4).toInt();
    if (f2 < 1) return std::nullopt;
    r.columnas = std::abs(c2 - r.columna) + 1;
    r.filas = std::abs(f2 - r.fila) + 1;
    r.columna = std::min(r.columna, c2);
    r.fila = std::min(r.fila, f2);
  }
  return r;
}

struct OficinaCalc::Impl {
  OpcionesOficina op;
  QString programa;
  // Always absolute, so one folder always maps to one pipe name.
  QString perfil;
  OUString tuberia;

  // The in-process UNO context, built once and kept across offices; only the destructor disposes
  // it.
  Reference<css::uno::XComponentContext> local;
  // The office's context over the pipe bridge; it is dropped together with the office.
  Reference<css::uno::XComponentContext> remoto;
  Reference<css::frame::XDesktop2> escritorio;
  // Set by arrancar(). An office that was already listening on the pipe is reached without one, so
  // terminar() can only ask that office to end.
  std::unique_ptr<QProcess> proceso;

  // libro and hojas are two views of the single open workbook and are always cleared together.
  Reference<css::lang::XComponent> libro;
  Reference<css::sheet::XSpreadsheetDocument> hojas;
  // Absolute path of the open workbook, which guardar() writes back to.
  QString rutaLibro;
  OUString impresoraSistema;  // the default printer the workbook got when opened

  // Runs one office action; turns every exception into a message. A lost office is
  // forgotten so that the next conectar() starts a new one.
  template <class F>
  ResultadoOficina intentar(const QString& que, F&& f) {
    try {
      f();
      return {};
    } catch (const Fallo& e) {
      return {e.mensaje};
    } catch (const css::lang::DisposedException& e) {
      olvidarOficina();
      return {que + QStringLiteral(": LibreOffice dejó de responder (") + detalle(e) + QStringLiteral(").")};
    } catch (const css::uno::RuntimeException& e) {
      // A runtime error can come from a dead bridge as well as from a bad call; vive() tells the
      // two apart with one more round trip.
      if (!vive()) {
        olvidarOficina();
        return {que + QStringLiteral(": LibreOffice dejó de responder.")};
      }
      return {que + QStringLiteral(": ") + detalle(e)};
    } catch (const css::uno::Exception& e) {
      return {que + QStringLiteral(": ") + detalle(e)};
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zevurivov: %s: %s\n", qUtf8Printable(que), e.what());
      return {que + QStringLiteral(": error interno del programa.")};
    } catch (...) {
      return {que + QStringLiteral(": error desconocido.")};
    }
  }

  // A cheap round trip to the office.
  bool vive() {
    // Any answer to the frame count proves that the bridge works; any exception, a broken pipe
    // included, counts as the office being gone.
    if (!escritorio.is()) return false;
    try {
      (void)escritorio->getFrames()->getCount();
      return true;
    } catch (...) {
      return false;
    }
  }

  // Drops the proxies only. The local context stays for reuse, the caller decides about the
  // process, and the workbook is not closed first.
  void olvidarOficina() {
    libro.clear();
    hojas.clear();
    rutaLibro.clear();
    escritorio.clear();
    remoto.clear();
  }

  void matarProceso() {
    if (!proceso) return;
    if (proceso->state() != QProcess::NotRunning) {
      // The office runs in its own process group: take its children with it.
      const auto pid = static_cast<pid_t>(proceso->processId());
      // setsid() in arrarcar's child made the office the leader of a group whose id is its own
      // pid, so a negative pid signals the whole group; kill() then lets QProcess see the end,
      // with up to 10 s to reap it.
      if (pid > 0) ::kill(-pid, SIGKILL);
      proceso->kill();
      proceso->waitForFinished(10000);
    }
    proceso.reset();
  }

  // Throws NoConnectException while nothing listens on the pipe, which callers use to decide
  // between starting an office and waiting for one; UNO_QUERY_THROW throws if the answer is not a
  // component context.
  Reference<css::uno::XComponentContext> resolver() {
    auto r = css::bridge::UnoUrlResolver::create(local);
    const OUString url = ascii("uno:pipe,name=") + tuberia + ascii(";urp;StarOffice.ComponentContext");
    return Reference<css::uno::XComponentContext>(r->resolve(url), UNO_QUERY_THROW);
  }

  void arrancar() {
    // Each failure before the start throws a Fallo whose Spanish message intentar passes on
    // unchanged.
    if (!QFileInfo(programa).isExecutable())
      throw Fallo{QStringLiteral("No se encontró LibreOffice (%1).").arg(QDir::toNativeSeparators(programa))};
    if (!QDir().mkpath(perfil + QStringLiteral("/user/psprint")))
      throw Fallo{QStringLiteral("No se pudo crear la carpeta de perfil de LibreOffice (%1).").arg(perfil)};
    // Rewritten on every start, so the file printer exists even in a fresh profile, and in place
    // before the office reads that profile.
    QFile conf(perfil + QStringLiteral("/user/psprint/psprint.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || conf.write(kConfImpresoras) < 0)
      throw Fallo{QStringLiteral("No se pudo escribir %1.").arg(conf.fileName())};
    conf.close();
    // Any earlier process this object started is ended before a new one takes its place in
    // proceso.
    matarProceso();
    proceso = std::make_unique<QProcess>();
    proceso->setProgram(programa);
    // --accept makes the office listen on the same pipe name that resolver() dials, and
    // UserInstallation points it at the private profile, so its printers and settings are kept
    // apart from any other office profile.
    proceso->setArguments({
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(perfil).toString(QUrl::FullyEncoded),
        QStringLiteral("--accept=pipe,name=") + qs(tuberia) + QStringLiteral(";urp;StarOffice.ComponentContext"),
    });
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));  // no display needed
    proceso->setProcessEnvironment(env);
    proceso->setStandardInputFile(QProcess::nullDevice());
    // Standard output truncates the log and standard error then appends to it, so both streams of
    // one run end up in soffice.log.
    proceso->setStandardOutputFile(QDir(perfil).filePath(QStringLiteral("soffice.log")));
    proceso->setStandardErrorFile(QDir(perfil).filePath(QStringLiteral("soffice.log")), QIODevice::Append);
    // Its own session: no terminal signal of ours reaches it, and it can be ended as a group.
    proceso->setChildProcessModifier([] { ::setsid(); });
    proceso->start();
    if (!proceso->waitForStarted(30000)) {
      // The error text is read before the QProcess that holds it is freed.
      const QString e = textoErrorProceso(*proceso);
      proceso.reset();
      throw Fallo{QStringLiteral("No se pudo iniciar LibreOffice: %1").arg(e)};
    }
    // The office needs time to open its pipe, so connecting is retried until it answers, the
    // process exits or op.segundosArranque runs out. Each round's 100 ms waitForFinished is both
    // the pause between tries and the check for an early exit.
    QDeadlineTimer limite(std::chrono::seconds(op.segundosArranque));
    for (;;) {
      try {
        remoto = resolver();
        return;
      } catch (const css::connection::NoConnectException&) {
      }
      if (proceso->waitForFinished(100)) {
        const int codigo = proceso->exitCode();
        proceso.reset();
        throw Fallo{QStringLiteral("LibreOffice terminó al iniciar (código %1).").arg(codigo)};
      }
      if (limite.hasExpired()) {
        matarProceso();
        throw Fallo{QStringLiteral("LibreOffice no respondió en %1 segundos.").arg(op.segundosArranque)};
      }
    }
  }

  // Reads the Name entry of the printer descriptor; the result is empty when the office reports
  // none.
  OUString impresora() {
    Reference<css::view::XPrintable> imprimible(libro, UNO_QUERY_THROW);
    OUString nombre;
    for (const auto& p : imprimible->getPrinter())
      if (p.Name == ascii("Name")) p.Value >>= nombre;
    return nombre;
  }

  // Setting the printer is skipped when it is already selected, so repeated jobs to the same
  // target leave the document's printer alone.
  void usarImpresora(const OUString& nombre) {
    if (impresora() == nombre) return;
    Reference<css::view::XPrintable>(libro, UNO_QUERY_THROW)
        ->setPrinter(secuencia<css::beans::PropertyValue>({propiedad("Name", Any(nombre))}));
  }

  void requiereLibro() const {
    if (!libro.is()) throw Fallo{QStringLiteral("No hay ningún libro abierto.")};
  }

  // Callers number sheets from 1 and the office from 0; any n outside 1 to the sheet count gives a
  // Fallo naming that sheet.
  Reference<css::sheet::XSpreadsheet> hoja(int n) {
    requiereLibro();
    Reference<css::container::XIndexAccess> todas(hojas->getSheets(), UNO_QUERY_THROW);
    if (n < 1 || n > todas->getCount())
      throw Fallo{QStringLiteral("El libro no tiene la hoja %1.").arg(n)};
    return Reference<css::sheet::XSpreadsheet>(todas->getByIndex(n - 1), UNO_QUERY_THROW);
  }

  Reference<css::table::XCellRange> celdas(const Rango& r) { return celdas(hoja(r.hoja), r); }

  // The range on its sheet h, already looked up.
  Reference<css::table::XCellRange> celdas(const Reference<css::sheet::XSpreadsheet>& h, const Rango& r) {
    // Rango is 1-based with a size, and the office wants 0-based inclusive corners: for fila 2,
    // columna 3, 4 rows by 5 columns the call is (2, 1, 6, 4). Zero or negative values are refused
    // before the office sees them.
    if (r.fila < 1 || r.columna < 1 || r.filas < 1 || r.columnas < 1)
      throw Fallo{QStringLiteral("Rango no válido en la hoja %1.").arg(r.hoja)};
    try {
      return h->getCellRangeByPosition(r.columna - 1, r.fila - 1, r.columna + r.columnas - 2,
                                       r.fila + r.filas - 2);
    } catch (const css::lang::IndexOutOfBoundsException&) {
      // A range past the sheet's edge is reported in the caller's own 1-based numbers.
      throw Fallo{QStringLiteral("El rango de la fila %1, columna %2 (%3 × %4) no cabe en la hoja %5.")
                      .arg(r.fila)
                      .arg(r.columna)
                      .arg(r.filas)
                      .arg(r.columnas)
                      .arg(r.hoja)};
    }
  }

  // One property object over several ranges, so a format is applied in one call.
  Reference<css::beans::XPropertySet> propiedadesDe(const std::vector<Rango>& rangos) {
    requiereLibro();
    // A single range needs no container, because its own cell range already carries the
    // properties.
    if (rangos.size() == 1) return Reference<css::beans::XPropertySet>(celdas(rangos[0]), UNO_QUERY_THROW);
    // The container comes from the workbook itself, and every address put into it comes from that
    // workbook's sheets.
    Reference<css::lang::XMultiServiceFactory> fabrica(libro, UNO_QUERY_THROW);
    Reference<css::sheet::XSheetCellRangeContainer> todos(
        fabrica->createInstance(ascii("com.sun.star.sheet.SheetCellRanges")), UNO_QUERY_THROW);
    Sequence<css::table::CellRangeAddress> direcciones(static_cast<sal_Int32>(rangos.size()));
    auto* p = direcciones.getArray();
    // Each sheet is looked up once: every lookup is a call into the office.
    std::map<int, Reference<css::sheet::XSpreadsheet>> vistas;
    for (const auto& r : rangos) {
      // operator[] adds an empty reference the first time a sheet appears, and that reference is
      // then filled once.
      auto& h = vistas[r.hoja];
      if (!h.is()) h = hoja(r.hoja);
      // celdas() still checks each range's bounds, so one bad range fails the whole call before
      // any format is applied.
      Reference<css::sheet::XCellRangeAddressable> a(celdas(h, r), UNO_QUERY_THROW);
      *p++ = a->getRangeAddress();
    }
    // false keeps the ranges as given instead of merging them.
    todos->addRangeAddresses(direcciones, false);
    return Reference<css::beans::XPropertySet>(todos, UNO_QUERY_THROW);
  }

  // Stores the workbook as Excel 97 into a new file beside `ruta`, then puts it in place.
  void guardarEn(const Reference<css::lang::XComponent>& doc, const QString& ruta) {
    const QFileInfo destino(ruta);
    const QDir carpeta = destino.absoluteDir();
    if (!carpeta.exists())
      throw Fallo{QStringLiteral("No existe la carpeta %1.").arg(QDir::toNativeSeparators(carpeta.path()))};
    // The temporary name starts with a dot and carries the first 12 characters of a fresh UUID,
    // such as .libro.xls.3f2a9c0b1d4e.tmp. Because it sits in the target's folder, it is on the
    // same file system, which rename() needs.
    const QString temporal = carpeta.filePath(QStringLiteral(".%1.%2.tmp")
                                                  .arg(destino.fileName(),
                                                       QUuid::createUuid().toString(QUuid::Id128).left(12)));
    Reference<css::frame::XStorable> almacen(doc, UNO_QUERY_THROW);
    // storeToURL writes a copy and leaves the document bound to where it was loaded from;
    // Overwrite covers a temporary name that already exists.
    const auto args = secuencia<css::beans::PropertyValue>(
        {propiedad("FilterName", Any(filtro())), propiedad("Overwrite", Any(true))});
    try {
      almacen->storeToURL(urlDe(temporal), args);
    } catch (...) {
      QFile::remove(temporal);
      throw;
    }
    // rename() replaces the target in one step, so readers see either the old workbook or the new
    // one, never a half-written file.
    if (::rename(QFile::encodeName(temporal).constData(), QFile::encodeName(destino.absoluteFilePath()).constData()) != 0) {
      // errno is read at once, before QFile::remove can change it.
      const QString e = textoErrno(errno);
      QFile::remove(temporal);
      throw Fallo{QStringLiteral("No se pudo reemplazar %1: %2").arg(QDir::toNativeSeparators(ruta), e)};
    }
  }

  void cerrarLibro() {
    if (!libro.is()) return;
    // The fields are cleared before the office is asked to close, so even a close that fails
    // leaves this object with no workbook.
    auto doc = libro;
    libro.clear();
    hojas.clear();
    rutaLibro.clear();
    cerrarDocumento(doc);
  }

  // Static because it serves both the open workbook and the documents convertir() loads only for a
  // moment.
  static void cerrarDocumento(const Reference<css::lang::XComponent>& doc) {
    try {
      Reference<css::util::XModifiable> m(doc, UNO_QUERY);
      if (m.is()) m->setModified(false);  // never a question about unsaved changes
      Reference<css::util::XCloseable> c(doc, UNO_QUERY);
      // Without XCloseable, dispose() is the only way left to release the document.
      if (c.is())
        c->close(true);
      else
        doc->dispose();
    } catch (...) {
      // A vetoed close leaves the document to the office, which now owns it.
    }
  }
};

OficinaCalc::OficinaCalc(OpcionesOficina opciones) : d(std::make_unique<Impl>()) {
  // The connection to the office is a pipe: an office that dies must give a failed call, not a
  // SIGPIPE that ends the whole program.
  std::signal(SIGPIPE, SIG_IGN);
  d->op = std::move(opciones);
  // ZEV_OFFICE_PROGRAM is a compile-time folder, and an explicit programa in the options wins over
  // it.
  d->programa = d->op.programa.isEmpty() ? QStringLiteral(ZEV_OFFICE_PROGRAM "/soffice") : d->op.programa;
  d->perfil = QDir(d->op.carpetaPerfil.isEmpty() ? carpetaPerfilPorOmision() : d->op.carpetaPerfil).absolutePath();
  // Pipe name per profile: one office per profile, found again by the next connection.
  const QByteArray h = QCryptographicHash::hash(d->perfil.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  // The name is the fixed prefix followed by 16 hex digits of the hash, so it stays short and
  // plain ASCII.
  d->tuberia = OUString::createFromAscii(("zevurivov" + h).constData());
}

OficinaCalc::~OficinaCalc() {
  // The office is ended before the local context is disposed, because the bridge to it was built
  // from that context.
  terminar();
  if (d->local.is()) {
    try {
      Reference<css::lang::XComponent>(d->local, UNO_QUERY_THROW)->dispose();
    } catch (...) {
    }
    d->local.clear();
  }
}

ResultadoOficina OficinaCalc::conectar() {
  // A live connection is reused, so repeated calls cost one round trip when nothing went wrong.
  if (d->escritorio.is() && d->vive()) return {};
  // A desktop that no longer answers can mean a hung office, so its process, if this object
  // started it, is killed before a new one is looked for.
  const bool habia = d->escritorio.is();
  d->olvidarOficina();
  if (habia) d->matarProceso();
  return d->intentar(QStringLiteral("No se pudo conectar con LibreOffice"), [&] {
    // The local context is built once per object, and later reconnects reuse it.
    if (!d->local.is()) {
      try {
        // As cppu::bootstrap() does: the office's fundamental bootstrap file brings every
        // type library (offapi too), which the bridge needs to carry calls.
        OUString ya;
        if (!rtl::Bootstrap::get(ascii("URE_BOOTSTRAP"), ya))
          rtl::Bootstrap::set(ascii("URE_BOOTSTRAP"),
                              rtl::Bootstrap::encode(urlDe(QStringLiteral(ZEV_OFFICE_PROGRAM "/fundamentalrc"))));
        d->local = cppu::defaultBootstrap_InitialComponentContext();
      } catch (const css::uno::Exception& e) {
        throw Fallo{QStringLiteral("No se pudo iniciar UNO: %1").arg(detalle(e))};
      }
    }
    // An office already started for this profile, by an earlier connection or an earlier run.
    try {
      d->remoto = d->resolver();
    } catch (const css::connection::NoConnectException&) {
      d->arrancar();  // a process of ours that no longer listens is ended first
    }
    // Reached for an office that was found and for one freshly started. If this throws, escritorio
    // stays empty, so the next conectar() goes through the whole sequence again.
    d->escritorio = css::frame::Desktop::create(d->remoto);
  });
}

qint64 OficinaCalc::pidOficina() const {
  // 0 when this object has no running office of its own, which includes an office only found on
  // the pipe.
  return d->proceso && d->proceso->state() != QProcess::NotRunning ? d->proceso->processId() : 0;
}

void OficinaCalc::terminar() {
  // The workbook is closed first, and cerrarDocumento discards any unsaved changes.
  d->cerrarLibro();
  if (d->escritorio.is()) {
    try {
      d->escritorio->terminate();
    } catch (...) {
      // The bridge goes down with the office; that is the expected end.
    }
  }
  d->olvidarOficina();
  if (d->proceso) {
    // After terminate(), the office gets 15 s to exit; then it and its children are killed. An
    // office only found on the pipe has no proceso and is just asked to terminate.
    if (!d->proceso->waitForFinished(15000)) d->matarProceso();
    d->proceso.reset();
  }
}

ResultadoOficina OficinaCalc::abrir(const QString& ruta) {
  // Any workbook open before is closed first, even when the new path turns out not to exist.
  d->cerrarLibro();
  if (!QFileInfo(ruta).isFile())
    return {QStringLiteral("No se encuentra el libro %1.").arg(QDir::toNativeSeparators(ruta))};
  if (auto r = conectar(); !r.ok()) return r;
  const QString que = QStringLiteral("No se pudo abrir el libro %1").arg(QDir::toNativeSeparators(ruta));
  return d->intentar(que, [&] {
    Reference<css::frame::XComponentLoader> cargador(d->escritorio, UNO_QUERY_THROW);
    // Hidden keeps any window away, macros are never run and links are not refreshed on load;
    // ReadOnly false keeps the workbook writable for guardar().
    const auto args = secuencia<css::beans::PropertyValue>({
        propiedad("FilterName", Any(filtro())),
        propiedad("Hidden", Any(true)),
        propiedad("ReadOnly", Any(false)),
        propiedad("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        propiedad("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
    });
    Reference<css::lang::XComponent> doc;
    try {
      // _blank with no search flags loads into a new frame, so no other document is replaced.
      doc = cargador->loadComponentFromURL(urlDe(ruta), ascii("_blank"), 0, args);
    } catch (const css::lang::IllegalArgumentException& e) {
      throw Fallo{que + QStringLiteral(": ") + detalle(e)};
    } catch (const css::io::IOException& e) {
      throw Fallo{que + QStringLiteral(": no es un libro de Excel legible (") + detalle(e) + QStringLiteral(").")};
    }
    if (!doc.is()) throw Fallo{que + QStringLiteral(": no es un libro de Excel legible.")};
    Reference<css::sheet::XSpreadsheetDocument> hojas(doc, UNO_QUERY);
    // A file that loads as something other than a spreadsheet is put in libro only so that
    // cerrarLibro() can close it and reset the fields.
    if (!hojas.is()) {
      d->libro = doc;
      d->cerrarLibro();
      throw Fallo{que + QStringLiteral(": no es un libro de hoja de cálculo.")};
    }
    d->libro = doc;
    d->hojas = hojas;
    d->rutaLibro = QFileInfo(ruta).absoluteFilePath();
    // Taken right after loading, before imprimir() can switch to the file printer, so paper jobs
    // can go back to this printer later.
    d->impresoraSistema = d->impresora();
  });
}

bool OficinaCalc::abierto() const { return d->libro.is(); }

ResultadoOficina OficinaCalc::escribir(int hoja, int fila, int columna, const FilasCeldas& filas) {
  const QString que = QStringLiteral("No se pudo escribir en la hoja %1").arg(hoja);
  return d->intentar(que, [&] {
    // Having nothing to write, even when every row is empty, counts as success without reaching
    // the office or checking for a workbook.
    if (filas.isEmpty()) return;
    qsizetype ancho = 0;
    // The block is as wide as the longest row: rows {1, "a"} and {2} make a 2 × 2 block whose
    // missing cell gets an empty string.
    for (const auto& f : filas) ancho = std::max(ancho, f.size());
    if (ancho == 0) return;
    auto rango = d->celdas({hoja, fila, columna, static_cast<int>(filas.size()), static_cast<int>(ancho)});
    Sequence<Sequence<Any>> datos(static_cast<sal_Int32>(filas.size()));
    auto* fd = datos.getArray();
    for (const auto& f : filas) {
      Sequence<Any> s(static_cast<sal_Int32>(ancho));
      auto* c = s.getArray();
      for (qsizetype i = 0; i < ancho; ++i) {
        if (i >= f.size()) {
          // setDataArray writes every cell of the block, so padding and unhandled value kinds
          // clear whatever those cells held.
          c[i] <<= OUString();
        } else if (const auto* n = std::get_if<double>(&f[i])) {
          c[i] <<= *n;
        } else if (const auto* t = std::get_if<QString>(&f[i])) {
          c[i] <<= ou(*t);
        } else {
          c[i] <<= OUString();
        }
      }
      *fd++ = s;
    }
    // The whole block goes in one call, so the office is reached once rather than once per cell.
    Reference<css::sheet::XCellRangeData>(rango, UNO_QUERY_THROW)->setDataArray(datos);
  });
}

ResultadoOficina OficinaCalc::escribir(int hoja, int fila, int columna, const ValorCelda& valor) {
  // A single value is written as a one-cell block through the same path.
  return escribir(hoja, fila, columna, FilasCeldas{{valor}});
}

ResultadoOficina OficinaCalc::vaciar(const Rango& rango) {
  return d->intentar(QStringLiteral("No se pudo vaciar la hoja %1").arg(rango.hoja), [&] {
    using namespace css::sheet::CellFlags;
    // Only values, dates, text and formulas are removed; formatting, borders and notes stay,
    // because their flags are not passed.
    Reference<css::sheet::XSheetOperation>(d->celdas(rango), UNO_QUERY_THROW)
        ->clearContents(VALUE | DATETIME | STRING | FORMULA);
  });
}

ResultadoOficina OficinaCalc::bordes(const std::vector<Rango>& rangos, Bordes bordes) {
  // An empty list succeeds without connecting or checking for a workbook; the message names only
  // the first range's sheet.
  if (rangos.empty()) return {};
  return d->intentar(QStringLiteral("No se pudieron trazar los bordes en la hoja %1").arg(rangos.front().hoja), [&] {
    css::table::BorderLine2 fina;
    fina.Color = 0;
    fina.LineStyle = css::table::BorderLineStyle::SOLID;
    fina.LineWidth = 26;  // 0.75 pt, what Excel calls thin
    fina.OuterLineWidth = 26;
    // Default-constructed, it has no width, which the office takes as no line.
    const css::table::BorderLine2 ninguna;
    const bool contorno = bordes != Bordes::Ninguno;
    const bool interior = bordes == Bordes::Cuadricula;
    css::table::TableBorder2 b;
    b.TopLine = b.BottomLine = b.LeftLine = b.RightLine = contorno ? fina : ninguna;
    // Outer lines are always valid, so Ninguno erases them. Inner lines are drawn for Cuadricula,
    // erased for Ninguno and left alone for Contorno.
    b.HorizontalLine = b.VerticalLine = interior ? fina : ninguna;
    b.IsTopLineValid = b.IsBottomLineValid = b.IsLeftLineValid = b.IsRightLineValid = true;
    // Around the range only: lines inside it are left as they are.
    b.IsHorizontalLineValid = b.IsVerticalLineValid = bordes != Bordes::Contorno;
    // Left invalid so that the distance between text and border is not changed.
    b.IsDistanceValid = false;
    d->propiedadesDe(rangos)->setPropertyValue(ascii("TableBorder2"), Any(b));
  });
}

ResultadoOficina OficinaCalc::alinear(const std::vector<Rango>& rangos, Alineacion alineacion) {
  if (rangos.empty()) return {};
  return d->intentar(QStringLiteral("No se pudo alinear en la hoja %1").arg(rangos.front().hoja), [&] {
    // STANDARD also remains for a value outside the four listed enumerators.
    css::table::CellHoriJustify j = css::table::CellHoriJustify_STANDARD;
    switch (alineacion) {
      case Alineacion::General: j = css::table::CellHoriJustify_STANDARD; break;
      case Alineacion::Izquierda: j = css::table::CellHoriJustify_LEFT; break;
      case Alineacion::Centro: j = css::table::CellHoriJustify_CENTER; break;
      case Alineacion::Derecha: j = css::table::CellHoriJustify_RIGHT; break;
    }
    d->propiedadesDe(rangos)->setPropertyValue(ascii("HoriJustify"), Any(j));
  });
}

ResultadoOficina OficinaCalc::guardar() {
  // The path is copied before intentar so the message can name it; with no workbook it is empty,
  // and requiereLibro() reports the actual cause.
  const QString ruta = d->rutaLibro;
  return d->intentar(QStringLiteral("No se pudo guardar el libro %1").arg(QDir::toNativeSeparators(ruta)), [&] {
    d->requiereLibro();
    d->guardarEn(d->libro, ruta);
    // After a successful store, the document counts as unchanged, which matches the file just
    // written.
    Reference<css::util::XModifiable> m(d->libro, UNO_QUERY);
    if (m.is()) m->setModified(false);
  });
}

// Writes the open workbook to another path while rutaLibro and the modified flag stay as they
// were, so guardar() still targets the original.
ResultadoOficina OficinaCalc::guardarCopia(const QString& ruta) {
  return d->intentar(QStringLiteral("No se pudo guardar la copia %1").arg(QDir::toNativeSeparators(ruta)),
                     [&] {
                       d->requiereLibro();
                       d->guardarEn(d->libro, ruta);
                     });
}

ResultadoOficina OficinaCalc::imprimir(int hoja, const QString& archivo) {
  const QString que = QStringLiteral("No se pudo imprimir la hoja %1").arg(hoja);
  return d->intentar(que, [&] {
    auto h = d->hoja(hoja);
    if (archivo.isEmpty()) {
      // An empty name, or the file printer's own name, means no usable default printer was found
      // when the workbook opened.
      if (d->impresoraSistema.isEmpty() || d->impresoraSistema == ascii(kImpresoraArchivo))
        throw Fallo{que + QStringLiteral(": no hay ninguna impresora predeterminada.")};
      d->usarImpresora(d->impresoraSistema);
    } else {
      if (!QFileInfo(archivo).absoluteDir().exists())
        throw Fallo{que + QStringLiteral(": no existe la carpeta %1.")
                              .arg(QDir::toNativeSeparators(QFileInfo(archivo).absolutePath()))};
      d->usarImpresora(ascii(kImpresoraArchivo));
      // The old file is removed so that the size check at the end judges this job's output, not an
      // earlier one.
      QFile::remove(archivo);
    }
    // The office prints the sheets selected in the workbook's view: just this one.
    Reference<css::frame::XModel> modelo(d->libro, UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheetView> vista(modelo->getCurrentController(), UNO_QUERY_THROW);
    vista->setActiveSheet(h);

    // A new listener per job, so states from an earlier print cannot be taken for this one.
    auto* oyente = new OyenteImpresion;
    const Reference<css::view::XPrintJobListener> refOyente(oyente);  // keeps it alive
    Reference<css::view::XPrintJobBroadcaster> emisor(d->libro, UNO_QUERY_THROW);
    emisor->addPrintJobListener(refOyente);
    // Wait makes print() return only after the job, and FileName sends the output to that file
    // instead of a device.
    std::vector<css::beans::PropertyValue> args{propiedad("Wait", Any(true))};
    if (!archivo.isEmpty()) args.push_back(propiedad("FileName", Any(urlDe(archivo))));
    // Stays JOB_STARTED when no final state arrives in time, which passes the state checks below.
    css::view::PrintableState estado = css::view::PrintableState_JOB_STARTED;
    try {
      Reference<css::view::XPrintable>(d->libro, UNO_QUERY_THROW)->print(secuencia(args));
      // With Wait the job is over when print() returns; its last state may trail behind.
      estado = oyente->esperarFin(std::chrono::seconds(oyente->empezo() ? 10 : 1));
    } catch (...) {
      // The listener is removed on every path, so the office keeps no reference to it after this
      // call.
      emisor->removePrintJobListener(refOyente);
      throw;
    }
    emisor->removePrintJobListener(refOyente);
    if (estado == css::view::PrintableState_JOB_ABORTED)
      throw Fallo{que + QStringLiteral(": la impresión se canceló.")};
    if (estado == css::view::PrintableState_JOB_FAILED || estado == css::view::PrintableState_JOB_SPOOLING_FAILED)
      throw Fallo{que + QStringLiteral(": la impresora rechazó el trabajo.")};
    // A job that never reported any state is treated as failed, even if print() returned normally.
    if (!oyente->empezo()) throw Fallo{que + QStringLiteral(": la impresión no comenzó.")};
    // A missing file also has size 0, so a missing output and an empty one are both caught here.
    if (!archivo.isEmpty() && QFileInfo(archivo).size() <= 0)
      throw Fallo{que + QStringLiteral(": no se generó el archivo %1.").arg(QDir::toNativeSeparators(archivo))};
  });
}

void OficinaCalc::cerrar() { d->cerrarLibro(); }

// Loads any file the office recognises, with no FilterName so the office detects the type, saves
// it as Excel 97 at destino through guardarEn and closes it; the open workbook and its fields are
// not touched.
ResultadoOficina OficinaCalc::convertir(const QString& origen, const QString& destino) {
  if (!QFileInfo(origen).isFile())
    return {QStringLiteral("No se encuentra el archivo %1.").arg(QDir::toNativeSeparators(origen))};
  if (auto r = conectar(); !r.ok()) return r;
  const QString que = QStringLiteral("No se pudo convertir %1").arg(QDir::toNativeSeparators(origen));
  return d->intentar(que, [&] {
    Reference<css::frame::XComponentLoader> cargador(d->escritorio, UNO_QUERY_THROW);
    const auto args = secuencia<css::beans::PropertyValue>({
        propiedad("Hidden", Any(true)),
        propiedad("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
    });
    Reference<css::lang::XComponent> doc = cargador->loadComponentFromURL(urlDe(origen), ascii("_blank"), 0, args);
    if (!doc.is()) throw Fallo{que + QStringLiteral(": LibreOffice no lo reconoce.")};
    // The document is closed whether the save succeeds or fails, so it does not linger in the
    // office.
    try {
      d->guardarEn(doc, destino);
    } catch (...) {
      Impl::cerrarDocumento(doc);
      throw;
    }
    Impl::cerrarDocumento(doc);
  });
}

}  // namespace plat
