// The record decoder on bytes made by hand: every kind of value a record holds, and every length
// in a cell or a record that points past what is there.
#include <QtTest>

#include <limits>
#include <vector>

#include "platform/registro.h"

using namespace plat::db;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// The engine's varint: 7 bits a byte, high bit set on all but the last; a ninth byte holds 8 bits.
QByteArray varint(quint64 v) {
  if (v >> 56) {
    QByteArray b(9, '\0');
    b[8] = char(v & 0xff);
    v >>= 8;
    for (int i = 7; i >= 0; --i, v >>= 7) b[i] = char((v & 0x7f) | 0x80);
    return b;
  }
  QByteArray b;
  do {
    b.prepend(char((v & 0x7f) | (b.isEmpty() ? 0 : 0x80)));
    v >>= 7;
  } while (v);
  return b;
}

QByteArray be32(quint32 v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}

// A cell whose payload is `largo` bytes, `local` of them on the leaf, then the overflow pointer.
QByteArray celdaLarga(qint64 largo, qint64 rowid, int local, quint32 desborde) {
  return varint(quint64(largo)) + varint(quint64(rowid)) + QByteArray(local, 'x') + be32(desborde);
}

constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
constexpr int kUtil = 4048;  // an encrypted file's page less its reserved bytes

}  // namespace

class TestRegistro : public QObject {
  Q_OBJECT
private slots:
  void registro_data() {
    QTest::addColumn<QByteArray>("carga");
    QTest::addColumn<bool>("entero");
    QTest::addColumn<QVariantList>("valores");
    const QVariantList nada;
    auto ll = [](qint64 v) { return QVariant(qlonglong(v)); };
    QTest::newRow("NULL") << hex("0200") << true << QVariantList{QVariant()};
    QTest::newRow("1-byte ints, both signs") << hex("0301017f80") << true << QVariantList{ll(127), ll(-128)};
    QTest::newRow("2-byte int") << hex("02028000") << true << QVariantList{ll(-32768)};
    QTest::newRow("3-byte ints") << hex("0303037fffff800000") << true << QVariantList{ll(8388607), ll(-8388608)};
    QTest::newRow("4-byte int") << hex("0204fffffffe") << true << QVariantList{ll(-2)};
    QTest::newRow("6-byte ints") << hex("030505800000000000" "7fffffffffff") << true
                                 << QVariantList{ll(-140737488355328), ll(140737488355327)};
    QTest::newRow("8-byte ints") << hex("0306068000000000000000" "7fffffffffffffff") << true
                                 << QVariantList{ll(kMin64), ll(kMax64)};
    QTest::newRow("float") << hex("0207c002000000000000") << true << QVariantList{-2.25};
    QTest::newRow("constants 0 and 1") << hex("030809") << true << QVariantList{ll(0), ll(1)};
    QTest::newRow("UTF-8 text") << hex("0213" "61c3b1") << true << QVariantList{QStringLiteral("añ")};
    QTest::newRow("text and empty text") << hex("03130d616263") << true << QVariantList{QStringLiteral("abc"), QString("")};
    QTest::newRow("blob and empty blob") << hex("03120c000102") << true
                                         << QVariantList{QByteArray("\0\1\2", 3), QByteArray()};
    QTest::newRow("a history row") << (hex("043307") + hex("01") + "2025-01-01 00:01:00" + hex("3ff8000000000000") + hex("f9"))
                                   << true << QVariantList{QStringLiteral("2025-01-01 00:01:00"), 1.5, ll(-7)};
    QTest::newRow("type in a 9-byte varint") << hex("0a808080808080808001" "05") << true << QVariantList{ll(5)};
    QTest::newRow("header size in a 9-byte varint") << hex("808080808080808003" "01") << false << nada;

    QTest::newRow("empty payload") << QByteArray() << false << nada;
    QTest::newRow("header size 0") << hex("00") << false << nada;
    QTest::newRow("header size past the payload") << hex("050101") << false << nada;
    QTest::newRow("header size varint running off the payload") << hex("81") << false << nada;
    QTest::newRow("type varint running past the header") << hex("028001") << false << nada;
    QTest::newRow("int past the payload") << hex("02040102") << false << nada;
    QTest::newRow("float past the payload") << hex("02073ff8") << false << nada;
    QTest::newRow("text past the payload") << hex("02136162") << false << nada;
    QTest::newRow("text length in a 9-byte varint") << hex("0affffffffffffffffff" "616263") << false << nada;
    QTest::newRow("bytes left after the values") << hex("02010506") << false << nada;
    QTest::newRow("reserved type 10") << hex("020a") << false << nada;
    QTest::newRow("reserved type 11") << hex("020b") << false << nada;
  }

  void registro() {
    QFETCH(QByteArray, carga);
    QFETCH(bool, entero);
    QFETCH(QVariantList, valores);
    // Exactly the payload's bytes, so that a read past it is the sanitizer's to see.
    const std::vector<char> exacta(carga.cbegin(), carga.cend());
    QVector<QVariant> v;
    QCOMPARE(decodificarRegistro(QByteArray::fromRawData(exacta.data(), qsizetype(exacta.size())), v), entero);
    if (!entero) return;
    QCOMPARE(v.size(), valores.size());
    for (int i = 0; i < v.size(); ++i) {
      QCOMPARE(v[i].typeId(), valores[i].typeId());  // 0 is not 0.0, a blob is not text
      QCOMPARE(v[i], valores[i]);
    }
  }

