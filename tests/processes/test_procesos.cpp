/*
 * Tests the process module at two levels. Pure functions are checked through data-driven slot
 * pairs, where each _data method fills QtTest rows and its partner fetches them: ChequearEntrada,
 * MinutosDeMuestreo, MostrarLectura and UltimasMuestras. The process window is driven through a
 * Fixture that writes a three-tunnel installation and reads it back into the shared program state.
 * The fake prompter hands out its queued answers (respuestas for choices, textos for input boxes)
 * to the window's dialogs in order, and records each box shown. Each test then reads Procesos.dat,
 * Tunel1.dat and the configuration INI to check what was stored.
 */
#include <QPushButton>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "monitoring/configuracion.h"
#include "platform/formularios.h"
#include "platform/profile.h"
#include "processes/proceso.h"
#include "processes/ventanaprocesos.h"
#include "support/instalacion.h"

using namespace prueba;
using mon::Lectura;

namespace {

// An installation with three tunnels ("Tunel1" 3 probes, "Camara" without processes, "Tunel3"),
// a process window on tunnel 1 and the sampling timers recorded.
struct Fixture {
  // Installation helper; tests use its prompter, clock (reloj.t), services and the paths of its
  // system files.
  Instalacion inst;
  // Program state shared by reference with the window, so tests can set flags before Configurar
  // and inspect them after clicks.
  mon::EstadoPrograma e;
  plat::Formularios formularios;
  // Held in a unique_ptr so abrir can rebuild the window against the current state.
  std::unique_ptr<proc::VentanaProcesos> v;
  // Each call of the window's activarMuestreo hook, as (tunnel index, on/off), in call order.
  QVector<std::pair<int, bool>> muestreo;

  Fixture() {
    ConfigPrueba c;
    // The second tunnel's false flag makes it the tunnel without processes that muestreoYFlechas
    // visits.
    c.tuneles = {{"Tunel1", 3, true, 1}, {"Camara", 1, false, 0}, {"Tunel3", 2, true, 0}};
    inst.escribirConfiguracion(c);
    inst.crearUsuarios({{"admin", "x", "Administrador"}});
    // Aborts the whole test binary, since no window can be built without a configuration that was
    // read.
    if (!mon::LeerConfiguracion(e, inst.servicios)) qFatal("configuración de prueba");
    // Selects the single user created above, whose name "Administrador" becomes the operator of
    // processes.
    e.IndiceUsuario = "0";
    // Every process tunnel starts at 5 sampling minutes; muestreoYFlechas expects 5 to survive
    // answers that change nothing.
    for (int t = 0; t < e.TotalProcesos; ++t) e.TiempoMuestras[t] = 5;
    // TunelActual counts from 1: tunnel 1 is "Tunel1", whose per-tunnel arrays (ProcesoCorriendo,
    // Lecturas) use index 0 and INI section "Sector1".
    e.TunelActual = 1;
    // The window is built last because its constructor reads the state prepared above.
    abrir();
  }
  void abrir() {
    v = std::make_unique<proc::VentanaProcesos>(e, inst.servicios, formularios);
    // Replaces the sampling hook so each start or stop is recorded in muestreo.
    v->activarMuestreo = [this](int t, bool a) { muestreo.push_back({t, a}); };
  }
  void escribir(const QStringList& valores) {
    // Eight boxes in the order of escribir's values; the operator has no entry here, as the window
    // fills it from the user.
    const char* nombres[] = {"TxtProceso", "TxtProducto", "TxtPallets", "TxtPuchos", "TxtOrigen", "TxtDestino", "txtEnvase", "txtCondicion"};
    // value(i) yields an empty string past the list's end, so a short list clears the remaining
    // boxes.
    for (int i = 0; i < 8; ++i) v->caja(nombres[i])->setText(valores.value(i));
  }
  // Reads whatever path e.ArchivoConfiguracion holds at call time, so redirecting that path also
  // redirects these reads.
  QString ini(const QString& sec, const QString& clave) { return plat::LeerIni(e.ArchivoConfiguracion, sec, clave); }
};

}  // namespace

