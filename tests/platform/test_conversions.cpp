/*
 * Table-driven tests of the text-to-value conversions. Each _data slot feeds rows to its test
 * slot, which reads them back with QFETCH and compares against the conversion's result. Failure is
 * expected as an empty std::optional, except for numeroInicial, which always yields a number. The
 * format rows check the comma and point variants against one expected string.
 */
#include <QtTest>
#include <cfloat>
#include <optional>

#include "platform/conversions.h"

using namespace plat::conv;

// These declarations let QTest columns hold std::optional values. QCOMPARE then uses the
// optionals' own ==, where two empty optionals are equal.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {
// kFalla is the empty optional expected wherever the text is refused.
const std::optional<int> kFalla;
}

class TestConversions : public QObject {
  Q_OBJECT
private slots:
  void enteroYByte_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<std::optional<int>>("ent");
    QTest::addColumn<std::optional<int>>("byt");
    // The fila helper keeps each row on one line, with the entero and byte expectations side by
    // side.
    auto fila = [](const char* nombre, const QString& t, std::optional<int> e, std::optional<int> b) {
      QTest::newRow(nombre) << t << e << b;
    };
    fila("plain", "12", 12, 12);
    fila("blanks around", " \t12 ", 12, 12);
    // Halves round to even: 4.5 gives 4 and 5.5 gives 6, and likewise -2.5 gives -2 and -3.5 gives
    // -4.
    fila("tie down to even", "4.5", 4, 4);
    fila("tie up to even", "5.5", 6, 6);
    fila("tie with comma", "4,5", 4, 4);
    // byte refuses a value below zero once rounded, yet "-0.4" rounds to 0 and is accepted.
    fila("negative tie", "-2.5", -2, kFalla);
    fila("negative tie up", "-3.5", -4, kFalla);
    fila("not a tie", "2.51", 3, 3);
    fila("tiny negative", "-0.4", 0, 0);
    fila("sign plus", "+7", 7, 7);
    fila("leading point", ".6", 1, 1);
    fila("trailing point", "3.", 3, 3);
    fila("exponent", "1e2", 100, 100);
    // entero spans the signed 16-bit range. "32767.5" ties to the even 32768 and fails, while
    // "-32768.5" ties to -32768 and stays.
    fila("top", "32767", 32767, kFalla);
    fila("top rounds over", "32767.5", kFalla, kFalla);
    fila("bottom", "-32768", -32768, kFalla);
    fila("bottom tie stays", "-32768.5", -32768, kFalla);
    fila("below", "-32769", kFalla, kFalla);
    fila("byte top", "255", 255, 255);
    // "255.5" ties to the even 256, which lies outside byte's 0 to 255.
    fila("byte top tie", "255.5", 256, kFalla);
    fila("byte over", "256", 256, kFalla);
    fila("empty", "", kFalla, kFalla);
    fila("blank", "  ", kFalla, kFalla);
    fila("text", "abc", kFalla, kFalla);
    fila("trailing text", "7abc", kFalla, kFalla);
    // A point and a comma together are refused, so no thousands grouping is read.
    fila("two separators", "1.234,5", kFalla, kFalla);
    fila("blank inside", "1 2", kFalla, kFalla);
    fila("sign only", "-", kFalla, kFalla);
    fila("point only", ".", kFalla, kFalla);
    fila("bad exponent", "1e", kFalla, kFalla);
    fila("huge", "1e400", kFalla, kFalla);
    fila("infinity word", "inf", kFalla, kFalla);
    fila("hex", "0x10", kFalla, kFalla);
  }
  void enteroYByte() {
    QFETCH(QString, texto);
    QFETCH(std::optional<int>, ent);
    QFETCH(std::optional<int>, byt);
    QCOMPARE(entero(texto), ent);
    QCOMPARE(byte(texto), byt);
  }

  void real_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<std::optional<double>>("esperado");
    QTest::newRow("point") << "2.5" << std::optional<double>(2.5);
    QTest::newRow("comma") << " -0,25 " << std::optional<double>(-0.25);
    QTest::newRow("integer") << "10" << std::optional<double>(10);
    // A value too small to represent is accepted as 0, but one too large is refused.
    QTest::newRow("tiny underflows to zero") << "1e-400" << std::optional<double>(0);
    QTest::newRow("overflow") << "1e400" << std::optional<double>();
    QTest::newRow("empty") << "" << std::optional<double>();
    QTest::newRow("text") << "dos" << std::optional<double>();
    QTest::newRow("nan word") << "nan" << std::optional<double>();
  }
  void real() {
    QFETCH(QString, texto);
    QFETCH(std::optional<double>, esperado);
    QCOMPARE(plat::conv::real(texto), esperado);
  }

  void booleano_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<std::optional<bool>>("esperado");
    QTest::newRow("Verdadero") << "Verdadero" << std::optional<bool>(true);
    QTest::newRow("case") << "VERDADERO" << std::optional<bool>(true);
    QTest::newRow("Falso") << "falso" << std::optional<bool>(false);
    // Any number is also accepted: zero means false and any other value, such as -1 or 0.4, means
    // true. Only the Spanish words are read, in any letter case.
    QTest::newRow("zero") << "0" << std::optional<bool>(false);
    QTest::newRow("zero decimal") << "0,0" << std::optional<bool>(false);
    QTest::newRow("minus one") << "-1" << std::optional<bool>(true);
    QTest::newRow("fraction") << "0.4" << std::optional<bool>(true);
    QTest::newRow("empty") << "" << std::optional<bool>();
    QTest::newRow("English") << "True" << std::optional<bool>();
    QTest::newRow("other") << "Si" << std::optional<bool>();
  }
  void booleano() {
    QFETCH(QString, texto);
    QFETCH(std::optional<bool>, esperado);
    QCOMPARE(plat::conv::booleano(texto), esperado);
  }

  // Unlike entero, numeroInicial stops at the first character it cannot use and gives 0 when no
  // number starts the text. A comma ends the number, halves are not rounded, and blanks and line
  // feeds inside are skipped while a carriage return stops the read. "d" counts as an exponent
  // mark, and an overflowing value is held at DBL_MAX.
  void numeroInicial_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<double>("numero");
    QTest::newRow("trailing text") << "7abc" << 7.0;
    QTest::newRow("stops at comma") << "5,5" << 5.0;
    QTest::newRow("tie down") << "4.5" << 4.5;
    QTest::newRow("tie up") << "5.5" << 5.5;
    QTest::newRow("negative") << "-3.25x" << -3.25;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("leading blanks") << " \t12" << 12.0;
    QTest::newRow("blanks inside") << "1 2.\t5" << 12.5;
    QTest::newRow("line feed inside") << "3\n4" << 34.0;
    QTest::newRow("carriage return stops") << "3\r4" << 3.0;
    QTest::newRow("sign then blank") << "- 3" << -3.0;
    QTest::newRow("plus") << "+8" << 8.0;
    QTest::newRow("two signs") << "--3" << 0.0;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("exponent") << "2E2x" << 200.0;
    QTest::newRow("D exponent") << "1.5d1" << 15.0;
    QTest::newRow("exponent without digits") << "3e" << 3.0;
    QTest::newRow("exponent sign without digits") << "3e-x" << 3.0;
    QTest::newRow("beyond 16 bits up") << "40000" << 40000.0;
    QTest::newRow("beyond 16 bits down") << "-40000" << -40000.0;
    QTest::newRow("huge stays finite") << "1e999" << DBL_MAX;
    QTest::newRow("tiny is zero") << "1e-999" << 0.0;
  }
  void numeroInicial() {
    QFETCH(QString, texto);
    QFETCH(double, numero);
    QCOMPARE(plat::conv::numeroInicial(texto), numero);
  }

  // The rows expect one decimal, halves of a tenth going away from zero (0.35 gives "0,4" and
  // -0.05 gives "-0,1"), no digit grouping, and no minus sign on a result that shows as zero, such
  // as -0.04.
  void formato_data() {
    QTest::addColumn<double>("valor");
    QTest::addColumn<QString>("coma");
    QTest::newRow("negative half") << -0.5 << "-0,5";
    QTest::newRow("one decimal") << 25.3 << "25,3";
    QTest::newRow("zero") << 0.0 << "0,0";
    QTest::newRow("hundred") << 100.0 << "100,0";
    QTest::newRow("no grouping") << 12345.0 << "12345,0";
    QTest::newRow("no negative zero") << -0.04 << "0,0";
    QTest::newRow("negative zero input") << -0.0 << "0,0";
    QTest::newRow("rounds up") << 2.96 << "3,0";
    QTest::newRow("half of a tenth away from zero") << 0.35 << "0,4";
    QTest::newRow("negative half of a tenth") << -0.05 << "-0,1";
    QTest::newRow("negative") << -18.25 << "-18,3";
  }
  void formato() {
    QFETCH(double, valor);
    QFETCH(QString, coma);
    QCOMPARE(formatoLectura(valor), coma);
    // The point variant must give exactly the comma text with the comma turned into a point.
    QCOMPARE(formatoLecturaPunto(valor), QString(coma).replace(',', '.'));
  }
};

QTEST_MAIN(TestConversions)
#include "test_conversions.moc"
