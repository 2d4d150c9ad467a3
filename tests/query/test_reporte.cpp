// The process report: statistics, the plan of cells (checked on a simulated workbook), the data
// gathered from real databases, and reports made by a real LibreOffice, read back with xlrd.
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "processes/proceso.h"
#include "query/planreporte.h"
#include "query/reporte.h"
#include "support/instalacion.h"
#include "support/lectorxls.h"
#include "support/pdf.h"

using namespace prueba;
using plat::OperacionHoja;
using plat::ValorCelda;

namespace {

// What a job does to a workbook, without an office: contents, alignments and boxed cells by
// "sheet!A1" address, and the final saves and prints in order.
struct LibroSimulado {
  QHash<QString, ValorCelda> valores;
  QHash<QString, plat::Alineacion> alineaciones;
  QSet<QString> bordes;
  QStringList finales;  // "guardar", "copia <path>", "imprimir <sheet> <file>"

  template <class F>
  static void recorrer(const plat::Rango& r, F&& f) {
    for (int fi = r.fila; fi < r.fila + r.filas; ++fi)
      for (int c = r.columna; c < r.columna + r.columnas; ++c) f(celda(r.hoja, fi, c));
  }
  static bool dentro(const QString& k, const plat::Rango& r) {
    static const QRegularExpression re(QStringLiteral("^(\\d+)!([A-Z]+)(\\d+)$"));
    const auto m = re.match(k);
    int c = 0;
    for (QChar ch : m.captured(2)) c = c * 26 + (ch.unicode() - 'A' + 1);
    const int h = m.captured(1).toInt(), f = m.captured(3).toInt();
    return h == r.hoja && f >= r.fila && f < r.fila + r.filas && c >= r.columna && c < r.columna + r.columnas;
  }
  template <class H>
  static void quitar(H& h, const plat::Rango& r) {
    for (auto it = h.begin(); it != h.end();) it = dentro(it.key(), r) ? h.erase(it) : std::next(it);
  }

