// The spreadsheet automation against a real LibreOffice; what it writes is read back with an
// independent reader (Debian's python3-xlrd).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>

#include "platform/office/hojacalculo.h"
#include "platform/office/trabajohojacalculo.h"
#include "support/lectorxls.h"
#include "support/pdf.h"

using namespace plat;

namespace {

using prueba::celda;
using prueba::leerXls;

// The 100 × 17 block of the tests: numbers, texts and holes.
ValorCelda valorBloque(int f, int c) {
  // A cell is empty when row + column is a multiple of 7, else even columns hold numbers and odd
  // ones texts: (0,0) is empty, (1,2) is 1 × 17 + 2 + 0.5 = 19.5, (1,3) is "t1-3".
  if ((f + c) % 7 == 0) return std::monostate{};
  if (c % 2 == 0) return f * 17.0 + c + 0.5;
  return QStringLiteral("t%1-%2").arg(f).arg(c);
}

// Rows of valorBloque values, row f and column c counted from 0.
FilasCeldas bloque(int filas, int columnas) {
  FilasCeldas b;
  for (int f = 0; f < filas; ++f) {
    QList<ValorCelda> fila;
    for (int c = 0; c < columnas; ++c) fila << valorBloque(f, c);
    b << fila;
  }
  return b;
}

// kill with signal 0 only probes; any error but ESRCH, such as EPERM, still means the process
// exists.
bool vive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

}  // namespace

