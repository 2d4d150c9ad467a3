// The page source of a damaged file, on small real files: only a page whose check holds is
// handed on, as it was written; each page that cannot be read is counted once.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "monitoring/basesdatos.h"
#include "platform/clave.h"
#include "platform/database.h"
#include "platform/paginas.h"
#include "platform/resguardo.h"
#include "support/paginacifrada.h"

using namespace plat::db;

namespace {

const QString kClave = QStringLiteral("Kxt7519");
constexpr int kPagina = 4096;
constexpr int kReserva = 48;
constexpr int kRaiz = 2;   // the history table's root, an interior page in both files
constexpr int kHoja = 4;   // a table leaf in both files (both checked when the files are made)
constexpr int kTodas = -1;   // in `rechazadas`: every page
constexpr int kUltima = -2;  // the file's last page

// A new one-probe history file with its page-1 record beside it.
bool crear(const QString& r, const QString& clave, int filas) {
  auto db = Database::crear(r, clave, {mon::tablaHistoria(1)}, nullptr);
  if (!db || !db->comenzar()) return false;
  for (int i = 1; i <= filas; ++i)
    if (!db->agregar(QStringLiteral("Historia"), {{0, QString::number(i)}, {1, i}})) return false;
  return db->confirmar() && guardarResguardo(*db);
}

QByteArray pagina(const QString& r, int n) { return prueba::leerArchivo(r).mid(qint64(n - 1) * kPagina, kPagina); }
bool escribirPagina(const QString& r, int n, const QByteArray& p) { return prueba::escribirEn(r, qint64(n - 1) * kPagina, p); }

bool voltearBit(const QString& r, qint64 en) {
  return prueba::escribirEn(r, en, QByteArray(1, char(prueba::leerArchivo(r).at(en) ^ 0x10)));
}

// A b-tree page's clear content with its first cell starting at `celda`, or with a cell count
// too large for the pointers to fit (`celda` 0).
QByteArray rota(QByteArray p, int celda) {
  if (celda) {
    const int en = p[0] == 5 ? 12 : 8;
    p[en] = char(celda >> 8);
    p[en + 1] = char(celda);
  } else {
    p[3] = char(0x0f);
    p[4] = char(0xff);
  }
  return p;
}

}  // namespace

class TestPaginas : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString cifrado_, plano_, otro_;

  QString ruta(const QString& n) const { return dir_.filePath(n); }

  QString copia(const QString& modelo, const QString& nombre) {
    const QString r = ruta(nombre);
    for (const QString& f : {r, rutaResguardo(r)}) QFile::remove(f);
    if (!QFile::copy(modelo, r) || !QFile::copy(rutaResguardo(modelo), rutaResguardo(r))) return {};
    for (const QString& f : {r, rutaResguardo(r)}) QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    return r;
  }

