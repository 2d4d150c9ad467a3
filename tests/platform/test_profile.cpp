/*
 * Tests reading and writing of sectioned key=value configuration files through plat::LeerIni and
 * plat::EscribirIni, comparing returned strings or the file's raw bytes. Each data-driven case
 * first writes fixed bytes with escribir, then calls the function under test, then checks the
 * result and, for writes, reads the file back with leer. The reading cases all share the one file
 * built by archivoLectura. The writing cases each start from their own `antes` bytes and, when the
 * write succeeds, read the value back through LeerIni.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/profile.h"

namespace {

// Gives the placeholder "<missing>" when the file cannot be opened, so a case expecting empty
// bytes cannot pass on an absent file.
QByteArray leer(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The QtTest macros return only from this helper, not from the calling test; the failure is still
// recorded for the test.
void escribir(const QString& ruta, const QByteArray& datos) {
  QFile f(ruta);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(datos), datos.size());
}

// A configuration file with the shapes found in the field; CRLF, code page 1252.
QByteArray archivoLectura() {
  // Holds a key before any section, comments with ';' and '#', keys and sections repeated in
  // another case, a line with no '=', quoted values, 300-character values and bytes of 0x80 and
  // above, each looked up by a row of lee_data.
  return QByteArray(
             "Suelta=before any section\r\n"
             "; Configuraci\xF3n del sistema\r\n"
             "[Comunicacion]\r\n"
             "Adaptador = 2 \r\n"
             "Velocidad=\t500\t\r\n"
             "Vacia=\r\n"
             "Blancos=   \r\n"
             "# Comentada=1\r\n"
             "  ;Oculta=1\r\n"
             "Dup=first\r\n"
             "DUP=second\r\n"
             "SinIgual\r\n"
             "\r\n"
             "[ COMUNICACION ] trailing text\r\n"
             "Extra=in a later section of the same name\r\n"
             "[Comillas]\r\n"
             "Dobles = \"Tunel 1\" \r\n"
             "Simples='Tunel 1'\r\n"
             "Blancos=\"  dentro  \"\r\n"
             "Distintas=\"abc'\r\n"
             "Sola=\"\r\n"
             "Internas=ab\"c\"d\r\n"
             "Vacias=\"\"\r\n"
             "Dobladas=\"\"x\"\"\r\n"
             "Dos=\"a\" y \"b\"\r\n"
             "Larga=\"" + QByteArray(300, 'y') + "\"\r\n"
             "[A\xF1o]\n"  // a lone LF line among CRLF ones
             "NombreSector=T\xFAnel \x80 \x8A\x9F\x81\xA0\xFF\r\n"
             "Igual=a=b\r\n"
             "Larga=") +
         QByteArray(300, 'x') + QByteArray("\r\nUltima=no line end");
}

}  // namespace

class TestProfile : public QObject {
  Q_OBJECT
  QTemporaryDir dir;
  QString ruta() const { return dir.filePath("Configuracion.ini"); }

private slots:
  void lee_data() {
    QTest::addColumn<QString>("seccion");
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QString>("esperado");
    // Passed to LeerIni as the default, so a row expecting it means the key counts as missing.
    const QString def = "<def>";
    QTest::newRow("trimmed value") << "Comunicacion" << "Adaptador" << "2";
    QTest::newRow("tabs trimmed") << "Comunicacion" << "Velocidad" << "500";
    // Section and key names match without regard to case; the next row shows that blanks around
    // the names asked for are ignored too.
    QTest::newRow("case of names") << "COMUNICACION" << "velocidad" << "500";
    QTest::newRow("blanks around names") << " Comunicacion\t" << " Adaptador " << "2";
    // An empty or all-blank value is treated as absent and gives the default.
    QTest::newRow("empty value is missing") << "Comunicacion" << "Vacia" << def;
    QTest::newRow("blank value is missing") << "Comunicacion" << "Blancos" << def;
    QTest::newRow("hash comment") << "Comunicacion" << "# Comentada" << def;
    QTest::newRow("semicolon comment") << "Comunicacion" << ";Oculta" << def;
    // Of "Dup=first" and "DUP=second", the first line wins.
    QTest::newRow("first duplicate key") << "Comunicacion" << "dup" << "first";
    QTest::newRow("line without equals") << "Comunicacion" << "SinIgual" << def;
    // Only the first section of a name is searched: "[ COMUNICACION ] trailing text" matches by
    // name, yet its Extra key is not found.
    QTest::newRow("later duplicate section unseen") << "Comunicacion" << "Extra" << def;
    // An empty section name does not reach the key that sits before any section.
    QTest::newRow("key outside sections") << "" << "Suelta" << def;
    // Each byte is read as its code page 1252 character, with 0x80 giving the euro sign; 0x81,
    // which the code page leaves undefined, comes back as U+0081.
    QTest::newRow("code page 1252") << "A\u00D1O" << "NombreSector"
                                    << QString::fromUtf8("T\u00FAnel \u20AC \u0160\u0178\u0081\u00A0\u00FF");
    // The section header line ends in a lone LF and is still recognised.
    QTest::newRow("equals in value") << "Año" << "Igual" << "a=b";
    // The 300 x's come back cut to 254 characters.
    QTest::newRow("cut to 254") << "Año" << "Larga" << QString(254, 'x');
    QTest::newRow("last line without ending") << "Año" << "Ultima" << "no line end";
    // One matching pair of quotes around the whole trimmed value goes; nothing else does.
    QTest::newRow("double quotes") << "Comillas" << "Dobles" << "Tunel 1";
    QTest::newRow("single quotes") << "Comillas" << "Simples" << "Tunel 1";
    QTest::newRow("blanks inside quotes kept") << "Comillas" << "Blancos" << "  dentro  ";
    QTest::newRow("unmatched quotes kept") << "Comillas" << "Distintas" << "\"abc'";
    QTest::newRow("lone quote kept") << "Comillas" << "Sola" << "\"";
    QTest::newRow("inner quotes kept") << "Comillas" << "Internas" << "ab\"c\"d";
    // A value of just "" is empty once its quotes go, so it counts as missing.
    QTest::newRow("empty quotes are missing") << "Comillas" << "Vacias" << def;
    QTest::newRow("only the outer pair") << "Comillas" << "Dobladas" << "\"x\"";
    QTest::newRow("first and last quote") << "Comillas" << "Dos" << "a\" y \"b";
    // The 254 limit applies after the quotes are removed: the result is 254 y's, not a quote
    // followed by 253.
    QTest::newRow("quoted value cut to 254") << "Comillas" << "Larga" << QString(254, 'y');
    QTest::newRow("missing key") << "Comunicacion" << "Nada" << def;
    QTest::newRow("missing section") << "Sector9" << "Adaptador" << def;
  }
  void lee() {
    QFETCH(QString, seccion);
    QFETCH(QString, clave);
    QFETCH(QString, esperado);
    escribir(ruta(), archivoLectura());
    QCOMPARE(plat::LeerIni(ruta(), seccion, clave, "<def>"), esperado);
    // Without a default argument, a missing key gives an empty QString.
    if (esperado == "<def>") QCOMPARE(plat::LeerIni(ruta(), seccion, clave), QString());
  }

  void leeArchivoAusente() {
    QCOMPARE(plat::LeerIni(dir.filePath("nada.ini"), "A", "b", "<def>"), QString("<def>"));
    // A folder at the path reads like an absent file.
    QCOMPARE(plat::LeerIni(dir.path(), "A", "b"), QString());  // a folder, not a file
  }

  void escribe_data() {
    QTest::addColumn<QByteArray>("antes");
    QTest::addColumn<QString>("seccion");
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QByteArray>("despues");
    QTest::addColumn<bool>("ok");

    // Comments inside and between sections and a blank line let each write case show where a new
    // line goes and that every other line is kept byte for byte.
    const QByteArray base =
        "; cabecera\r\n"
        "[Configuracion]\r\n"
        "Inicializado = Falso\r\n"
        "; nota\r\n"
        "IndiceUsuario=2\r\n"
        "\r\n"
        "# del sector\r\n"
        "[Sector1]\r\n"
        "TiempoMuestras=5\r\n";
    // Builds the expected file: base with its first occurrence of `de` replaced by `a`.
    auto con = [&](const char* de, const char* a) {
      QByteArray r = base;
      return r.replace(de, a);
    };

    // The key is found without regard to case, yet the line keeps its own spelling and the blanks
    // around '='; only the value text changes.
    QTest::newRow("replace in place, spelling and spacing kept")
        << base << "configuracion" << "INICIALIZADO" << "Verdadero"
        << con("Inicializado = Falso", "Inicializado = Verdadero") << true;
    QTest::newRow("replace with empty value")
        << base << "Sector1" << "TiempoMuestras" << "" << con("TiempoMuestras=5", "TiempoMuestras=") << true;
    // The new line goes after the section's last key line, ahead of the blank line and comment
    // that precede the next section.
    QTest::newRow("new key in its section, before the next section's comment")
        << base << "Configuracion" << "Nueva" << "1"
        << con("IndiceUsuario=2\r\n", "IndiceUsuario=2\r\nNueva=1\r\n") << true;
    QTest::newRow("new section at the end")
        << base << "Sector2" << "ProcesoCorriendo" << "Falso"
        << base + "[Sector2]\r\nProcesoCorriendo=Falso\r\n" << true;
    // The line ending is taken from the file, here LF.
    QTest::newRow("LF file keeps LF")
        << QByteArray("[A]\nx=1\n\n[B]\ny=2\n") << "a" << "z" << "3"
        << QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n") << true;
    QTest::newRow("LF file, new section")
        << QByteArray("[A]\nx=1\n") << "B" << "y" << "2" << QByteArray("[A]\nx=1\n[B]\ny=2\n") << true;
    // A final line without an ending gets one before the added line; when that line's value is
    // only replaced, as in the next row, no ending is added.
    QTest::newRow("last line without ending, key added")
        << QByteArray("[A]\r\nx=1") << "A" << "y" << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n") << true;
    QTest::newRow("last line without ending, value replaced")
        << QByteArray("[A]\r\nx=1") << "A" << "x" << "22" << QByteArray("[A]\r\nx=22") << true;
    // With no line ending in the file to copy, CRLF is used.
    QTest::newRow("no line ending at all gives CRLF")
        << QByteArray("[A]") << "A" << "y" << "2" << QByteArray("[A]\r\ny=2\r\n") << true;
    QTest::newRow("empty file")
        << QByteArray() << "A" << "y" << "2" << QByteArray("[A]\r\ny=2\r\n") << true;
    QTest::newRow("first duplicate key changes")
        << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << "A" << "k" << "3" << QByteArray("[A]\r\nk=3\r\nK=2\r\n") << true;
    QTest::newRow("first duplicate section gets the key")
        << QByteArray("[A]\r\nx=1\r\n[a]\r\nk=2\r\n") << "A" << "k" << "3"
        << QByteArray("[A]\r\nx=1\r\nk=3\r\n[a]\r\nk=2\r\n") << true;
    // A character with no code page 1252 byte is written as '?'.
    QTest::newRow("code page 1252 and unmappable")
        << QByteArray("[A]\r\n") << "A" << "k" << QString::fromUtf8("Comunicación Año € 日")
        << QByteArray("[A]\r\nk=Comunicaci\xF3n A\xF1o \x80 ?\r\n") << true;

    // Each refused row expects the file left as it was (despues is base) and a false result.
    QTest::newRow("CRLF in value refused") << base << "Sector1" << "TiempoMuestras" << "1\r\n2" << base << false;
    QTest::newRow("LF in value refused") << base << "Sector1" << "Nueva" << "1\n[X]" << base << false;
    QTest::newRow("line break in section refused") << base << "Sector\n1" << "k" << "1" << base << false;
    QTest::newRow("equals in key refused") << base << "Sector1" << "a=b" << "1" << base << false;
    QTest::newRow("comment key refused") << base << "Sector1" << ";k" << "1" << base << false;
    QTest::newRow("bracket in section refused") << base << "Sector]1" << "k" << "1" << base << false;
    QTest::newRow("empty key refused") << base << "Sector1" << " " << "1" << base << false;
  }
  void escribe() {
    QFETCH(QByteArray, antes);
    QFETCH(QString, seccion);
    QFETCH(QString, clave);
    QFETCH(QString, valor);
    QFETCH(QByteArray, despues);
    QFETCH(bool, ok);
    escribir(ruta(), antes);
    QCOMPARE(plat::EscribirIni(ruta(), seccion, clave, valor), ok);
    QCOMPARE(leer(ruta()), despues);
    // LeerIni trims the value and the write turned 日 into '?', so the expected value is changed
    // the same way.
    if (ok) QCOMPARE(plat::LeerIni(ruta(), seccion, clave), valor.trimmed().replace(u'日', u'?'));
  }

  // A new file in an existing folder is written with CRLF; a missing folder is not created and the
  // write fails, as it does when a folder stands in the file's place.
  void creaArchivoPeroNoCarpeta() {
    const QString nuevo = dir.filePath("nuevo.ini");
    QVERIFY(plat::EscribirIni(nuevo, "Configuracion", "Inicializado", "Verdadero"));
    QCOMPARE(leer(nuevo), QByteArray("[Configuracion]\r\nInicializado=Verdadero\r\n"));

    const QString sinCarpeta = dir.filePath("Sistema/Configuracion.ini");
    QVERIFY(!plat::EscribirIni(sinCarpeta, "A", "b", "c"));
    QVERIFY(!QDir(dir.filePath("Sistema")).exists());
    QVERIFY(!plat::EscribirIni(dir.path(), "A", "b", "c"));  // a folder in the file's place
  }

  // Every byte of the code page reads as its character and is written back as the same byte.
  void todosLosBytesSobreviven() {
    // Covers 0x21 to 0xFF, leaving out '='.
    QByteArray valor;
    for (int b = 0x21; b <= 0xFF; ++b)
      if (b != '=') valor.append(char(b));
    const QByteArray antes = "[A]\r\nTodos=" + valor + "\r\n";
    escribir(ruta(), antes);
    const QString leido = plat::LeerIni(ruta(), "A", "Todos");
    // One character per byte, with 0x80 read as U+20AC.
    QCOMPARE(leido.size(), valor.size());
    QCOMPARE(leido.at(valor.indexOf('\x80')), QChar(0x20AC));
    QVERIFY(plat::EscribirIni(ruta(), "A", "Copia", leido));
    QVERIFY(plat::EscribirIni(ruta(), "A", "Todos", leido));
    QCOMPARE(leer(ruta()), antes + "Copia=" + valor + "\r\n");
  }

  // A new file built from accented names is read back with the section and keys in uppercase, so
  // case folding also covers letters such as Ó and Ñ.
  void idaYVuelta() {
    const QString f = dir.filePath("ida.ini");
    const QStringList valores = {QString::fromUtf8("Comunicación"), QString::fromUtf8("Año"),
                                 QString::fromUtf8("€ 5,5")};
    for (const QString& v : valores) QVERIFY(plat::EscribirIni(f, QString::fromUtf8("Sección"), v, v));
    for (const QString& v : valores)
      QCOMPARE(plat::LeerIni(f, QString::fromUtf8("SECCIÓN"), v.toUpper()), v);
  }
};

QTEST_MAIN(TestProfile)
#include "test_profile.moc"