// Runs the spreadsheet layer against a real office shared by the slots, so their order matters:
// initTestCase makes the template every slot copies, and the service made in
// trabajoFueraDelHiloDeLaInterfaz is used by the two slots after it.
class TestHojaCalculo : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // Shared connection on the "perfil" profile, used by most slots and adopted by
  // adoptaLaOficinaDelMismoPerfil.
  std::unique_ptr<OficinaCalc> oficina_;
  // Made by trabajoFueraDelHiloDeLaInterfaz and kept for the later slots.
  std::unique_ptr<ServicioHojaCalculo> servicio_;
  QString plantilla_;

  QString ruta(const QString& nombre) const { return dir_.filePath(nombre); }

  // A fresh copy of the three-sheet template under an extension the office does not know.
  QString copiaPlantilla(const QString& nombre) {
    const QString r = ruta(nombre);
    // A copy left from an earlier case is removed first, since QFile::copy does not overwrite.
    QFile::remove(r);
    // An empty path tells the caller the copy failed.
    if (!QFile::copy(plantilla_, r)) return {};
    return r;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // DISPLAY is removed from the environment, so the office started from here has no X display to
    // use.
    qunsetenv("DISPLAY");
    OpcionesOficina op;
    op.carpetaPerfil = ruta("perfil");
    oficina_ = std::make_unique<OficinaCalc>(op);
    plantilla_ = ruta("Reporte.rep");
    // Converts the .fods fixture to the .rep template, then checks with the reader that it has the
    // three sheets and the text in sheet 1, B2.
    const auto r = oficina_->convertir(QStringLiteral(ZEV_SOURCE_DIR "/tests/fixtures/office/tres_hojas.fods"), plantilla_);
    QVERIFY2(r.ok(), qPrintable(r.error));
    const auto l = leerXls(plantilla_);
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    QCOMPARE(l.hojas, (QStringList{"Temperaturas", "Tarjas", "Puchos"}));
    QCOMPARE(l["1!B2"].valor.toString(), QStringLiteral("Sector:"));
  }

  void cleanupTestCase() {
    // The service is released before the shared connection.
    servicio_.reset();
    oficina_.reset();
  }

  // rangoDe takes a sheet and an A1 address or range; Rango holds sheet, row, column, rows and
  // columns, counted from 1.
  void direcciones() {
    struct Caso {
      QString texto;
      std::optional<Rango> esperado;
    };
    // B15:H30 is row 15, column 2, 30 − 15 + 1 = 16 rows and 7 columns; lower case, reversed
    // corners and $ are accepted, AA is column 27, and row 0, digits first, empty text and a
    // dangling colon are refused.
    const QList<Caso> casos = {
        {"C5", Rango{2, 5, 3, 1, 1}},
        {"b15:h30", Rango{2, 15, 2, 16, 7}},
        {"H30:B15", Rango{2, 15, 2, 16, 7}},
        {"$A$1", Rango{2, 1, 1, 1, 1}},
        {"AA100", Rango{2, 100, 27, 1, 1}},
        {"A0", std::nullopt},
        {"5C", std::nullopt},
        {"", std::nullopt},
        {"C5:", std::nullopt},
    };
    for (const auto& c : casos) {
      const auto r = rangoDe(2, c.texto);
      QVERIFY2(r.has_value() == c.esperado.has_value(), qPrintable(c.texto));
      if (!r) continue;
      QVERIFY2(r->hoja == 2 && r->fila == c.esperado->fila && r->columna == c.esperado->columna &&
                   r->filas == c.esperado->filas && r->columnas == c.esperado->columnas,
               qPrintable(c.texto));
    }
  }

  // Cells, a bulk block, emptying, borders and alignment, saved over the file and as a copy.
  void escribeYGuarda() {
    const QString libro = copiaPlantilla("escribir.rep");
    auto& o = *oficina_;
    QVERIFY2(o.abrir(libro).ok(), "abrir");
    for (int h = 1; h <= 3; ++h) {
      QVERIFY(o.escribir(h, 5, 3, QStringLiteral("Túnel Ñuble %1").arg(h)).ok());
      QVERIFY(o.escribir(h, 5, 6, 1234.0).ok());
    }
    // 100 × 17 block from A33, filling rows 33..132 and columns A..Q.
    QVERIFY(o.escribir(1, 33, 1, bloque(100, 17)).ok());
    // An earlier, longer content: emptied, formats kept.
    QVERIFY(o.escribir(1, 140, 2, FilasCeldas{{1.0, 2.0}, {3.0, 4.0}}).ok());
    QVERIFY(o.bordes({Rango{1, 140, 2, 2, 2}}, Bordes::Cuadricula).ok());
    // Empties from A140 across 1000 rows and 18 columns, far past the 2×2 written at B140.
    QVERIFY(o.vaciar(Rango{1, 140, 1, 1000, 18}).ok());
    QVERIFY(o.vaciar(*rangoDe(1, "B2")).ok());
    // Statistics-like block: every cell boxed; a second block boxed then cleared.
    QVERIFY(o.bordes({*rangoDe(1, "B15:H30")}, Bordes::Cuadricula).ok());
    QVERIFY(o.bordes({*rangoDe(2, "B16:F20")}, Bordes::Cuadricula).ok());
    // Gridded and then set to Ninguno, so sheet 2's B16:F20 ends with no lines.
    QVERIFY(o.bordes({*rangoDe(2, "B16:F20")}, Bordes::Ninguno).ok());
    QVERIFY(o.bordes({*rangoDe(3, "B16:F20")}, Bordes::Contorno).ok());
    QVERIFY(o.alinear({*rangoDe(1, "C33:C40"), *rangoDe(1, "E50")}, Alineacion::Centro).ok());
    QVERIFY(o.alinear({*rangoDe(1, "C140")}, Alineacion::Izquierda).ok());
    const QString copia = ruta("Procesos/escribir.xls");
    QDir().mkpath(ruta("Procesos"));
    // The copy is saved before A1 is written, so that text must appear only in the template.
    QVERIFY(o.guardarCopia(copia).ok());
    QVERIFY(o.escribir(1, 1, 1, QStringLiteral("solo en la plantilla")).ok());
    QVERIFY(o.guardar().ok());
    o.cerrar();
    QVERIFY(!o.abierto());

    // Nothing of the atomic saves is left behind.
    QCOMPARE(QDir(dir_.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    // Only the finished .xls is in Procesos.
    QCOMPARE(QDir(ruta("Procesos")).entryList(QDir::Files | QDir::Hidden), QStringList{"escribir.xls"});

    const auto l = leerXls(copia);
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    QCOMPARE(l.hojas.size(), 3);
    for (int h = 1; h <= 3; ++h) {
      QCOMPARE(l[celda(h, 5, 3)].valor.toString(), QStringLiteral("Túnel Ñuble %1").arg(h));
      QCOMPARE(l[celda(h, 5, 6)].valor.toDouble(), 1234.0);
    }
    for (int f = 0; f < 100; ++f) {
      for (int c = 0; c < 17; ++c) {
        const auto v = valorBloque(f, c);
        const auto leida = l[celda(1, 33 + f, 1 + c)].valor;
        if (std::holds_alternative<std::monostate>(v))
          QVERIFY2(leida.isNull() || leida.toString().isEmpty(), qPrintable(celda(1, 33 + f, 1 + c)));
        else if (auto n = std::get_if<double>(&v))
          QCOMPARE(leida.toDouble(), *n);
        else
          QCOMPARE(leida.toString(), std::get<QString>(v));
      }
    }
    QVERIFY(l["1!B2"].valor.isNull());
    QVERIFY(l["1!B140"].valor.isNull() && l["1!C141"].valor.isNull());
    QCOMPARE(l["1!B140"].arriba, 1);  // emptying keeps the borders
    // C140 was aligned Izquierda and reads 1, while the Centro cells below read 2.
    QCOMPARE(l["1!C140"].alineacion, 1);
    // Every cell of B15:H30 boxed with thin lines; I15 and B31 untouched.
    for (const QString k : {"1!B15", "1!H15", "1!E22", "1!B30", "1!H30"}) {
      const auto c = l[k];
      QVERIFY2(c.arriba == 1 && c.abajo == 1 && c.izquierda == 1 && c.derecha == 1, qPrintable(k));
    }
    QCOMPARE(l["1!I15"].derecha, 0);
    QCOMPARE(l["1!B31"].abajo, 0);
    // Sheet 2's grid was removed, so these lines add up to zero.
    QCOMPARE(l["2!D18"].arriba + l["2!D18"].izquierda + l["2!B16"].arriba, 0);
    // Outline only: an inner cell has no lines, a corner has its two outer ones.
    QCOMPARE(l["3!D18"].arriba + l["3!D18"].abajo + l["3!D18"].izquierda + l["3!D18"].derecha, 0);
    // B16 is the outline's top-left corner: top and left lines, no right one.
    QVERIFY(l["3!B16"].arriba == 1 && l["3!B16"].izquierda == 1 && l["3!B16"].derecha == 0);
    QCOMPARE(l["1!C33"].alineacion, 2);
    QCOMPARE(l["1!C40"].alineacion, 2);
    QCOMPARE(l["1!E50"].alineacion, 2);
    QCOMPARE(l["1!C41"].alineacion, 0);
    QVERIFY(l["1!A1"].valor.toString() != QStringLiteral("solo en la plantilla"));

    // The template itself holds the saved workbook, still an Excel 97 file.
    const auto p = leerXls(libro);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p["1!A1"].valor.toString(), QStringLiteral("solo en la plantilla"));
    // D34 is block row 1, column 3, the text "t1-3".
    QCOMPARE(p["1!D34"].valor.toString(), QStringLiteral("t1-3"));
  }

  // Each call prints one sheet only, with all of its pages.
  void imprimeCadaHojaEnUnArchivo() {
    const QString libro = copiaPlantilla("imprimir.rep");
    auto& o = *oficina_;
    QVERIFY(o.abrir(libro).ok());
    // 300 rows make sheet 1 several pages long; sheet 3 gets a single text.
    QVERIFY(o.escribir(1, 33, 1, bloque(300, 17)).ok());
    QVERIFY(o.escribir(3, 16, 2, QStringLiteral("un pucho")).ok());
    const auto r1 = o.imprimir(1, ruta("hoja1.pdf"));
    QVERIFY2(r1.ok(), qPrintable(r1.error));
    const auto r3 = o.imprimir(3, ruta("hoja3.pdf"));
    QVERIFY2(r3.ok(), qPrintable(r3.error));
    o.cerrar();
    // Sheet 1 prints on more than three pages and sheet 3 on one, so each PDF holds its own sheet
    // alone.
    QVERIFY(prueba::paginasPdf(ruta("hoja1.pdf")) > 3);
    QCOMPARE(prueba::paginasPdf(ruta("hoja3.pdf")), 1);
  }

  // Each case runs one call and checks its error text for the expected words; order matters, since
  // "hoja inexistente" opens libro and the cases after it work on that open book.
  void errores() {
    auto& o = *oficina_;
    QFile basura(ruta("basura.rep"));
    QVERIFY(basura.open(QIODevice::WriteOnly));
    basura.write("esto no es un libro\n1;2;3\n");
    basura.close();
    const QString libro = copiaPlantilla("errores.rep");
    OpcionesOficina sinOficina;
    // Path to an office program that does not exist.
    sinOficina.programa = ruta("no-hay/soffice");
    sinOficina.carpetaPerfil = ruta("perfil-sin-oficina");
    OficinaCalc ausente(sinOficina);

    struct Caso {
      const char* nombre;
      std::function<ResultadoOficina()> paso;
      QString esperado;
    };
    const QList<Caso> casos = {
        {"oficina ausente", [&] { return ausente.conectar(); }, "No se encontró LibreOffice"},
        {"libro ausente", [&] { return o.abrir(ruta("no-existe.rep")); }, "No se encuentra el libro"},
        {"no es un libro", [&] { return o.abrir(ruta("basura.rep")); }, "no es un libro de Excel legible"},
        {"sin libro abierto", [&] { return o.escribir(1, 1, 1, 1.0); }, "No hay ningún libro abierto."},
        {"hoja inexistente", [&] { return o.abrir(libro).ok() ? o.escribir(4, 1, 1, 1.0) : ResultadoOficina{}; },
         "El libro no tiene la hoja 4."},
        {"fuera de la hoja", [&] { return o.bordes({Rango{1, 1, 20000, 1, 1}}, Bordes::Contorno); }, "no cabe en la hoja"},
        // Several ranges share one lookup per sheet, and each is still checked.
        {"hoja inexistente entre varios rangos",
         [&] { return o.alinear({Rango{1, 1, 1, 1, 1}, Rango{4, 1, 1, 1, 1}}, Alineacion::Centro); },
         "El libro no tiene la hoja 4."},
        {"fuera de una hoja ya vista",
         [&] { return o.bordes({Rango{1, 1, 1, 1, 1}, Rango{1, 1, 20000, 1, 1}}, Bordes::Contorno); },
         "no cabe en la hoja"},
        {"carpeta de la copia ausente", [&] { return o.guardarCopia(ruta("no-hay/copia.xls")); }, "No existe la carpeta"},
        {"carpeta de impresión ausente", [&] { return o.imprimir(1, ruta("no-hay/hoja.pdf")); }, "no existe la carpeta"},
    };
    // The error text is quoted in the failure message so a changed wording shows what was actually
    // said.
    for (const auto& c : casos) {
      const auto r = c.paso();
      QVERIFY2(r.error.contains(c.esperado), qPrintable(QStringLiteral("%1: «%2»").arg(c.nombre, r.error)));
    }
    o.cerrar();
    // Neither the copy nor the print created the missing folder.
    QVERIFY(!QFileInfo::exists(ruta("no-hay")));
  }

  // A second connection on the same profile adopts the running office instead of starting one.
  void adoptaLaOficinaDelMismoPerfil() {
    // The shared connection is ensured first, so the second one finds an office already running on
    // the same profile.
    QVERIFY(oficina_->conectar().ok());
    OpcionesOficina op;
    op.carpetaPerfil = ruta("perfil");
    OficinaCalc otra(op);
    QVERIFY(otra.conectar().ok());
    // pidOficina 0 shows this connection started no process of its own.
    QCOMPARE(otra.pidOficina(), qint64(0));
    QVERIFY(otra.abrir(copiaPlantilla("otra.rep")).ok());
    QVERIFY(otra.escribir(2, 16, 2, 7.0).ok());
    otra.cerrar();
  }

  // The job runs on the office thread: the UI thread keeps turning meanwhile.
  void trabajoFueraDelHiloDeLaInterfaz() {
    OpcionesOficina op;
    // A separate profile, so the service must start an office of its own, which r.arranque
    // confirms.
    op.carpetaPerfil = ruta("perfil-servicio");
    servicio_ = std::make_unique<ServicioHojaCalculo>(op);
    QSignalSpy terminado(servicio_.get(), &ServicioHojaCalculo::terminado);

    TrabajoHojaCalculo t;
    t.libro = copiaPlantilla("servicio.rep");
    // Seven operations chained on one job; hechas must count all of them.
    t.escribir(1, 5, 3, QStringLiteral("Túnel 3"))
        .escribir(1, 33, 1, bloque(2000, 17))
        .bordes({*rangoDe(1, "B15:H30")}, Bordes::Cuadricula)
        .alinear({*rangoDe(1, "C33:R2032")}, Alineacion::Centro)
        .guardar()
        .guardarCopia(ruta("servicio.xls"))
        .imprimir(1, ruta("servicio.pdf"));
    // A 10 ms timer on this thread counts how often the event loop turned while the job ran.
    int tics = 0;
    QTimer reloj;
    connect(&reloj, &QTimer::timeout, [&] { ++tics; });
    reloj.start(10);
    const int id = servicio_->ejecutar(t);
    // ejecutar returns at once with the job counted as pending.
    QCOMPARE(servicio_->pendientes(), 1);
    QVERIFY(terminado.wait(180000));
    reloj.stop();

    QCOMPARE(terminado.at(0).at(0).toInt(), id);
    const auto r = terminado.at(0).at(1).value<ResultadoTrabajo>();
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.hechas, static_cast<int>(t.operaciones.size()));
    QVERIFY(r.arranque);
    QCOMPARE(servicio_->pendientes(), 0);
    // A cold start takes seconds; the timer must have kept ticking through them.
    QVERIFY2(tics >= r.milisegundos / 10 / 4, qPrintable(QStringLiteral("%1 tics en %2 ms").arg(tics).arg(r.milisegundos)));
    const auto l = leerXls(ruta("servicio.xls"));
    QCOMPARE(l["1!C5"].valor.toString(), QStringLiteral("Túnel 3"));
    // C2032 is block row 2032 − 33 = 1999 and column 2, so 1999 × 17 + 2 + 0.5.
    QCOMPARE(l["1!C2032"].valor.toDouble(), 1999 * 17.0 + 2 + 0.5);
    QCOMPARE(l["1!R2032"].alineacion, 2);
    QVERIFY(prueba::paginasPdf(ruta("servicio.pdf")) > 10);
  }

  void fallosDeUnTrabajo() {
    QVERIFY(servicio_);
    QSignalSpy terminado(servicio_.get(), &ServicioHojaCalculo::terminado);
    // Stops at the first failure: what follows, the save too, is not done.
    TrabajoHojaCalculo t;
    t.libro = copiaPlantilla("fallo.rep");
    // The template's bytes before the job, to show afterwards that it was not saved.
    const QByteArray antes = [&] {
      QFile f(t.libro);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The second step names sheet 9, which the template lacks, so hechas stops at 1 and guardar
    // never runs.
    t.escribir(1, 5, 3, 1.0).escribir(9, 5, 3, 2.0).guardar();
    TrabajoHojaCalculo sinPlantilla;
    sinPlantilla.libro = ruta("no-existe.rep");
    sinPlantilla.guardar();
    servicio_->ejecutar(t);
    // Two jobs queued back to back; the checks expect their results in the order queued.
    servicio_->ejecutar(sinPlantilla);
    QVERIFY(QTest::qWaitFor([&] { return terminado.size() == 2; }, 120000));
    const auto r1 = terminado.at(0).at(1).value<ResultadoTrabajo>();
    QCOMPARE(r1.hechas, 1);
    QVERIFY2(r1.error.contains("El libro no tiene la hoja 9."), qPrintable(r1.error));
    QFile f(t.libro);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), antes);
    const auto r2 = terminado.at(1).at(1).value<ResultadoTrabajo>();
    // The missing book fails before any operation, so hechas is 0.
    QCOMPARE(r2.hechas, 0);
    QVERIFY2(r2.error.contains("No se encuentra el libro"), qPrintable(r2.error));
  }

  // Warm jobs reuse the office; a dead office is started again; closing the service ends it.
  void oficinaReutilizadaReiniciadaYTerminada() {
    QVERIFY(servicio_);
    QSignalSpy terminado(servicio_.get(), &ServicioHojaCalculo::terminado);
    // Runs one small job and waits for its result; with none within 180 s it returns a result
    // built from "sin respuesta".
    auto correr = [&](const QString& nombre) {
      TrabajoHojaCalculo t;
      t.libro = copiaPlantilla(nombre + ".rep");
      t.escribir(2, 16, 2, QStringLiteral("tarja")).guardarCopia(ruta(nombre + ".xls"));
      terminado.clear();
      servicio_->ejecutar(t);
      const bool llego = terminado.wait(180000);
      return llego ? terminado.at(0).at(1).value<ResultadoTrabajo>() : ResultadoTrabajo{"sin respuesta"};
    };
    const auto tibio = correr("tibio");
    QVERIFY2(tibio.ok(), qPrintable(tibio.error));
    // The office from the previous slot is still running, so this job starts none.
    QVERIFY(!tibio.arranque);

    const qint64 pid = servicio_->pidOficina();
    QVERIFY(vive(pid));
    ::kill(-static_cast<pid_t>(pid), SIGKILL);  // the office's own process group
    QVERIFY(QTest::qWaitFor([&] { return !vive(pid); }, 20000));

    const auto otra = correr("reiniciado");
    QVERIFY2(otra.ok(), qPrintable(otra.error));
    // The dead office is noticed and a new one started for this job.
    QVERIFY(otra.arranque);
    QCOMPARE(leerXls(ruta("reiniciado.xls"))["2!B16"].valor.toString(), QStringLiteral("tarja"));

    const qint64 nuevo = servicio_->pidOficina();
    QVERIFY(nuevo != pid && vive(nuevo));
    servicio_.reset();
    // Destroying the service ends the office it started.
    QVERIFY(!vive(nuevo));
  }
};

QTEST_MAIN(TestHojaCalculo)
#include "test_hojacalculo.moc"