private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    cifrado_ = ruta(QStringLiteral("Cifrado.dat"));
    plano_ = ruta(QStringLiteral("Plano.dat"));
    otro_ = ruta(QStringLiteral("Otro.dat"));
    QVERIFY(crear(cifrado_, kClave, 1500));
    QVERIFY(crear(plano_, QString(), 1500));
    QVERIFY(crear(otro_, kClave, 10));  // same password, a salt of its own
    QVERIFY(QFileInfo(cifrado_).size() >= 8 * kPagina);
    prueba::PaginaCifrada c(cifrado_, kClave);
    QCOMPARE(int(c.abrir(kHoja).at(0)), 13);
    QCOMPARE(int(c.abrir(kRaiz).at(0)), 5);
    QCOMPARE(int(pagina(plano_, kHoja).at(0)), 13);
    QCOMPARE(int(pagina(plano_, kRaiz).at(0)), 5);
  }

  void paginas_data() {
    QTest::addColumn<bool>("cifrado");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("comprobable");
    QTest::addColumn<QList<int>>("rechazadas");
    QTest::addColumn<int>("ilegibles");
    auto c = [](const char* nombre, const char* caso, bool comprobable, QList<int> rechazadas, int ilegibles) {
      QTest::newRow(nombre) << true << QString(caso) << comprobable << rechazadas << ilegibles;
    };
    c("sound", "sana", true, {}, 0);
    c("bit flipped in a page's ciphertext", "bitcifra", true, {kHoja}, 1);
    c("bit flipped in page 1's ciphertext", "bitpagina1", true, {1}, 1);
    c("bit flipped in a page's IV", "bitiv", true, {kHoja}, 1);
    c("bit flipped in a page's check", "bitcheck", true, {kHoja}, 1);
    c("a sound page at another page's place", "otrolugar", true, {kHoja + 1}, 1);
    c("last page cut short", "cortada", true, {kUltima}, 1);
    c("zeroed page: never written, nothing lost", "ceros", true, {kHoja}, 0);
    c("wrong key", "clave", false, {kTodas}, kTodas);
    c("salt zeroed, nothing kept", "sinsal", false, {kTodas}, kTodas);
    c("salt garbled, the kept record's salt", "salbasura", true, {}, 0);
    c("salt zeroed, the kept record's salt", "sinsal-resguardo", true, {}, 0);
    c("salt zeroed, the file's first 16 bytes given", "sinsal-original", true, {}, 0);
    c("salt zeroed, another file's kept salt", "sinsal-ajena", false, {kTodas}, kTodas);
    c("another file's kept salt, own salt sound", "ajena", true, {}, 0);
    c("file cut inside the salt", "minima", false, {kTodas}, kTodas);
    // The check holds for whatever content was written with the key: what it cannot see is the
    // tree walker's and the decoder's to refuse.
    c("content re-written with a valid check", "reescrita", true, {}, 0);
    c("re-written with a valid check, cell pointer past the page", "puntero", true, {kHoja}, 1);
    c("re-written with a valid check, cell count past the page", "celdas", true, {kHoja}, 1);
    c("re-written with a valid check, leaf cell on the last byte", "ultimo", true, {}, 0);
    c("re-written with a valid check, child pointer cut by the page end", "hijo", true, {kRaiz}, 1);
    auto p = [](const char* nombre, const char* caso, QList<int> rechazadas, int ilegibles) {
      QTest::newRow(nombre) << false << QString(caso) << true << rechazadas << ilegibles;
    };
    p("plain: sound", "sana", {}, 0);
    p("plain: zeroed page", "ceros", {kHoja}, 0);
    p("plain: last page cut short", "cortada", {kUltima}, 1);
    p("plain: cell pointer past the page", "puntero", {kHoja}, 1);
    p("plain: cell count past the page", "celdas", {kHoja}, 1);
    p("plain: child pointer cut by the page end", "hijo", {kRaiz}, 1);
    p("plain: page 1 not a table page", "pagina1", {1}, 1);
  }

  void paginas() {
    QFETCH(bool, cifrado);
    QFETCH(QString, caso);
    QFETCH(QList<int>, rechazadas);
    QFETCH(int, ilegibles);
    const QString r = copia(cifrado ? cifrado_ : plano_, QStringLiteral("%1-%2.dat").arg(cifrado).arg(caso));
    QVERIFY(!r.isEmpty());
    const qint64 largo = QFileInfo(r).size();
    const int util = cifrado ? kPagina - kReserva : kPagina;
    const QByteArray salOriginal = prueba::leerArchivo(r).left(16);
    QString clave = cifrado ? kClave : QString();
    QByteArray sal = leerResguardo(r)->sal;
    if (caso.startsWith("sinsal")) QVERIFY(prueba::escribirEn(r, 0, QByteArray(16, '\0')));
    if (caso == "salbasura") QVERIFY(prueba::escribirEn(r, 0, QByteArray(16, '\x5a')));
    if (caso == "sinsal") sal.clear();
    if (caso == "sinsal-original") sal = salOriginal;
    if (caso == "sinsal-ajena" || caso == "ajena") sal = leerResguardo(otro_)->sal;
    if (caso == "clave") clave = QStringLiteral("otra");
    const qint64 hoja = qint64(kHoja - 1) * kPagina;
    if (caso == "bitcifra") QVERIFY(voltearBit(r, hoja + 1000));
    if (caso == "bitpagina1") QVERIFY(voltearBit(r, 2000));
    if (caso == "bitiv") QVERIFY(voltearBit(r, hoja + util + 3));
    if (caso == "bitcheck") QVERIFY(voltearBit(r, hoja + util + 16 + 5));
    if (caso == "otrolugar") QVERIFY(escribirPagina(r, kHoja + 1, pagina(r, kHoja)));
    if (caso == "cortada") QVERIFY(QFile::resize(r, largo - 1000));
    if (caso == "minima") QVERIFY(QFile::resize(r, 10));
    if (caso == "ceros") QVERIFY(escribirPagina(r, kHoja, QByteArray(kPagina, '\0')));
    if (caso == "pagina1") QVERIFY(prueba::escribirEn(r, 100, QByteArray(1, '\0')));
    // Content changes: in place in a plain file, re-written with a valid check in an encrypted one.
    const int cambiada = caso == "hijo" ? kRaiz : kHoja;
    const QMap<QString, int> celda{{"puntero", util}, {"celdas", 0}, {"ultimo", util - 1}, {"hijo", util - 3}};
    if (caso == "reescrita" || celda.contains(caso)) {
      prueba::PaginaCifrada c(r, kClave);
      QByteArray clara = cifrado ? c.abrir(cambiada) : pagina(r, cambiada);
      if (caso == "reescrita") clara[util - 1] = char(clara[util - 1] ^ 0x01);  // the cell area's last byte: a row's value
      else clara = rota(clara, celda[caso]);
      QVERIFY(cifrado ? c.cerrar(cambiada, clara) : escribirPagina(r, cambiada, clara));
    }
    FuentePaginas f(r, claveMotor(clave), sal);
    QCOMPARE(f.paginas(), int((QFileInfo(r).size() + kPagina - 1) / kPagina));
    QCOMPARE(f.util(), util);
    QTEST(f.comprobable(), "comprobable");
    QCOMPARE(f.sinSal(), caso.startsWith("sinsal") || caso == "minima");
    const bool todas = rechazadas == QList<int>{kTodas};
    if (rechazadas.removeAll(kUltima)) rechazadas << f.paginas();
    if (ilegibles == kTodas) ilegibles = f.paginas();

    prueba::PaginaCifrada claro(r, kClave);
    QByteArray buf;
    for (int vuelta = 0; vuelta < 2; ++vuelta) {  // a page is counted once, however often it is asked for
      for (int n = 1; n <= f.paginas(); ++n) {
        const unsigned char* s = f.pagina(quint32(n), buf);
        const bool rechazada = todas || rechazadas.contains(n);
        QVERIFY2(bool(s) != rechazada, qPrintable(QStringLiteral("page %1").arg(n)));
        if (!s) continue;
        const QByteArray leida(reinterpret_cast<const char*>(s), util);
        // Handed on as it was written: the file's bytes, or their decryption.
        if (!cifrado) {
          QCOMPARE(leida, pagina(r, n).left(util));
        } else if (n > 1) {
          QCOMPARE(leida, claro.abrir(quint32(n)).left(util));
        } else {
          QCOMPARE(leida.left(16), QByteArray("SQLite format 3\0", 16));
          QCOMPARE(be16(s + 16), quint32(kPagina));
          QCOMPARE(int(s[20]), kReserva);
        }
      }
      QCOMPARE(f.ilegibles(), ilegibles);
      QCOMPARE(f.validas(), todas ? 0 : f.paginas() - int(rechazadas.size()));
    }
    for (quint32 fuera : {0u, quint32(f.paginas() + 1), 0xffffffffu}) QVERIFY(!f.pagina(fuera, buf));
    QCOMPARE(f.ilegibles(), ilegibles);
  }

  // The page at the engine's lock bytes, 1 GiB in, is never written: whatever it holds is not
  // taken. A sparse file reaches it without writing a gigabyte.
  void paginaDeBloqueo() {
    const QString r = copia(plano_, QStringLiteral("Bloqueo.dat"));
    const quint32 bloqueo = quint32((qint64(1) << 30) / kPagina + 1);
    const QByteArray hoja = pagina(r, kHoja);
    QVERIFY(QFile::resize(r, qint64(bloqueo + 1) * kPagina));
    QVERIFY(escribirPagina(r, int(bloqueo), hoja));
    QVERIFY(escribirPagina(r, int(bloqueo + 1), hoja));
    FuentePaginas f(r, QByteArray(), QByteArray());
    QCOMPARE(f.paginas(), int(bloqueo + 1));
    QByteArray buf;
    QVERIFY(!f.pagina(bloqueo, buf));
    QVERIFY(f.pagina(bloqueo + 1, buf));
    QVERIFY(!f.pagina(bloqueo - 1, buf));  // never written: zeros
    QCOMPARE(f.validas(), 1);
    QCOMPARE(f.ilegibles(), 0);
  }
};

QTEST_GUILESS_MAIN(TestPaginas)
#include "test_paginas.moc"
