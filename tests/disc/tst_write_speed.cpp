// PELLWYN_WRITE_SPEED: which texts give which speed on which medium, and what a text
// that cannot be read does to a burn.
#include <QTemporaryFile>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

#include "disc/write_speed.h"

// TMediumKind is used as a QTest column type, which needs a metatype for QVariant.
Q_DECLARE_METATYPE(TMediumKind)

class TWriteSpeedTest : public QObject {
  Q_OBJECT

 private slots:
  // Guards against multiples taken against the wrong medium's 1x, rounded down (a drive
  // offering exactly 4x would be held to the speed below), or texts half read.
  void Parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TMediumKind>("kind");
    // 0 is the answer for "max", the drive's highest speed, so -1 marks a text that must give no
    // value at all.
    QTest::addColumn<int>("kbps");  // -1: not a speed
    QTest::newRow("max") << "max" << mkDvd << 0;
    QTest::newRow("MAX, blanks around") << " MAX " << mkCd << 0;
    // A multiple is the medium's 1x rate times the factor, rounded up: CD 1x is 176.4, so 4x gives
    // 705.6 -> 706, 48x gives 8467.2 -> 8468, and 1.125x gives 198.45 -> 199; 10x is exactly 1764.
    QTest::newRow("1x CD, 176.4 rounded up") << "1x" << mkCd << 177;
    QTest::newRow("4x CD") << "4x" << mkCd << 706;
    QTest::newRow("10x CD, exact") << "10x" << mkCd << 1764;
    QTest::newRow("48x CD") << "48x" << mkCd << 8468;
    // DVD 1x is 1385 kB/s: 4x is 5540 and 2.4x is 3324; BD 1x is 4496, so 0.5x is 2248.
    QTest::newRow("4x DVD") << "4x" << mkDvd << 5540;
    QTest::newRow("4X DVD upper case") << "4X" << mkDvd << 5540;
    QTest::newRow("2.4x DVD") << "2.4x" << mkDvd << 3324;
    QTest::newRow("16x DVD") << "16x" << mkDvd << 22160;
    QTest::newRow("1x BD") << "1x" << mkBd << 4496;
    QTest::newRow("6x BD") << "6x" << mkBd << 26976;
    QTest::newRow("0.5x BD") << "0.5x" << mkBd << 2248;
    QTest::newRow("1.125x CD") << "1.125x" << mkCd << 199;
    // With no known medium there is no 1x to scale against, so a multiple falls back to the
    // highest speed, while a plain number is taken as kB/s on any medium.
    QTest::newRow("multiple, medium unknown: max") << "4x" << mkUnknown << 0;
    QTest::newRow("kB/s") << "2770" << mkDvd << 2770;
    QTest::newRow("kB/s the same on any medium") << "2770" << mkCd << 2770;
    QTest::newRow("kB/s, medium unknown") << "1385" << mkUnknown << 1385;
    // Blanks are trimmed only around the text; inside it, a sign, a unit, a second x, more than
    // three fraction digits or a point without digits on both sides makes it unreadable.
    QTest::newRow("empty") << "" << mkDvd << -1;
    QTest::newRow("zero") << "0" << mkDvd << -1;
    QTest::newRow("0x") << "0x" << mkDvd << -1;
    QTest::newRow("x alone") << "x" << mkDvd << -1;
    QTest::newRow("fast") << "fast" << mkDvd << -1;
    QTest::newRow("negative") << "-4x" << mkDvd << -1;
    QTest::newRow("two x") << "4xx" << mkDvd << -1;
    QTest::newRow("point without fraction") << "4.x" << mkDvd << -1;
    QTest::newRow("fraction without whole") << ".5x" << mkDvd << -1;
    QTest::newRow("four fraction digits") << "2.4001x" << mkDvd << -1;
    QTest::newRow("unit kB/s written out") << "2770kB/s" << mkDvd << -1;
    QTest::newRow("kB/s with a fraction") << "2770.5" << mkDvd << -1;
    // Ten digits are refused outright rather than read as a very large speed.
    QTest::newRow("too many digits") << "1234567890" << mkDvd << -1;
    QTest::newRow("blank inside") << "4 x" << mkDvd << -1;
  }
  void Parse() {
    QFETCH(QString, text);
    QFETCH(TMediumKind, kind);
    QFETCH(int, kbps);
    const auto got = ParseWriteSpeed(text.toStdString(), kind);
    QCOMPARE(got.has_value(), kbps >= 0);
    if (got) QCOMPARE(*got, kbps);
  }

  // Rows pair profile numbers with a medium kind; profile 0 and 0xFFFF both give no kind.
  void Kinds_data() {
    QTest::addColumn<int>("profile");
    QTest::addColumn<TMediumKind>("kind");
    QTest::newRow("none") << 0 << mkUnknown;
    QTest::newRow("CD-ROM") << 0x08 << mkCd;
    QTest::newRow("CD-R") << 0x09 << mkCd;
    QTest::newRow("CD-RW") << 0x0A << mkCd;
    QTest::newRow("DVD-ROM") << 0x10 << mkDvd;
    QTest::newRow("DVD-R") << 0x11 << mkDvd;
    QTest::newRow("DVD-RW sequential") << 0x14 << mkDvd;
    QTest::newRow("DVD+RW") << 0x1A << mkDvd;
    QTest::newRow("DVD+R DL") << 0x2B << mkDvd;
    QTest::newRow("BD-R") << 0x41 << mkBd;
    QTest::newRow("BD-RE") << 0x43 << mkBd;
    QTest::newRow("stdio file") << 0xFFFF << mkUnknown;
  }
  void Kinds() {
    QFETCH(int, profile);
    QFETCH(TMediumKind, kind);
    QCOMPARE(MediumKindOfProfile(profile), kind);
  }

  // Guards against a mistyped variable failing the burn, or filling the terminal with
  // one line per write: the maximum, and one line for as long as the text stays.
  void FromEnvironment() {
    // A readable text gives its speed; empty and unset both give 0, the highest speed.
    qputenv("PELLWYN_WRITE_SPEED", "4x");
    QCOMPARE(RequestedWriteSpeed(mkDvd), 5540);
    qputenv("PELLWYN_WRITE_SPEED", "");
    QCOMPARE(RequestedWriteSpeed(mkDvd), 0);
    qunsetenv("PELLWYN_WRITE_SPEED");
    QCOMPARE(RequestedWriteSpeed(mkDvd), 0);

    // Standard error is moved into a temporary file: it is flushed first so earlier output stays
    // where it was, and dup keeps the old descriptor to put back.
    QTemporaryFile said;
    QVERIFY(said.open());
    fflush(stderr);
    const int keep = ::dup(2);
    QVERIFY(keep >= 0);
    QVERIFY(::dup2(said.handle(), 2) >= 0);
    // The same unreadable text on two media should give one line between them; a new unreadable
    // text gives one more.
    qputenv("PELLWYN_WRITE_SPEED", "quick");
    const int first = RequestedWriteSpeed(mkDvd);
    const int second = RequestedWriteSpeed(mkCd);
    qputenv("PELLWYN_WRITE_SPEED", "8y");
    const int third = RequestedWriteSpeed(mkDvd);
    // Flushed before descriptor 2 is put back, so the messages reach the file and not the
    // terminal.
    fflush(stderr);
    ::dup2(keep, 2);
    ::close(keep);
    // Unset before any check, since a failing QCOMPARE leaves the function and would leave the
    // variable set.
    qunsetenv("PELLWYN_WRITE_SPEED");
    QCOMPARE(first, 0);
    QCOMPARE(second, 0);
    QCOMPARE(third, 0);
    said.seek(0);
    // SkipEmptyParts drops the empty piece after the last newline, so lines counts only messages.
    const QStringList lines = QString::fromLocal8Bit(said.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("pellwyn: PELLWYN_WRITE_SPEED=\"quick\" ") && lines[0].contains("highest speed"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains("\"8y\""), qPrintable(lines[1]));
  }
};

QTEST_GUILESS_MAIN(TWriteSpeedTest)
#include "tst_write_speed.moc"