  void aplicar(const plat::TrabajoHojaCalculo& t) {
    using T = OperacionHoja::Tipo;
    for (const auto& o : t.operaciones) {
      switch (o.tipo) {
        case T::Escribir:
          for (int f = 0; f < o.valores.size(); ++f)
            for (int c = 0; c < o.valores[f].size(); ++c) {
              const auto k = celda(o.rangos[0].hoja, o.rangos[0].fila + f, o.rangos[0].columna + c);
              const auto& v = o.valores[f][c];
              const auto* s = std::get_if<QString>(&v);
              if (std::holds_alternative<std::monostate>(v) || (s && s->isEmpty()))
                valores.remove(k);
              else
                valores.insert(k, v);
            }
          break;
        case T::Vaciar: quitar(valores, o.rangos[0]); break;
        case T::Alinear:
          for (const auto& r : o.rangos) {
            if (o.alineacion == plat::Alineacion::General)
              quitar(alineaciones, r);
            else
              recorrer(r, [&](const QString& k) { alineaciones.insert(k, o.alineacion); });
          }
          break;
        case T::Bordes:
          for (const auto& r : o.rangos) {
            if (o.bordes == plat::Bordes::Ninguno) {
              for (auto it = bordes.begin(); it != bordes.end();) it = dentro(*it, r) ? bordes.erase(it) : std::next(it);
            } else {
              recorrer(r, [&](const QString& k) { bordes.insert(k); });
            }
          }
          break;
        case T::Guardar: finales << QStringLiteral("guardar"); break;
        case T::GuardarCopia: finales << QStringLiteral("copia ") + o.ruta; break;
        case T::Imprimir: finales << QStringLiteral("imprimir %1 %2").arg(o.hoja).arg(o.ruta); break;
      }
    }
  }
  QVariant operator[](const QString& k) const {
    if (!valores.contains(k)) return {};
    const auto& v = valores[k];
    if (const auto* n = std::get_if<double>(&v)) return *n;
    return std::get<QString>(v);
  }
};

mon::Muestra muestra(const QDateTime& t, std::vector<std::optional<double>> v) { return {t, std::move(v)}; }

const QDateTime kInicio(QDate(2026, 3, 14), QTime(8, 0, 0));

// A process of tunnel "Tunel1" with three probes, one of them outside the short-name list.
cons::DatosReporte datosDePrueba(int muestras, int tarjas, int puchos) {
  cons::DatosReporte d;
  d.sector = QStringLiteral("Tunel1");
  d.sensores = 3;
  d.etiquetas[0] = QStringLiteral("Termostato");
  d.etiquetas[1] = QStringLiteral("Sensor 1");
  d.etiquetas[2] = QStringLiteral("sensor 2");
  auto& x = d.proceso.datos;
  x.Proceso = QStringLiteral("P-7");
  x.Fecha_Ini = kInicio.date();
  x.Hora_Ini = kInicio.time();
  x.Producto = QStringLiteral("Uva");
  x.Pallets = tarjas;
  x.Puchos = puchos;
  x.Operador = QStringLiteral("Ana");
  x.Origen = QStringLiteral("Fundo");
  x.Destino = QStringLiteral("Puerto");
  x.Envase = QStringLiteral("Caja");
  x.Condicion = QStringLiteral("Buena");
  for (int c = 0; c < muestras; ++c)
    d.historia.push_back(muestra(kInicio.addSecs(60 * c), {c * 0.5 - 1.0, c == 1 ? std::nullopt : std::optional(3.25), 7.0}));
  for (int i = 0; i < tarjas; ++i)
    d.tarjas.push_back({QStringLiteral("T%1").arg(100 + i), QStringLiteral("Uva"), QStringLiteral("Emb"), QString()});
  for (int i = 0; i < puchos; ++i)
    d.puchos.push_back({QStringLiteral("U%1").arg(i), QString(), QStringLiteral("Bolsa"), QStringLiteral("Caja")});
  return d;
}

using prueba::leerXls;

QByteArray contenido(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestReporte : public QObject {
  Q_OBJECT

  // The installation of the office tests: tunnels "Tunel1" (3 probes) and "Tunel2" (2 probes).
  std::unique_ptr<Instalacion> inst_;
  mon::EstadoPrograma e_;
  std::unique_ptr<plat::ServicioHojaCalculo> oficina_;
  std::unique_ptr<cons::Reporte> reporte_;
  QTemporaryDir perfiles_;

  QString procesos(const QString& archivo = {}) const { return inst_->carpeta() + "/Procesos/Tunel1/" + archivo; }

  // A process of tunnel t started at `inicio`, finished at `fin` unless it is invalid, with
  // its tag rows numbered by the given prefix.
  void crearProceso(int t, const QString& numero, const QDateTime& inicio, const QDateTime& fin, int pallets,
                    int puchos, const QString& prefijo = QStringLiteral("T")) {
    mon::TipoProceso p;
    p.Proceso = numero;
    p.Fecha_Ini = inicio.date();
    p.Hora_Ini = inicio.time();
    p.Producto = "Cereza";
    p.Pallets = pallets;
    p.Puchos = puchos;
    p.Operador = "Ana";
    p.Origen = "Fundo Sur";
    p.Destino = "Puerto";
    p.Envase = "Caja 5 kg";
    p.Condicion = "Buena";
    QCOMPARE(proc::GuardarProceso(e_, inst_->servicios, t, p), proc::ResultadoInicio::Iniciado);
    if (fin.isValid()) QVERIFY(proc::CerrarProceso(inst_->servicios, e_.Sectores[t], "Sin novedad", "Luis", fin));
    plat::db::Error err;
    auto base = plat::db::Database::abrir(mon::archivoProcesos(inst_->servicios), inst_->servicios.claveBD, &err);
    QVERIFY(base);
    for (const QString tabla : {"Tarjas", "Puchos"}) {
      auto rs = base->consultar(QStringLiteral("SELECT rowid FROM \"%1\" WHERE \"Proceso\" = ? AND \"SectorFrio\" = ? ORDER BY rowid").arg(tabla),
                                {p.Proceso, e_.Sectores[t]}, &err);
      QVERIFY(rs);
      int i = 0;
      for (const auto& f : rs->filas())
        QVERIFY(base->ejecutar(QStringLiteral("UPDATE \"%1\" SET \"NroTarja\" = ?, \"Embalaje\" = ? WHERE rowid = ?").arg(tabla),
                               {QStringLiteral("%1%2-%3").arg(prefijo, tabla.left(1)).arg(++i), "Emb", f[0]}, &err));
    }
  }

  void agregarMuestras(int t, const QDateTime& desde, int cantidad, int pasoSegundos) {
    plat::db::Error err;
    auto base = plat::db::Database::abrir(mon::archivoHistoria(inst_->servicios, e_.Sectores[t]), inst_->servicios.claveBD, &err);
    QVERIFY(base);
    QVERIFY(base->comenzar(&err));
    for (int c = 0; c < cantidad; ++c) {
      QVector<std::pair<int, QVariant>> fila{{0, desde.addSecs(qint64(c) * pasoSegundos)}};
      for (int n = 1; n <= e_.NumSensores[t]; ++n)
        if (!(n == 2 && c == 1)) fila.push_back({n, std::round((c * 0.7 + n - 1.0) * 10.0) / 10.0});
      QVERIFY(base->agregar("Historia", fila, &err));
    }
    QVERIFY(base->confirmar(&err));
  }

  // Runs one report and waits for its end; the answer of terminado().
  std::pair<bool, QString> correr(const cons::DatosReporte& d, bool exportar) {
    QSignalSpy comenzado(reporte_.get(), &cons::Reporte::comenzado);
    QSignalSpy terminado(reporte_.get(), &cons::Reporte::terminado);
    if (!reporte_->generar(d, exportar)) return {false, "no empezó"};
    // Back at once: the office works on its own thread.
    if (comenzado.size() != 1 || !terminado.isEmpty()) return {false, "señales fuera de orden"};
    if (!terminado.wait(180000)) return {false, "sin respuesta"};
    return {terminado[0][0].toBool(), terminado[0][1].toString()};
  }

private slots:
  // --- Without an office ---

  void estadisticas_data() {
    QTest::addColumn<QVector<double>>("lecturas");  // NaN: the sample recorded nothing
    QTest::addColumn<QStringList>("esperado");
    const double nada = std::nan("");
    QTest::newRow("máximo, mínimo y promedio") << QVector<double>{2.0, 4.5, 3.0} << QStringList{"4,5", "2,0", "3,2"};
    QTest::newRow("50,0 queda fuera, 49,9 dentro") << QVector<double>{50.0, 49.9, 9.9} << QStringList{"49,9", "9,9", "29,9"};
    QTest::newRow("3,5 y 60,0") << QVector<double>{3.5, 60.0} << QStringList{"3,5", "3,5", "3,5"};
    QTest::newRow("todas sobre 50") << QVector<double>{50.0, 80.0} << QStringList{"", "", ""};
    QTest::newRow("ninguna lectura") << QVector<double>{nada, nada} << QStringList{"", "", ""};
    QTest::newRow("sin muestras") << QVector<double>{} << QStringList{"", "", ""};
    QTest::newRow("faltantes no cuentan") << QVector<double>{nada, 1.0, nada, 2.0} << QStringList{"2,0", "1,0", "1,5"};
    QTest::newRow("promedio redondeado hacia arriba") << QVector<double>{1.0, 1.1} << QStringList{"1,1", "1,0", "1,1"};
    QTest::newRow("promedio redondeado hacia abajo") << QVector<double>{1.0, 1.0, 1.1} << QStringList{"1,1", "1,0", "1,0"};
    QTest::newRow("negativas") << QVector<double>{-5.5, -0.5, -1.1, -1.0}
                               << QStringList{"-0,5", "-5,5", "-2,0"};
    QTest::newRow("promedio negativo en la mitad") << QVector<double>{-1.0, -1.1} << QStringList{"-1,0", "-1,1", "-1,1"};
    QTest::newRow("casi cero no es -0,0") << QVector<double>{-0.02, 0.01} << QStringList{"0,0", "0,0", "0,0"};
  }
  void estadisticas() {
    QFETCH(QVector<double>, lecturas);
    QFETCH(QStringList, esperado);
    // The probe under test is the second; the first always has a reading, the third none.
    std::vector<mon::Muestra> h;
    for (double v : lecturas) h.push_back(muestra(kInicio, {20.0, std::isnan(v) ? std::nullopt : std::optional(v)}));
    const auto e = cons::CalcularEstadisticas(h, 3);
    QCOMPARE(e.size(), size_t(3));
    QCOMPARE((QStringList{e[1][0], e[1][1], e[1][2]}), esperado);
    if (!lecturas.isEmpty()) QCOMPARE(e[0][2], QStringLiteral("20,0"));
    QCOMPARE((QStringList{e[2][0], e[2][1], e[2][2]}), (QStringList{"", "", ""}));
  }

  void nombresDeArchivo_data() {
    QTest::addColumn<QString>("proceso");
    QTest::addColumn<QString>("archivo");
    QTest::newRow("común") << "P-12" << "P-12";
    QTest::newRow("subir de carpeta") << "../x" << "%2E.%2Fx";
    QTest::newRow("separador") << "a/b" << "a%2Fb";
    QTest::newRow("separador de Windows") << "a\\b" << "a%5Cb";
    QTest::newRow("solo puntos") << ".." << "%2E.";
    QTest::newRow("oculto") << ".7" << "%2E7";
    QTest::newRow("punto interior") << "a..b." << "a..b.";
    QTest::newRow("caracteres prohibidos") << "a:b*c?\"<>|" << "a%3Ab%2Ac%3F%22%3C%3E%7C";
    QTest::newRow("el escape mismo") << "100%" << "100%25";
    QTest::newRow("control") << QString("a\tb") << "a%09b";
    QTest::newRow("blancos") << " a b " << " a b ";
    QTest::newRow("acentos") << "Año-ñ Nº" << "Año-ñ Nº";
  }
  void nombresDeArchivo() {
    QFETCH(QString, proceso);
    QFETCH(QString, archivo);
    QCOMPARE(cons::nombreArchivoProceso(proceso), archivo);
  }

  // Numbers that a one-character replacement merged keep files of their own.
  void nombresDeArchivoNoChocan() {
    const QStringList procesos{"Lote \"7\"/A..\\B", "Lote _7__A___B", "Lote %227%22%2FA..%5CB", "a/b", "a_b",
                               "a%2Fb", "a:b", "a?b", "%", "%25", ".x", "%2Ex", "_x"};
    QSet<QString> archivos;
    for (const QString& p : procesos) {
      const QString a = cons::nombreArchivoProceso(p);
      QVERIFY2(!archivos.contains(a), qPrintable(p + " -> " + a));
      archivos.insert(a);
      QVERIFY2(!a.contains('/') && !a.startsWith('.'), qPrintable(a));
    }
  }

  // The cells of one report: header on every sheet, statistics, table oldest first with its
  // numbering and holes, observation, tag lists, and where it goes.
  void planDeUnReporte() {
    auto d = datosDePrueba(4, 2, 0);
    d.proceso.Observacion = QStringLiteral("Todo bien");
    const auto plan = cons::GenerarReporte(d, "/x/Reporte.rep", {{}, "/pdf"});
    QVERIFY(plan.ok());
    QCOMPARE(plan.trabajo.libro, QStringLiteral("/x/Reporte.rep"));
    LibroSimulado l;
    l.aplicar(plan.trabajo);

    for (int h = 1; h <= 3; ++h) {
      QCOMPARE(l[celda(h, 5, 3)].toString(), QStringLiteral("Tunel1"));
      QCOMPARE(l[celda(h, 6, 3)].toString(), QStringLiteral("14/03/2026 08:00:00"));
      QCOMPARE(l[celda(h, 7, 3)].toString(), QStringLiteral(" "));  // a running process
      QCOMPARE(l[celda(h, 8, 3)].toString(), QStringLiteral("Uva"));
      QCOMPARE(l[celda(h, 9, 3)].toDouble(), 2.0);
      QCOMPARE(l[celda(h, 10, 3)].toDouble(), 0.0);
      QCOMPARE(l[celda(h, 12, 3)].toString(), QStringLiteral("Puerto"));
      QCOMPARE(l[celda(h, 5, 6)].toString(), QStringLiteral("P-7"));
      QCOMPARE(l[celda(h, 6, 6)].toString(), QStringLiteral("Ana"));
      QVERIFY(!l[celda(h, 7, 6)].isValid());
      QCOMPARE(l[celda(h, 9, 6)].toString(), QStringLiteral("Caja"));
    }
    // Statistics: rows 15 to 17, every cell of B:H boxed; numbers carry the "##0.0" value.
    QCOMPARE(l["1!B15"].toString(), QStringLiteral("T"));
    QCOMPARE(l["1!C15"].toDouble(), 0.5);
    QCOMPARE(l["1!D15"].toDouble(), -1.0);
    QCOMPARE(l["1!E15"].toDouble(), -0.3);  // -0.25 shows as "-0,3"
    QCOMPARE(l["1!C16"].toDouble(), 3.3);   // 3.25 shows as "3,3"
    QVERIFY(!l["1!B17"].isValid());         // "sensor 2" has no short name...
    QCOMPARE(l["1!G17"].toString(), QStringLiteral("sensor 2"));  // ...but its full name
    for (int f = 15; f <= 17; ++f)
      for (int c = 2; c <= 8; ++c) QVERIFY2(l.bordes.contains(celda(1, f, c)), qPrintable(celda(1, f, c)));
    QCOMPARE(l.bordes.size(), 3 * 7);
    // Table: headings, then the oldest sample first.
    QCOMPARE(l["1!A32"].toString(), QStringLiteral("ID"));
    QCOMPARE(l["1!B32"].toString(), QStringLiteral("Fecha"));
    QCOMPARE(l["1!D32"].toString(), QStringLiteral("S1"));
    QVERIFY(!l["1!E32"].isValid());
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(l[celda(1, 33 + c, 1)].toDouble(), double(c + 1));
      QCOMPARE(l[celda(1, 33 + c, 2)].toString(), kInicio.addSecs(60 * c).toString("dd/MM/yy HH:mm:ss"));
      QCOMPARE(l[celda(1, 33 + c, 3)].toDouble(), c * 0.5 - 1.0);
      QCOMPARE(l.alineaciones.value(celda(1, 33 + c, 3)), plat::Alineacion::Centro);
    }
    // The sample without probe 2: its cell empty and not centred, the rest of the row written.
    QVERIFY(!l["1!D34"].isValid());
    QVERIFY(!l.alineaciones.contains("1!D34"));
    QCOMPARE(l["1!E34"].toDouble(), 7.0);
    QVERIFY(!l["1!A37"].isValid() && !l["1!B37"].isValid());
    QCOMPARE(l["1!B38"].toString(), QStringLiteral("Observación:"));
    QCOMPARE(l["1!C38"].toString(), QStringLiteral("Todo bien"));
    QCOMPARE(l.alineaciones.value("1!C38"), plat::Alineacion::Izquierda);
    // Tags: pallets on sheet 2, numbered in order; no puchos.
    QCOMPARE(l["2!B16"].toDouble(), 1.0);
    QCOMPARE(l["2!C16"].toString(), QStringLiteral("T100"));
    QCOMPARE(l["2!E17"].toString(), QStringLiteral("Emb"));
    QCOMPARE(l["2!B17"].toDouble(), 2.0);
    QVERIFY(!l["2!B18"].isValid() && !l["3!B16"].isValid());
    // Printed: the template saved, then sheet 1 and sheet 2 (it has tags), not sheet 3.
    QCOMPARE(l.finales, (QStringList{"guardar", "imprimir 1 /pdf/hoja1.pdf", "imprimir 2 /pdf/hoja2.pdf"}));
    QCOMPARE(plan.hojasImpresas, (std::vector<int>{1, 2}));

    // Puchos without pallets: sheets 1 and 3. Exporting: one copy, nothing printed.
    const auto soloPuchos = cons::GenerarReporte(datosDePrueba(1, 0, 3), "/x/Reporte.rep", {});
    QCOMPARE(soloPuchos.hojasImpresas, (std::vector<int>{1, 3}));
    LibroSimulado p;
    p.aplicar(soloPuchos.trabajo);
    QCOMPARE(p.finales, (QStringList{"guardar", "imprimir 1 ", "imprimir 3 "}));
    QCOMPARE(p["3!C18"].toString(), QStringLiteral("U2"));
    const auto exportado = cons::GenerarReporte(datosDePrueba(1, 0, 3), "/x/Reporte.rep", {"/p/P-7.xls", {}});
    LibroSimulado x;
    x.aplicar(exportado.trabajo);
    QCOMPARE(x.finales, QStringList{"copia /p/P-7.xls"});
    QVERIFY(exportado.hojasImpresas.empty());
  }

  // A report over the template an earlier, longer one left: exactly what it would write on a
  // clean template, nothing of the earlier one.
  void planBorraElReporteAnterior() {
    auto largo = datosDePrueba(500, 68, 136);
    largo.sensores = 16;
    for (auto& m : largo.historia) m.valores.resize(16, 9.0);
    for (int i = 0; i < 16; ++i) largo.etiquetas[i] = QStringLiteral("Sensor %1").arg(i + 1);
    largo.proceso.Observacion = "larga";
    const auto corto = datosDePrueba(2, 0, 0);
    LibroSimulado usado, limpio;
    usado.aplicar(cons::GenerarReporte(largo, "r", {"a", {}}).trabajo);
    QVERIFY(usado.valores.contains("1!R532") && usado.valores.contains("3!F151"));
    usado.aplicar(cons::GenerarReporte(corto, "r", {"b", {}}).trabajo);
    limpio.aplicar(cons::GenerarReporte(corto, "r", {"b", {}}).trabajo);
    QCOMPARE(usado.valores.keys().size(), limpio.valores.keys().size());
    for (auto it = limpio.valores.begin(); it != limpio.valores.end(); ++it)
      QVERIFY2(usado.valores.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(usado.alineaciones, limpio.alineaciones);
    QCOMPARE(usado.bordes, limpio.bordes);
  }

  void planSinMuestrasYDemasiadas() {
    auto d = datosDePrueba(0, 0, 0);
    const auto plan = cons::GenerarReporte(d, "r", {"a", {}});
    QVERIFY(plan.ok());
    LibroSimulado l;
    l.aplicar(plan.trabajo);
    QVERIFY(!l["1!A33"].isValid());
    QCOMPARE(l["1!B34"].toString(), QStringLiteral("Observación:"));
    QVERIFY(!l["1!C15"].isValid());           // no reading: empty statistics...
    QVERIFY(l.bordes.contains("1!C15"));      // ...still boxed
    QCOMPARE(l["1!A32"].toString(), QStringLiteral("ID"));

    d = datosDePrueba(0, 0, 0);
    d.historia.resize(cons::plantilla::kMaxMuestras + 1, muestra(kInicio, {1.0}));
    const auto mucho = cons::GenerarReporte(d, "r", {"a", {}});
    QVERIFY(!mucho.ok());
    QVERIFY2(mucho.error.contains("65502"), qPrintable(mucho.error));
    QVERIFY(mucho.trabajo.operaciones.empty());
  }

  // --- Real databases and a real office ---

  void initTestCase() {
    QVERIFY(perfiles_.isValid());
    qunsetenv("DISPLAY");
    inst_ = std::make_unique<Instalacion>();
    ConfigPrueba c;
    c.tuneles = {{"Tunel1", 3, true, 0}, {"Tunel2", 2, true, 0}};
    inst_->escribirConfiguracion(c);
    inst_->crearUsuarios();
    QVERIFY(mon::LeerConfiguracion(e_, inst_->servicios));
    inst_->prompter.mostrados.clear();
    e_.EtiquetasSensor[0][2] = QStringLiteral("Pulpa");  // no short name

    inst_->crearPlantillaReporte();
    if (QTest::currentTestFailed()) return;

    plat::OpcionesOficina op;
    op.carpetaPerfil = perfiles_.filePath("oficina");
    oficina_ = std::make_unique<plat::ServicioHojaCalculo>(op);
    reporte_ = std::make_unique<cons::Reporte>(inst_->servicios, *oficina_);
    reporte_->preparar();
  }

  void cleanupTestCase() {
    reporte_.reset();
    oficina_.reset();
  }

  // What the form shows, read from the databases: the range with both ends, oldest first; the
  // tags of this tunnel only, in creation order; a running process up to the present second.
  void reuneLosDatosDelProceso() {
    auto& s = inst_->servicios;
    const QDateTime ini(QDate(2026, 1, 10), QTime(6, 30, 15)), fin = ini.addSecs(3600);
    crearProceso(0, "R-1", ini, fin, 3, 2);
    crearProceso(1, "R-1", ini, fin, 5, 0, "Otro");  // same number in the other tunnel
    agregarMuestras(0, ini.addSecs(-60), 62, 60);      // one before the start, the last one at the end
    agregarMuestras(0, fin.addSecs(1), 2, 60);         // after the end

    const auto d = cons::ReunirDatosReporte(e_, s, 0, " r-1 ");
    QVERIFY(d);
    QCOMPARE(d->sector, QStringLiteral("Tunel1"));
    QCOMPARE(d->sensores, 3);
    QCOMPARE(d->etiquetas[2], QStringLiteral("Pulpa"));
    QCOMPARE(d->proceso.datos.Proceso, QStringLiteral("R-1"));
    QCOMPARE(d->proceso.datos.Hora_Ini, QTime(6, 30, 15));
    QCOMPARE(d->proceso.datos.Fecha_Fin, fin.date());
    QCOMPARE(d->proceso.OperadorFin, QStringLiteral("Luis"));
    QCOMPARE(d->proceso.Observacion, QStringLiteral("Sin novedad"));
    QCOMPARE(d->historia.size(), size_t(61));
    QCOMPARE(d->historia.front().fecha, ini);
    QCOMPARE(d->historia.back().fecha, fin);
    QVERIFY(!d->historia[0].valores[1].has_value());  // the second sample written had no probe 2
    QCOMPARE(d->historia[1].valores[0].value(), 1.4);
    QCOMPARE(d->tarjas.size(), size_t(3));
    QCOMPARE(d->tarjas[0].NroTarja, QStringLiteral("TT-1"));
    QCOMPARE(d->tarjas[2].NroTarja, QStringLiteral("TT-3"));
    QCOMPARE(d->tarjas[0].Producto, QStringLiteral("Cereza"));
    QCOMPARE(d->puchos.size(), size_t(2));
    QCOMPARE(d->puchos[1].NroTarja, QStringLiteral("TP-2"));

    // Running: the range ends at the clock's present second.
    const QDateTime ahora = inst_->reloj.t;
    crearProceso(0, "R-2", ahora.addSecs(-120), {}, 0, 0);
    agregarMuestras(0, ahora.addSecs(-120), 3, 60);
    agregarMuestras(0, ahora.addSecs(1), 1, 60);
    const auto corriendo = cons::ReunirDatosReporte(e_, s, 0, "R-2");
    QVERIFY(corriendo);
    QVERIFY(!corriendo->proceso.datos.Fecha_Fin.isValid());
    QCOMPARE(corriendo->historia.size(), size_t(3));
    QVERIFY(corriendo->tarjas.empty() && corriendo->puchos.empty());

    QVERIFY(!cons::ReunirDatosReporte(e_, s, 0, "no-existe"));
    QVERIFY(inst_->prompter.mostrados.isEmpty());
  }

  // Exported through the office and read back by another reader.
  void exportaUnLibroLegible() {
    const auto d = cons::ReunirDatosReporte(e_, inst_->servicios, 0, "R-1");
    QVERIFY(d);
    const auto [ok, mensaje] = correr(*d, true);
    QVERIFY2(ok, qPrintable(mensaje));
    const QString ruta = procesos("R-1.xls");
    QCOMPARE(mensaje, QStringLiteral("Reporte exportado en ") + QDir::toNativeSeparators(ruta));
    // The template holds the last report.
    QCOMPARE(contenido(inst_->sistema("Reporte.rep")), contenido(ruta));
    QCOMPARE(QDir(procesos()).entryList(QDir::Files | QDir::Hidden), QStringList{"R-1.xls"});

    const auto l = leerXls(ruta);
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    QCOMPARE(l.hojas.size(), 3);
    for (int h = 1; h <= 3; ++h) {
      QCOMPARE(l[celda(h, 5, 3)].valor.toString(), QStringLiteral("Tunel1"));
      QCOMPARE(l[celda(h, 6, 3)].valor.toString(), QStringLiteral("10/01/2026 06:30:15"));
      QCOMPARE(l[celda(h, 7, 3)].valor.toString(), QStringLiteral("10/01/2026 07:30:15"));
      QCOMPARE(l[celda(h, 9, 3)].valor.toDouble(), 3.0);
      QCOMPARE(l[celda(h, 11, 3)].valor.toString(), QStringLiteral("Fundo Sur"));
      QCOMPARE(l[celda(h, 5, 6)].valor.toString(), QStringLiteral("R-1"));
      QCOMPARE(l[celda(h, 7, 6)].valor.toString(), QStringLiteral("Luis"));
      QCOMPARE(l[celda(h, 9, 6)].valor.toString(), QStringLiteral("Caja 5 kg"));
      QCOMPARE(l[celda(h, 5, 2)].valor.toString(), QStringLiteral("Sector:"));  // the template's caption
    }
    // Statistics of probe 1 over the 61 samples 0.7 · (1..61).
    QCOMPARE(l["1!B15"].valor.toString(), QStringLiteral("T"));
    QCOMPARE(l["1!C15"].valor.toDouble(), 42.7);
    QCOMPARE(l["1!D15"].valor.toDouble(), 0.7);
    QCOMPARE(l["1!E15"].valor.toDouble(), 21.7);
    QCOMPARE(l["1!E15"].formato, QStringLiteral("0.0"));
    QVERIFY(l["1!B17"].valor.toString().isEmpty());
    QCOMPARE(l["1!G17"].valor.toString(), QStringLiteral("Pulpa"));
    QVERIFY(l["1!B15"].caja && l["1!H17"].caja && l["1!E16"].caja);
    QVERIFY(!l["1!B18"].caja);
    // Table.
    QCOMPARE(l["1!D32"].valor.toString(), QStringLiteral("S1"));
    QCOMPARE(l["1!A33"].valor.toDouble(), 1.0);
    QCOMPARE(l["1!B33"].valor.toString(), QStringLiteral("10/01/26 06:30:15"));
    QCOMPARE(l["1!C33"].valor.toDouble(), 0.7);
    QCOMPARE(l["1!C33"].formato, QStringLiteral("0.0"));
    QCOMPARE(l["1!C33"].alineacion, 2);
    QCOMPARE(l["1!E33"].valor.toDouble(), 2.7);
    QCOMPARE(l["1!B93"].valor.toString(), QStringLiteral("10/01/26 07:30:15"));
    QCOMPARE(l["1!A93"].valor.toDouble(), 61.0);
    QCOMPARE(l["1!B95"].valor.toString(), QStringLiteral("Observación:"));
    QCOMPARE(l["1!C95"].valor.toString(), QStringLiteral("Sin novedad"));
    QCOMPARE(l["1!C95"].alineacion, 1);
    QCOMPARE(l.llenas(1, 94), (QStringList{"1!B95", "1!C95"}));
    // Tags.
    QCOMPARE(l["2!B16"].valor.toDouble(), 1.0);
    QCOMPARE(l["2!C16"].valor.toString(), QStringLiteral("TT-1"));
    QCOMPARE(l["2!D18"].valor.toString(), QStringLiteral("Cereza"));
    QCOMPARE(l["2!E18"].valor.toString(), QStringLiteral("Emb"));
    QCOMPARE(l["2!F18"].valor.toString(), QStringLiteral("Caja 5 kg"));
    QCOMPARE(l.llenas(2, 19), QStringList());
    QCOMPARE(l["3!C17"].valor.toString(), QStringLiteral("TP-2"));
    QCOMPARE(l.llenas(3, 18), QStringList());
    QVERIFY(inst_->prompter.mostrados.isEmpty());
  }

  // The next, shorter report over that template: no row of the earlier one survives; a
  // process without samples still gets its report.
  void reporteCortoTrasUnoLargo() {
    const auto d = cons::ReunirDatosReporte(e_, inst_->servicios, 0, "R-2");
    QVERIFY(d);
    auto sinMuestras = *d;
    sinMuestras.historia.clear();
    const auto [ok, mensaje] = correr(sinMuestras, true);
    QVERIFY2(ok, qPrintable(mensaje));
    const auto l = leerXls(procesos("R-2.xls"));
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    QCOMPARE(l["1!C7"].valor.toString(), QStringLiteral(" "));
    QCOMPARE(l["1!A32"].valor.toString(), QStringLiteral("ID"));
    QCOMPARE(l.llenas(1, 33), (QStringList{"1!B34"}));  // the observation's caption; no observation yet
    QVERIFY(l["1!C15"].caja);
    QVERIFY(l["1!C15"].valor.isNull() || l["1!C15"].valor.toString().isEmpty());
    QCOMPARE(l.llenas(2, 16), QStringList());
    QCOMPARE(l.llenas(3, 16), QStringList());
    QCOMPARE(l["1!C33"].alineacion, 0);  // the earlier report's centring is gone too
  }

  // Printing into files: sheet 1 always, sheets 2 and 3 only with tags.
  void imprime() {
    const auto d = cons::ReunirDatosReporte(e_, inst_->servicios, 0, "R-1");
    QVERIFY(d);
    auto sinTarjas = *d;
    sinTarjas.tarjas.clear();
    QTemporaryDir pdf;
    reporte_->imprimirEnCarpeta(pdf.path());
    const auto [ok, mensaje] = correr(sinTarjas, false);
    reporte_->imprimirEnCarpeta({});
    QVERIFY2(ok, qPrintable(mensaje));
    QVERIFY(prueba::paginasPdf(pdf.filePath("hoja1.pdf")) >= 2);  // 61 rows below the header need a second page
    QVERIFY(!QFileInfo::exists(pdf.filePath("hoja2.pdf")));
    QCOMPARE(prueba::paginasPdf(pdf.filePath("hoja3.pdf")), 1);
    // Printing saved the template with this report.
    QCOMPARE(leerXls(inst_->sistema("Reporte.rep"))["3!C16"].valor.toString(), QStringLiteral("TP-1"));
  }

  // A process number that names a path writes its file inside the tunnel's folder, which is
  // made again when it went missing.
  void numerosHostilesQuedanEnLaCarpeta() {
    QVERIFY(QDir(procesos()).removeRecursively());
    for (const QString numero : {"../x", "a/b"}) {
      crearProceso(0, numero, QDateTime(QDate(2026, 2, 1), QTime(1, 0)), {}, 0, 0);
      const auto d = cons::ReunirDatosReporte(e_, inst_->servicios, 0, numero);
      QVERIFY(d);
      const auto [ok, mensaje] = correr(*d, true);
      QVERIFY2(ok, qPrintable(mensaje));
    }
    QCOMPARE(QDir(procesos()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"%2E.%2Fx.xls", "a%2Fb.xls"}));
    QCOMPARE(QDir(inst_->carpeta() + "/Procesos").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"Tunel1", "Tunel2"}));
    QCOMPARE(leerXls(procesos("a%2Fb.xls"))["1!F5"].valor.toString(), QStringLiteral("a/b"));
  }

  // Every failure ends with a clear message and terminado(false); never success.
  void fallosConMensaje() {
    auto& prompter = inst_->prompter;
    const auto d = *cons::ReunirDatosReporte(e_, inst_->servicios, 0, "R-1");
    auto esperarFallo = [&](cons::Reporte& r, bool exportar, const QString& texto, const QString& proceso = "R-1") {
      prompter.mostrados.clear();
      QSignalSpy terminado(&r, &cons::Reporte::terminado);
      QVERIFY(r.generar(e_, 0, proceso, exportar));
      QVERIFY(!r.generar(d, exportar));  // one report at a time
      QVERIFY(terminado.wait(180000));
      QCOMPARE(terminado[0][0].toBool(), false);
      const QString m = terminado[0][1].toString();
      QVERIFY2(m.contains(texto), qPrintable(m));
      QCOMPARE(prompter.mostrados.size(), 1);
      QCOMPARE(prompter.mostrados[0].texto, m);
      QCOMPARE(prompter.mostrados[0].estilo, int(plat::Critico));
      QVERIFY(!r.ocupado());
    };

    // The office cannot be started.
    {
      plat::OpcionesOficina sin;
      sin.programa = perfiles_.filePath("no-hay/soffice");
      sin.carpetaPerfil = perfiles_.filePath("sin-oficina");
      plat::ServicioHojaCalculo oficina(sin);
      cons::Reporte r(inst_->servicios, oficina);
      esperarFallo(r, true, "No se pudo exportar el reporte. No se encontró LibreOffice");
    }
    // A process that is not there.
    esperarFallo(*reporte_, true, "No se pudo leer el proceso X-9 del túnel Tunel1.", " X-9 ");
    // The template is missing: nothing is exported.
    const QString plantilla = inst_->sistema("Reporte.rep");
    QVERIFY(QFile::rename(plantilla, plantilla + ".aparte"));
    QFile::remove(procesos("R-1.xls"));
    esperarFallo(*reporte_, true, "No se encuentra la plantilla del reporte");
    QVERIFY(!QFileInfo::exists(procesos("R-1.xls")));
    // A template that is not a workbook.
    {
      QFile basura(plantilla);
      QVERIFY(basura.open(QIODevice::WriteOnly));
      basura.write("no es un libro");
    }
    esperarFallo(*reporte_, false, "No se pudo imprimir el reporte.");
    // Nothing reached the printer: no advice about it.
    QVERIFY(!prompter.mostrados.isEmpty() && !prompter.mostrados.last().texto.contains("impresora"));
    QVERIFY(QFile::remove(plantilla));
    QVERIFY(QFile::rename(plantilla + ".aparte", plantilla));
    // No printer to print on (a machine with a printer is spared the paper).
    if (QPrinterInfo::defaultPrinter().isNull()) {
      // What failed, then what to check, and the export as the way out.
      esperarFallo(*reporte_, false,
                   "Compruebe que la impresora esté encendida, que tenga papel y que sea la impresora predeterminada "
                   "de este equipo, y vuelva a intentarlo. Mientras tanto puede guardar el reporte con «Exportar».");
      QVERIFY(prompter.mostrados.value(0).texto.startsWith("No se pudo imprimir el reporte. No se pudo imprimir la hoja 1"));
    }
    // A copy that cannot be written: the folder is a file.
    QVERIFY(QDir(procesos()).removeRecursively());
    {
      QFile estorbo(inst_->carpeta() + "/Procesos/Tunel1");
      QVERIFY(estorbo.open(QIODevice::WriteOnly));
    }
    esperarFallo(*reporte_, true, "No se pudo crear la carpeta");
    QVERIFY(QFile::remove(inst_->carpeta() + "/Procesos/Tunel1"));
  }
};

QTEST_MAIN(TestReporte)
#include "test_reporte.moc"