class TestProcesos : public QObject {
  Q_OBJECT
private slots:
  // Each row: nine inputs, the expected message and the field to focus; an empty message means the
  // entry is accepted and foco is 0.
  void chequeos_data() {
    QTest::addColumn<QStringList>("entrada");  // proceso, producto, pallets, puchos, operador, origen, destino, envase, condicion
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<int>("foco");
    // The valid row sits on the limits: 68 pallets and 136 puchos are the largest accepted, while
    // 69 and 137 are refused below.
    const QStringList ok{"P-1", "Uva", "68", "136", "Ana", "Fundo", "Puerto", "Caja", "Buena"};
    // Copies the valid row and spoils one field, so each row tests a single failure.
    auto con = [&](int i, const QString& v) {
      QStringList l = ok;
      l[i] = v;
      return l;
    };
    using C = proc::CampoEntrada;
    // With everything empty the Proceso message comes out, which fixes Proceso as the first field
    // checked.
    QTest::newRow("todo vacio") << QStringList(9, "") << "Debe ingresar número de Proceso" << int(C::Proceso);
    QTest::newRow("proceso en blanco") << con(0, "   ") << "Debe ingresar número de Proceso" << int(C::Proceso);
    // Only what the first 20 characters hold is stored: 20 blanks first leave nothing.
    QTest::newRow("proceso tras 20 blancos") << con(0, QString(20, ' ') + "L-7") << "Debe ingresar número de Proceso"
                                             << int(C::Proceso);
    // Nineteen blanks leave "L" within the first 20 characters, so the entry passes.
    QTest::newRow("proceso tras 19 blancos") << con(0, QString(19, ' ') + "L-7") << "" << 0;
    QTest::newRow("producto") << con(1, "") << "Debe ingresar Producto " << int(C::Producto);
    QTest::newRow("origen tras 20 blancos") << con(5, QString(20, ' ') + "Sur") << "Debe ingresar Origen " << int(C::Origen);
    QTest::newRow("pallets vacio") << con(2, "") << "Debe ingresar número de Pallets" << int(C::Pallets);
    QTest::newRow("pallets 69") << con(2, "69") << "Debe ingresar un número menor o igual a 68 Pallets" << int(C::Pallets);
    QTest::newRow("pallets negativo") << con(2, "-1") << "Debe ingresar un número positivo de Pallets" << int(C::Pallets);
    QTest::newRow("pallets pegado no numero") << con(2, "1a") << "Debe ingresar número de Pallets" << int(C::Pallets);
    QTest::newRow("puchos vacio") << con(3, "") << "Debe ingresar número de Puchos" << int(C::Puchos);
    QTest::newRow("puchos 137") << con(3, "137") << "Debe ingresar un número menor o igual a 136 puchos" << int(C::Puchos);
    QTest::newRow("puchos negativo") << con(3, "-2") << "Debe ingresar un número positivo de Puchos" << int(C::Puchos);
    // The operator has no box of its own, so its failure asks for focus on no field.
    QTest::newRow("operador") << con(4, "") << "Debe ingresar Operador " << int(C::Ninguno);
    QTest::newRow("origen") << con(5, "") << "Debe ingresar Origen " << int(C::Origen);
    QTest::newRow("destino") << con(6, " ") << "Debe ingresar Destino " << int(C::Destino);
    QTest::newRow("envase") << con(7, "") << "Debe ingresar el Envase" << int(C::Envase);
    QTest::newRow("condicion") << con(8, "") << "Debe ingresar la Condición" << int(C::Condicion);
    // Characters that do not show would store a text that looks like another ("L6").
    QTest::newRow("proceso con marcas de direccion") << con(0, QString::fromUtf8("L\u202e6\u202d")) << "Debe ingresar número de Proceso"
                                                     << int(C::Proceso);
    // Control characters (bell, escape, tab) make a text field count as missing.
    QTest::newRow("producto con campana") << con(1, "Uva\a") << "Debe ingresar Producto " << int(C::Producto);
    QTest::newRow("destino con escape") << con(6, "\x1b[31mPuerto") << "Debe ingresar Destino " << int(C::Destino);
    QTest::newRow("condicion con tabulador") << con(8, "Bue\tna") << "Debe ingresar la Condición" << int(C::Condicion);
    // Accented letters, ñ and guillemets are accepted as ordinary text.
    QTest::newRow("acentos y enie") << con(5, QString::fromUtf8("Ñuñoa, Peñalolén «sur»")) << "" << 0;
    QTest::newRow("todo bien, 68 y 136") << ok << "" << 0;
    // Zero is accepted for both counts; only negatives are refused as "not positive".
    QTest::newRow("cero y cero") << con(3, "0") << "" << 0;
  }
  void chequeos() {
    QFETCH(QStringList, entrada);
    QFETCH(QString, mensaje);
    QFETCH(int, foco);
    // Field order: proceso, producto, pallets, puchos, operador, origen, destino, envase,
    // condicion.
    proc::EntradaProceso x{entrada[0], entrada[1], entrada[2], entrada[3], entrada[4], entrada[5], entrada[6], entrada[7], entrada[8]};
    // An empty optional means the entry is accepted; otherwise the result carries mensaje and
    // foco.
    const auto r = proc::ChequearEntrada(x);
    if (mensaje.isEmpty()) {
      QVERIFY(!r);
      return;
    }
    QVERIFY(r);
    QCOMPARE(r->mensaje, mensaje);
    QCOMPARE(int(r->foco), foco);
  }

