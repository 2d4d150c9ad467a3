/*
 * Tests the password-hash checks. One real hash is made once in initTestCase and reused by every
 * row. The admissibility rows alter one piece of that hash by replacing text. The blanks test
 * checks that surrounding whitespace is dropped both when hashing and when verifying.
 */
#include <QtTest>

#include "platform/contrasena.h"

// Which stored hashes are ever computed: only those the users tool writes, or cheaper.
class TestContrasena : public QObject {
  Q_OBJECT
  QString hash_;  // one real hash: "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<digest>"

private slots:
  void initTestCase() {
    // The password is hashed with blanks around it on purpose, so blancos can show that "secreto"
    // typed plainly still matches.
    hash_ = plat::hashContrasena("  secreto ");
    QVERIFY(hash_.startsWith("$argon2id$v=19$m=65536,t=2,p=1$"));
  }

  void admisible_data() {
    QTest::addColumn<QString>("de");    // replaced in the real hash...
    QTest::addColumn<QString>("por");   // ...by this
    QTest::addColumn<bool>("admisible");
    QTest::newRow("as written") << "" << "" << true;
    QTest::newRow("cheaper") << "m=65536,t=2" << "m=8,t=1" << true;
    QTest::newRow("more passes") << ",t=2," << ",t=3," << false;
    QTest::newRow("passes at 32 bits") << ",t=2," << ",t=4294967295," << false;
    QTest::newRow("passes beyond 64 bits") << ",t=2," << ",t=99999999999999999999999," << false;
    QTest::newRow("more memory") << "m=65536" << "m=65537" << false;
    QTest::newRow("memory at 32 bits") << "m=65536" << "m=4294967295" << false;
    QTest::newRow("two lanes") << ",p=1$" << ",p=2$" << false;
    QTest::newRow("no passes") << ",t=2," << ",t=0," << false;
    QTest::newRow("sign") << ",t=2," << ",t=+2," << false;
    QTest::newRow("other variant") << "$argon2id$" << "$argon2i$" << false;
    QTest::newRow("other version") << "v=19" << "v=16" << false;
    QTest::newRow("parameters out of order") << "m=65536,t=2" << "t=2,m=65536" << false;
    QTest::newRow("blank") << "*" << "" << false;
    QTest::newRow("plain text") << "*" << "secreto" << false;
  }
  void admisible() {
    QFETCH(QString, de);
    QFETCH(QString, por);
    QFETCH(bool, admisible);
    // "*" in `de` swaps the whole hash for `por`; any other value edits a copy, e.g. "more passes"
    // turns ",t=2," into ",t=3,".
    const QString hash = de == "*" ? por : QString(hash_).replace(de, por);
    QCOMPARE(plat::hashAdmisible(hash), admisible);
    // A hash refused as inadmissible must also fail to verify, even with the right password.
    if (!admisible) QVERIFY(!plat::verificarContrasena(hash, "secreto"));
  }

  // The blanks around a password are no part of it, on both sides of the check.
  void blancos() {
    for (const char* typed : {"secreto", " secreto", "secreto\t", "\r\n secreto \n"})
      QVERIFY2(plat::verificarContrasena(hash_, typed), typed);
    // An inner blank, a changed letter case or an empty entry must each fail, so only the outer
    // blanks are dropped.
    for (const char* typed : {"se creto", "Secreto", ""}) QVERIFY2(!plat::verificarContrasena(hash_, typed), typed);
  }
};

QTEST_MAIN(TestContrasena)
#include "test_contrasena.moc"
