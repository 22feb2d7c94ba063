// Every medium's policy, decided from what the drive says of it.
#include <QtTest>

#include "disc/medium_policy.h"

namespace {

// Facts builds the drive's view of a medium from a row: only the state word "blank" sets Blank, so
// "appendable" and "closed" both read as not blank, and the four flags are copied as given, with
// unformatted false unless a row says otherwise.
TMediumFacts Facts(int profile, const char* state, bool takesMore, bool erasable, bool emulated,
                   bool unformatted = false) {
  TMediumFacts f;
  f.Profile = profile;
  f.Blank = QByteArray(state) == "blank";
  f.TakesMoreSessions = takesMore;
  f.Erasable = erasable;
  f.Emulated = emulated;
  f.Unformatted = unformatted;
  return f;
}

}  // namespace

// QTest columns and QFETCH carry values through QVariant, so the struct needs a metatype before
// policy_data can add a column of it.
Q_DECLARE_METATYPE(TMediumFacts)

class TMediumPolicyTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row sets three outcomes that are checked on their own; erase is stored as an int so the
  // enum needs no metatype of its own, and policy compares int(p.Erase) to it.
  void policy_data() {
    QTest::addColumn<TMediumFacts>("facts");
    QTest::addColumn<bool>("formatFirst");
    QTest::addColumn<bool>("writeCloses");
    QTest::addColumn<int>("erase");
    // Guards against a second erase of a blank medium, an erase of write-once media, an
    // open session left on DAO-only media, and a write to an unformatted BD-RE.
    QTest::newRow("image file, blank") << Facts(0, "blank", true, true, true) << false << false << int(evNothing);
    QTest::newRow("image file with data") << Facts(0, "appendable", true, true, true) << false << false
                                          << int(evErase);
    QTest::newRow("DVD+RW with data") << Facts(0x1a, "appendable", true, true, true) << false << false << int(evErase);
    QTest::newRow("DVD-R, appendable") << Facts(0x11, "appendable", true, false, false) << false << false
                                       << int(evRefuse);
    // A blank medium that takes no more sessions must be closed by its one write, so WriteCloses
    // is expected true here.
    QTest::newRow("DVD-R DL, blank: DAO only") << Facts(0x15, "blank", false, false, false) << false << true
                                               << int(evNothing);
    QTest::newRow("DVD-RW sequential, quick-blanked: DAO only") << Facts(0x14, "blank", false, true, false) << false
                                                                << true << int(evNothing);
    QTest::newRow("DVD-RW sequential with data") << Facts(0x14, "appendable", true, true, false) << false << false
                                                 << int(evErase);
    QTest::newRow("DVD-RW restricted overwrite") << Facts(0x13, "appendable", false, true, true) << false << false
                                                 << int(evErase);
    // Unformatted and erasable gives FormatFirst in these rows; the unformatted BD-R row below,
    // not erasable, is written without formatting.
    QTest::newRow("BD-RE, unformatted") << Facts(0x43, "blank", true, true, true, true) << true << false
                                        << int(evNothing);
    QTest::newRow("DVD-RAM, unformatted") << Facts(0x12, "blank", true, true, true, true) << true << false
                                          << int(evNothing);
    QTest::newRow("BD-R, unformatted: written as it is") << Facts(0x41, "blank", true, false, false, true) << false
                                                         << false << int(evNothing);
    // Closed media differ only by Erasable: the CD-R is refused, the CD-RW is erased.
    QTest::newRow("CD-R, closed") << Facts(0x09, "closed", false, false, false) << false << true << int(evRefuse);
    QTest::newRow("CD-RW, closed") << Facts(0x0a, "closed", false, true, false) << false << true << int(evErase);
  }
  void policy() {
    QFETCH(TMediumFacts, facts);
    QFETCH(bool, formatFirst);
    QFETCH(bool, writeCloses);
    QFETCH(int, erase);
    // PolicyFor is handed nothing but the facts, so the expected outcome of each row follows from
    // those fields alone.
    const TMediumPolicy p = PolicyFor(facts);
    QCOMPARE(p.FormatFirst, formatFirst);
    QCOMPARE(p.WriteCloses, writeCloses);
    QCOMPARE(int(p.Erase), erase);
  }

  void eraseRefusal() {
    TMediumFacts f = Facts(0x11, "closed", false, false, false);
    // Facts leaves ProfileName unset, so it is filled here; the message quotes it in parentheses
    // after the device path.
    f.ProfileName = "DVD-R sequential recording";
    QCOMPARE(QString::fromStdString(EraseRefusal("/dev/sr0", f)),
             QString("The medium in /dev/sr0 (DVD-R sequential recording) cannot be erased: it is write-once"));
  }
};

QTEST_GUILESS_MAIN(TMediumPolicyTest)
#include "tst_medium_policy.moc"