  void minutos_data() {
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<int>("minutos");  // 0 = refused
    // Decimals are truncated, so 5.9 gives 5; leading blanks are accepted; only 1 to 120 passes,
    // and value_or(0) turns any refusal into 0.
    QTest::newRow("5.9") << "5.9" << 5;
    QTest::newRow("blancos 7") << "  7" << 7;
    QTest::newRow("120") << "120" << 120;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("121") << "121" << 0;
    QTest::newRow("palabra") << "abc" << 0;
    QTest::newRow("-3") << "-3" << 0;
  }
  void minutos() {
    QFETCH(QString, respuesta);
    QFETCH(int, minutos);
    QCOMPARE(proc::MinutosDeMuestreo(respuesta).value_or(0), minutos);
  }

  void colores_data() {
    QTest::addColumn<QString>("lectura");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("color");  // "" = keeps its colour
    // With limits 8 and -2, a reading equal to a limit stays black; only strictly above is red and
    // strictly below is green.
    QTest::newRow("igual al alto") << "8" << "8,0 °C" << "#000000";
    // 8.05 is above 8 before rounding, so it is red although it shows as "8,1 °C" (one decimal,
    // comma).
    QTest::newRow("sobre el alto") << "8.05" << "8,1 °C" << "#ff0000";
    QTest::newRow("igual al bajo") << "-2" << "-2,0 °C" << "#000000";
    QTest::newRow("bajo el bajo") << "-2.1" << "-2,1 °C" << "#008000";
    QTest::newRow("PF") << "PF" << "PF" << "#ff0000";
    QTest::newRow("ERR") << "ERR" << "ERR" << "#ff0000";
    // An empty reading shows no text and carries no colour, leaving the box's own colour.
    QTest::newRow("sin valor") << "" << "" << "";
  }
  void colores() {
    QFETCH(QString, lectura);
    QFETCH(QString, texto);
    QFETCH(QString, color);
    Lectura v = lectura == "PF" ? Lectura::pf() : lectura == "ERR" ? Lectura::err() : lectura.isEmpty() ? Lectura{} : Lectura::numero(lectura.toDouble());
    const auto r = proc::MostrarLectura(v, 8, -2, QString::fromUtf8(" °C"));
    QCOMPARE(r.texto, QString::fromUtf8(texto.toUtf8()));
    // An absent colour maps to an empty name, matching the "" rows.
    QCOMPARE(r.color ? r.color->name() : QString(), color);
  }