  void celda_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("donde");  // the cell pointer
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("h");
    QTest::addColumn<quint32>("paginas");
    QTest::addColumn<bool>("cabe");
    QTest::addColumn<qint64>("rowid");
    QTest::addColumn<qint64>("largo");
    QTest::addColumn<qint64>("local");
    QTest::addColumn<quint32>("desborde");
    auto fila = [](const char* nombre, const QByteArray& b, int donde, bool cabe, qint64 rowid = 0, qint64 largo = 0,
                   qint64 local = 0, quint32 desborde = 0, int u = kUtil, int h = 0, quint32 paginas = 10) {
      QTest::newRow(nombre) << b << donde << u << h << paginas << cabe << rowid << largo << local << desborde;
    };
    const QByteArray corta = hex("0307020101");  // 3-byte payload, row id 7
    fila("short row", corta, 4000, true, 7, 3, 3);
    fila("row id -1 in a 9-byte varint", hex("03ffffffffffffffffff020101"), 4000, true, -1, 3, 3);
    fila("largest row id", hex("03") + varint(quint64(kMax64)) + hex("020101"), 4000, true, kMax64, 3, 3);
    fila("cell ending on the page's last byte", corta, kUtil - 5, true, 7, 3, 3);
    fila("page 1: cell after the file header", corta, 3000, true, 7, 3, 3, 0, kUtil, 100);
    fila("payload one byte past the page", corta, kUtil - 4, false);
    fila("cell pointer at the reserved bytes", corta, kUtil, false);
    fila("cell pointer 0xffff", corta, 0xffff, false);
    fila("length varint cut by the page end", hex("81"), kUtil - 1, false);
    fila("row id varint cut by the page end", hex("03ff"), kUtil - 2, false);

    // Past u - 35 bytes the payload overflows: K = M + (P - M) % (u - 4) bytes stay, or M when K
    // is more than u - 35 (M = (u - 12) * 32 / 255 - 23: 483 for 4048, 39 for 512).
    fila("longest payload kept whole", varint(kUtil - 35) + hex("01") + QByteArray(kUtil - 35, 'x'), 32, true, 1,
         kUtil - 35, kUtil - 35);
    fila("one byte more: M on the leaf", celdaLarga(kUtil - 34, 2, 483, 2), 3000, true, 2, kUtil - 34, 483, 2);
    fila("K on the leaf", celdaLarga(5000, 3, 956, 9), 2000, true, 3, 5000, 956, 9);
    fila("512-byte page", celdaLarga(600, 4, 92, 3), 300, true, 4, 600, 92, 3, 512);
    fila("overflow pointer cut by the page end", celdaLarga(5000, 3, 956, 9), kUtil - (2 + 1 + 956) - 2, false);
    fila("local part cut by the page end", celdaLarga(5000, 3, 956, 9), kUtil - 500, false);
    fila("payload as long as the file holds", celdaLarga(10 * kUtil, 5, 483, 4), 1000, true, 5, 10 * kUtil, 483, 4);
    fila("payload longer than the file", celdaLarga(10 * kUtil + 1, 5, 483, 4), 1000, false);
    fila("length in a 9-byte varint", varint(quint64(1) << 60) + hex("01") + QByteArray(600, 'x'), 1000, false);
    // The cell is whole on its page; its chain is the tree walker's to follow and refuse.
    fila("overflow pointer 0", celdaLarga(5000, 3, 956, 0), 2000, true, 3, 5000, 956, 0);
    fila("overflow pointer past the page count", celdaLarga(5000, 3, 956, 11), 2000, true, 3, 5000, 956, 11);
  }

  void celda() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, donde);
    QFETCH(int, u);
    QFETCH(int, h);
    QFETCH(quint32, paginas);
    // A leaf of one cell, exactly u bytes long: a read past it is the sanitizer's to see.
    std::vector<unsigned char> pagina(size_t(u), 0);
    pagina[size_t(h)] = 13;
    pagina[size_t(h) + 4] = 1;
    pagina[size_t(h) + 8] = uchar(donde >> 8);
    pagina[size_t(h) + 9] = uchar(donde);
    for (int i = 0; i < bytes.size() && donde + i < u; ++i) pagina[size_t(donde + i)] = uchar(bytes[i]);
    const unsigned char* s = pagina.data();

    Celda c;
    QFETCH(bool, cabe);
    QCOMPARE(celdaEn(s, h, u, 0, paginas, c), cabe);
    if (!cabe) return;
    QTEST(c.rowid, "rowid");
    QTEST(c.largo, "largo");
    QTEST(c.local, "local");
    QTEST(c.desborde, "desborde");
    // Whatever it hands on lies on the page: the local part and, past it, the overflow pointer.
    const int cabecera = int(varint(quint64(c.largo)).size() + varint(quint64(c.rowid)).size());
    QCOMPARE(c.carga, s + donde + cabecera);
    QVERIFY(c.carga + c.local + (c.largo > c.local ? 4 : 0) <= s + u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(c.carga), qsizetype(c.local)), bytes.mid(cabecera, c.local));
  }
};

QTEST_GUILESS_MAIN(TestRegistro)
#include "test_registro.moc"