  void inicioYFinPorLaVentana() {
    Fixture f;
    // One second before midnight, so the stored start date and start time differ visibly, and an
    // hour later the finish falls on the next day.
    f.inst.reloj.t = QDateTime(QDate(2026, 5, 1), QTime(23, 59, 59));
    // The reading row of Tunel1: the history sample stores 4.2 and a null for ERR.
    f.e.Lecturas[0] = {Lectura::numero(4.2), Lectura::err(), Lectura::numero(-1)};
    QTest::mouseClick(f.v->boton("cmdIniciar"), Qt::LeftButton);
    QVERIFY(f.v->panelIngreso()->isVisibleTo(f.v.get()));
    QCOMPARE(f.v->caja("txtOperario")->text(), QString("Administrador"));
    f.escribir({"P-17", "Uva", "12", "3", "Fundo", "Puerto", "Caja", "Buena"});
    // Consumed in order: accept the start confirmation, then decline entering the tarjas.
    f.inst.prompter.respuestas = {plat::RespuestaAceptar, plat::RespuestaNo};
    bool activoDuranteCaja = false;
    // Captures MensajeActivo while a box is on screen; it must be set then and cleared afterwards.
    f.inst.prompter.alMostrar = [&] { activoDuranteCaja = f.e.MensajeActivo; };
    QTest::mouseClick(f.v->boton("cmdAceptar"), Qt::LeftButton);
    QVERIFY(activoDuranteCaja);
    QVERIFY(!f.e.MensajeActivo);
    QCOMPARE(f.inst.prompter.mostrados.size(), 2);
    QCOMPARE(f.inst.prompter.mostrados[0].texto, QString("Esta seguro de iniciar este proceso"));
    QCOMPARE(f.inst.prompter.mostrados[1].texto, QString("Desea ingresar las tarjas del proceso."));

    auto p = filasBD(f.inst.sistema("Procesos.dat"), "SELECT Proceso, Fecha_Ini, Hora_Ini, Pallets, Puchos, Activo, Operador FROM Tunel1");
    QCOMPARE(p.size(), 1);
    QCOMPARE(p[0][0].toString(), QString("P-17"));
    // Dates are stored at midnight, and times on the base date 1899-12-30.
    QCOMPARE(p[0][1].toString(), QString("2026-05-01 00:00:00"));
    QCOMPARE(p[0][2].toString(), QString("1899-12-30 23:59:59"));
    QCOMPARE(p[0][3].toInt(), 12);
    QCOMPARE(p[0][5].toInt(), 1);
    QCOMPARE(p[0][6].toString(), QString("Administrador"));
    auto tarjas = filasBD(f.inst.sistema("Procesos.dat"), "SELECT NroTarja, SectorFrio, Proceso, Producto, Embalaje, Envase FROM Tarjas");
    // One tarja row per pallet (12), each with no number yet and with sector and product copied;
    // the 3 puchos get 3 rows.
    QCOMPARE(tarjas.size(), 12);
    QVERIFY(!tarjas[0][0].isValid());
    QCOMPARE(tarjas[0][1].toString(), QString("Tunel1"));
    QCOMPARE(tarjas[11][3].toString(), QString("Uva"));
    QCOMPARE(filasBD(f.inst.sistema("Procesos.dat"), "SELECT * FROM Puchos").size(), 3);
    QVERIFY(f.inst.guardado());
    auto h = filasBD(f.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia");
    QCOMPARE(h.size(), 1);
    QCOMPARE(h[0][1].toDouble(), 4.2);
    QVERIFY(!h[0][2].isValid());
    QVERIFY(f.e.ProcesoCorriendo[0]);
    QCOMPARE(f.ini("Sector1", "ProcesoCorriendo"), QString("Verdadero"));
    // Sampling is switched on exactly once, for tunnel index 0.
    QCOMPARE(f.muestreo, (QVector<std::pair<int, bool>>{{0, true}}));
    QVERIFY(!f.v->panelIngreso()->isVisibleTo(f.v.get()));
    QCOMPARE(f.v->etiqueta("LblProceso")->text(), QString("P-17"));
    QCOMPARE(f.v->etiqueta("LblFini")->text(), QString("01/05/2026"));
    QVERIFY(!f.v->boton("cmdIniciar")->isEnabled());
    // QTRY polls until the history model picks up the stored sample.
    QTRY_COMPARE(f.v->modeloHistoria().rowCount(), 1);  // the sample at the very start second, once stored

    // A finish cancelled keeps the process; each attempt adds a sample.
    f.inst.prompter.textos = {""};
    QTest::mouseClick(f.v->boton("cmdFinalizar"), Qt::LeftButton);
    QVERIFY(f.e.ProcesoCorriendo[0]);
    QVERIFY(f.inst.guardado());
    QCOMPARE(filasBD(f.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size(), 2);

    // One hour later crosses midnight: the finish is dated 2026-05-02 at 00:59:59.
    f.inst.reloj.t = f.inst.reloj.t.addSecs(3600);
    f.inst.prompter.textos = {"  fruta bien fria, sin novedades"};
    QTest::mouseClick(f.v->boton("cmdFinalizar"), Qt::LeftButton);
    p = filasBD(f.inst.sistema("Procesos.dat"), "SELECT Observacion, Fecha_Fin, Hora_Fin, OperadorFin, Activo FROM Tunel1");
    // The observation is cut to its first 20 characters, leading blanks included.
    QCOMPARE(p[0][0].toString(), QString("  fruta bien fria, s"));
    QCOMPARE(p[0][1].toString(), QString("2026-05-02 00:00:00"));
    QCOMPARE(p[0][2].toString(), QString("1899-12-30 00:59:59"));
    QCOMPARE(p[0][3].toString(), QString("Administrador"));
    QCOMPARE(p[0][4].toInt(), 0);
    QVERIFY(!f.e.ProcesoCorriendo[0]);
    QCOMPARE(f.ini("Sector1", "ProcesoCorriendo"), QString("Falso"));
    QCOMPARE(f.muestreo.last(), (std::pair<int, bool>{0, false}));
    QVERIFY(f.inst.guardado());
    // Three history rows: the start, the cancelled finish and the real finish.
    QCOMPARE(filasBD(f.inst.sistema("Tunel1.dat"), "SELECT * FROM Historia").size(), 3);
    QVERIFY(f.v->etiqueta("LblProceso")->text().isEmpty());
    QVERIFY(f.v->caja("TxtProceso")->text().isEmpty());
  }

  // A tunnel left running without its process row (set aside by a repair) says so in place of
  // empty data, and "Finalizar" still ends the process.
  void enCursoSinRegistro() {
    Fixture f;
    // Running flag set with no row in Procesos.dat; Configurar re-reads the state.
    f.e.ProcesoCorriendo[0] = true;
    f.v->Configurar();
    QVERIFY(f.v->avisoSinRegistro()->isVisibleTo(f.v.get()));
    QVERIFY2(f.v->avisoSinRegistro()->text().contains("no tiene su registro en la base de datos Procesos") &&
                 f.v->avisoSinRegistro()->text().contains("Avise al encargado del mantenimiento"),
             qPrintable(f.v->avisoSinRegistro()->text()));
    QCOMPARE(f.v->etiqueta("LblPallets")->text(), QString());
    QVERIFY(f.v->boton("cmdFinalizar")->isEnabled());
    f.inst.prompter.textos = {"sin registro"};
    QTest::mouseClick(f.v->boton("cmdFinalizar"), Qt::LeftButton);
    QVERIFY(!f.e.ProcesoCorriendo[0]);
    QVERIFY(!f.v->avisoSinRegistro()->isVisibleTo(f.v.get()));

    // A file that cannot be read is not a process without data: the window says it was not read.
    f.e.ProcesoCorriendo[0] = true;
    {
      // Keeps Procesos.dat open for the duration of the block, so the window's read during
      // Configurar fails and it shows the "not read" notice.
      auto ocupado = abrirBD(f.inst.sistema("Procesos.dat"));
      QVERIFY(ocupado);
      f.v->Configurar();
    }
    QVERIFY(f.v->avisoSinRegistro()->isVisibleTo(f.v.get()));
    QVERIFY2(f.v->avisoSinRegistro()->text().startsWith("No se pudo leer el registro del proceso en curso"),
             qPrintable(f.v->avisoSinRegistro()->text()));
    // Clears the flag so a fresh process can be started through the panel.
    f.e.ProcesoCorriendo[0] = false;
    f.v->Configurar();

    // With its row the process shows its data and no notice.
    f.v->iniciar();
    f.escribir({"P-3", "Uva", "4", "0", "Fundo", "Puerto", "Caja", "Buena"});
    f.inst.prompter.respuestas = {plat::RespuestaAceptar, plat::RespuestaNo};
    QTest::mouseClick(f.v->boton("cmdAceptar"), Qt::LeftButton);
    QVERIFY(f.e.ProcesoCorriendo[0]);
    QCOMPARE(f.v->etiqueta("LblPallets")->text(), QString("4"));
    QVERIFY(!f.v->avisoSinRegistro()->isVisibleTo(f.v.get()));
  }

  // A finish whose configuration cannot be written leaves the process running everywhere (row,
  // flag, timer, file), with a message, and a later finish closes it.
  void finSinConfiguracionEscribibleSigueEnCurso() {
    Fixture f;
    f.v->iniciar();
    f.escribir({"P-5", "Uva", "0", "0", "Fundo", "Puerto", "Caja", "Buena"});
    f.inst.prompter.respuestas = {plat::RespuestaAceptar, plat::RespuestaNo};
    f.v->aceptar();
    QVERIFY(f.e.ProcesoCorriendo[0]);
    const QString archivo = f.e.ArchivoConfiguracion;
    // A folder that does not exist makes the INI unwritable.
    f.e.ArchivoConfiguracion = f.inst.carpeta() + "/no-existe/Configuracion.ini";  // cannot be written
    f.inst.prompter.mostrados.clear();
    f.inst.prompter.textos = {"fin"};
    f.v->finalizar();
    QCOMPARE(f.inst.prompter.mostrados.size(), 2);  // the observation box, then the message
    QCOMPARE(f.inst.prompter.mostrados[1].titulo, QString("Error de sistema"));
    QVERIFY(f.inst.prompter.mostrados[1].texto.contains("sigue en curso"));
    QVERIFY(f.e.ProcesoCorriendo[0]);
    // No stop was recorded: the last sampling call is still the start.
    QCOMPARE(f.muestreo.last(), (std::pair<int, bool>{0, true}));
    QVERIFY(f.v->boton("cmdFinalizar")->isEnabled());
    auto p = filasBD(f.inst.sistema("Procesos.dat"), "SELECT Activo, Fecha_Fin FROM Tunel1");
    QCOMPARE(p[0][0].toInt(), 1);
    QVERIFY(!p[0][1].isValid());
    // The real INI still says the process runs, matching the row and the flag.
    QCOMPARE(plat::LeerIni(archivo, "Sector1", "ProcesoCorriendo"), QString("Verdadero"));

    // Restoring the path lets the second finish complete everywhere.
    f.e.ArchivoConfiguracion = archivo;
    f.inst.prompter.textos = {"fin"};
    f.v->finalizar();
    QVERIFY(!f.e.ProcesoCorriendo[0]);
    QCOMPARE(filasBD(f.inst.sistema("Procesos.dat"), "SELECT Activo FROM Tunel1")[0][0].toInt(), 0);
    QCOMPARE(f.ini("Sector1", "ProcesoCorriendo"), QString("Falso"));
  }

  void duplicadoSinImportarMayusculasNiBlancos() {
    Fixture f;
    auto iniciar = [&](const QString& numero, const QString& producto) {
      f.v->iniciar();
      f.escribir({numero, producto, "0", "0", "Fundo", "Puerto", "Caja", "Buena"});
      // RespuestaSi answers the tarjas question of the first, successful start.
      f.inst.prompter.respuestas = {plat::RespuestaAceptar, plat::RespuestaSi};
      f.inst.prompter.mostrados.clear();
      f.v->aceptar();
    };
    iniciar("P-17", "VARIOS");
    f.inst.prompter.textos = {"fin"};
    f.v->finalizar();
    // Surrounding blanks and case are ignored when comparing against the finished "P-17", so both
    // are refused and the panel stays open.
    for (const QString numero : {" P-17 ", "p-17"}) {
      iniciar(numero, "Uva");
      QCOMPARE(f.inst.prompter.mostrados.last().texto, QString("El proceso ya existe."));
      QCOMPARE(f.inst.prompter.mostrados.last().titulo, QString("Error en nombre de proceso"));
      QVERIFY(f.v->panelIngreso()->isVisibleTo(f.v.get()));
    }
    QCOMPARE(filasBD(f.inst.sistema("Procesos.dat"), "SELECT * FROM Tunel1").size(), 1);
    QVERIFY(!f.e.ProcesoCorriendo[0]);
    // Blanks only are no entry.
    f.v->iniciar();
    // The fifth value fills TxtOrigen; blanks alone count as no entry.
    f.escribir({"P-18", "Uva", "1", "0", "  ", "Puerto", "Caja", "Buena"});
    f.inst.prompter.mostrados.clear();
    f.v->aceptar();
    QCOMPARE(f.inst.prompter.mostrados[0].texto, QString("Debe ingresar Origen "));
    // Keyboard focus only shows in an active window, so the check is relaxed when the window is
    // not active.
    QVERIFY(f.v->caja("TxtOrigen")->hasFocus() || !f.v->isActiveWindow());
  }

  void tecladoYPanel() {
    Fixture f;
    f.v->show();
    // Key events and focus need the window shown and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(f.v.get()));
    f.v->iniciar();
    QLineEdit* pallets = f.v->caja("TxtPallets");
    pallets->setFocus();
    // The numeric box drops letters and the minus sign: "1a2-" leaves "12".
    QTest::keyClicks(pallets, "1a2-");
    QCOMPARE(pallets->text(), QString("12"));
    QTest::keyClick(pallets, Qt::Key_Backspace);
    QCOMPARE(pallets->text(), QString("1"));
    pallets->clear();
    pallets->insert("7x");  // pasted text that is no number is refused
    QVERIFY(pallets->text().isEmpty() || pallets->text() == "7");
    // Text boxes refuse what does not show as the numeric ones refuse letters.
    for (const char* nombre : {"TxtProceso", "TxtProducto", "TxtOrigen", "TxtDestino", "txtEnvase", "txtCondicion"}) {
      QLineEdit* caja = f.v->caja(nombre);
      caja->insert(QString::fromUtf8("L\u202e6\u202d"));
      caja->insert("\a\x1b");
      QCOMPARE(caja->text(), QString());
      caja->insert(QString::fromUtf8("Ñuble 6"));
      QCOMPARE(caja->text(), QString::fromUtf8("Ñuble 6"));
      caja->clear();
    }
    // Return on the numeric box shows no box at all.
    QTest::keyClick(pallets, Qt::Key_Return);  // Enter moves on instead of accepting
    QVERIFY(f.inst.prompter.mostrados.isEmpty());
    // Typing into the panel and pressing "Aceptar".
    f.escribir({"L-9", "Pera", "2", "1", "Fundo", "Puerto", "Caja", "Buena"});
    // Cancelar refuses the start confirmation.
    f.inst.prompter.respuestas = {plat::RespuestaCancelar};
    // Return on the process box reaches the confirmation; once it is cancelled, the panel closes
    // and no row is stored.
    QTest::keyClick(f.v->caja("TxtProceso"), Qt::Key_Return);
    QCOMPARE(f.inst.prompter.mostrados.size(), 1);
    QVERIFY(!f.v->panelIngreso()->isVisible());  // a cancelled confirmation drops the entry
    QCOMPARE(filasBD(f.inst.sistema("Procesos.dat"), "SELECT * FROM Tunel1").size(), 0);
  }

  void muestreoYFlechas() {
    Fixture f;
    // 5.9 is taken as 5, the same as before, so both the state and the INI still hold 5.
    f.inst.prompter.textos = {"5.9", "abc", ""};
    f.v->cambiarMuestreo();
    QCOMPARE(f.e.TiempoMuestras[0], 5);
    QCOMPARE(f.ini("Sector1", "TiempoMuestras"), QString("5"));
    f.inst.prompter.textos = {"  7"};
    f.v->cambiarMuestreo();
    QCOMPARE(f.e.TiempoMuestras[0], 7);
    QCOMPARE(f.v->etiqueta("lblTMuestreo")->text(), QString("7"));
    // 121 is out of range: an error box is shown and the value stays 7.
    f.inst.prompter.textos = {"121"};
    f.inst.prompter.mostrados.clear();
    f.v->cambiarMuestreo();
    QCOMPARE(f.inst.prompter.mostrados.last().texto, QString("Error de entrada de Datos"));
    QCOMPARE(f.e.TiempoMuestras[0], 7);

    // The arrows wrap around: left from tunnel 1 goes to 3, and right from 3 comes back to 1.
    f.v->flechaIzquierda();
    QCOMPARE(f.e.TunelActual, 3);
    f.v->flechaDerecha();
    QCOMPARE(f.e.TunelActual, 1);
    f.v->flechaDerecha();  // the tunnel without processes: readings only, no history file opened
    QCOMPARE(f.e.TunelActual, 2);
    // Counting from the clear before the 121 answer: its input box and error, nothing added by the
    // arrows.
    QCOMPARE(f.inst.prompter.mostrados.size(), 2);  // the input box and its error, nothing since
    // Visiting the tunnel without processes must not make the program shut down.
    QVERIFY(!f.inst.servicios.terminando);
    QVERIFY(f.v->nombreSensor(0)->isVisibleTo(f.v.get()));
    QVERIFY(!f.v->boton("cmdIniciar")->isEnabled());
    // Its sampling minutes stand beside their caption as for any tunnel.
    QVERIFY(f.v->etiqueta("lblTMuestreo")->isVisibleTo(f.v.get()));
    QCOMPARE(f.v->etiqueta("lblTMuestreo")->text(), QString("5"));
  }

  void ultimas25Muestras() {
    Fixture f;
    // 40 samples a minute apart from the start second on, and one before the start.
    const QDateTime inicio(QDate(2026, 2, 3), QTime(8, 0, 0));
    {
      plat::db::Error err;
      // Writes samples straight into Historia: column 0 holds the time text and column 1 the
      // value, plus one sample (99) a second before the start.
      auto base = plat::db::Database::abrir(f.inst.sistema("Tunel1.dat"), mon::kClaveBDPredeterminada, &err);
      QVERIFY(base);
      base->agregar("Historia", {{0, plat::db::textoFecha(inicio.addSecs(-1))}, {1, 99.0}}, &err);
      for (int i = 0; i < 40; ++i) base->agregar("Historia", {{0, plat::db::textoFecha(inicio.addSecs(60 * i))}, {1, double(i)}}, &err);
    }
    auto h = proc::UltimasMuestras(f.inst.servicios, "Tunel1", inicio, inicio.addSecs(60 * 39), 25);
    QCOMPARE(h.filas.size(), 25);
    // Newest first: sample 39, shown with a comma decimal and a dd/MM/yyyy time.
    QCOMPARE(h.filas[0][1].toString(), QString("39,0"));
    QCOMPARE(h.filas[0][0].toString(), QString("03/02/2026 08:39:00"));
    h = proc::UltimasMuestras(f.inst.servicios, "Tunel1", inicio, inicio.addSecs(60 * 3), 25);
    // A window ending at minute 3 holds samples 0 to 3; the last row is sample 0, and 99 falls
    // outside.
    QCOMPARE(h.filas.size(), 4);  // both bounds included, the sample before the start left out
    QCOMPARE(h.filas.last()[1].toString(), QString("0,0"));
  }
};

// Runs every private slot of TestProcesos, each _data slot feeding its partner.
QTEST_MAIN(TestProcesos)
#include "test_procesos.moc"
