// The jobs run without a window: a burn, an erase and a verification on the test
// double, reported through sinks that only record what they are told.
#include <QtTest>

#include "disc/components.h"
#include "fake_backend.h"
#include "fixture.h"
#include "images.h"
#include "jobs/burn_job.h"
#include "jobs/erase_job.h"
#include "jobs/verify_job.h"

namespace {

// Writes down every report of a verification, in order.
class TRecordingVerifySink : public TVerifySink {
 public:
  // Each report becomes one line of text, so a test checks the whole sequence, order included,
  // with a single QCOMPARE against an expected list.
  QStringList Said;
  int StopBefore = 0;  // a pair number at which to stop, as a cancel would
  // Backs ComparedPercent, which hands out a reference so the job can write progress into it; no
  // test reads it.
  int32_t Percent = 0;

  void Pump() override {}
  void Waiting() override {}
  void NoMedium(const std::string& why) override { Said << "no medium: " + QString::fromStdString(why); }
  void Listed() override { Said << "listed"; }
  void WrongAmount() override { Said << "wrong amount"; }
  // Returning false at StopBefore is what makes the job end as voCancelled. The expected lists
  // number pairs from 1 ("pair 1 of 2"), so the default StopBefore of 0 never matches and the run
  // goes to the end.
  bool BeforePair(size_t number, size_t total, const std::string&) override {
    if (int(number) == StopBefore) return false;
    Said << QString("pair %1 of %2").arg(number).arg(total);
    return true;
  }
  TCompareProgress CompareProgress() override { return {}; }
  int32_t& ComparedPercent() override { return Percent; }
  void Compared(bool equal) override { Said << (equal ? "equal" : "different"); }
  void LogWritten(const std::string& path) override { Said << "log " + QString::fromStdString(path); }
};

// Records the burn's reports and answers VerifyAfterWrite from VerifyWanted, so one test covers
// burns both with and without a verification.
class TRecordingBurnSink : public TBurnSink {
 public:
  QStringList Said;
  bool VerifyWanted = false;
  void WriteEnded() override { Said << "write ended"; }
  bool VerifyAfterWrite() override { return VerifyWanted; }
  void Verify() override { Said << "verify"; }
};

}  // namespace

// FTree holds the source and disc folders that every case shares. FTemp becomes TMPDIR, so the
// verification log lands in a folder the test owns and can name in advance.
class TJobsTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;
  QTemporaryDir FTemp;

 private slots:
  void initTestCase() {
    // Set before any job runs, so the log path built in verification_data is FTemp's path followed
    // by the log's file name.
    qputenv("TMPDIR", FTemp.path().toLocal8Bit());
    // a.txt is equal on both sides and b.txt differs, so a full verification finds exactly one
    // mismatch: src/b.txt.
    FTree.MakeFile("src/a.txt", "same");
    FTree.MakeFile("src/b.txt", "source");
    FTree.MakeFile("disc/a.txt", "same");
    FTree.MakeFile("disc/b.txt", "spoilt");
  }

  void spaceRefusal_data() {
    QTest::addColumn<qint64>("folder");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("why");  // what asking the medium raised
    QTest::addColumn<QString>("refusal");
    // Zero bytes free gives the erase refusal even for an empty folder. A folder exactly as large
    // as the free space passes with an empty refusal, while one byte more is refused.
    QTest::newRow("nothing free") << qint64(10) << qint64(0) << "" << "Erase the medium before burn.";
    QTest::newRow("nothing free, empty folder") << qint64(0) << qint64(0) << "" << "Erase the medium before burn.";
    QTest::newRow("one byte too many") << qint64(2049) << qint64(2048) << "" << "Not enough free space on this medium";
    QTest::newRow("exactly as large") << qint64(2048) << qint64(2048) << "" << "";
    // Both sizes lie beyond 32 bits, so folding them into 32 bits would make them compare wrongly.
    QTest::newRow("beyond 4 GiB") << (qint64(5) << 30) << (qint64(4) << 30) << ""
                                  << "Not enough free space on this medium";
    // When asking the medium raised a reason, that reason is the refusal, with a full stop added,
    // even though nothing is free.
    QTest::newRow("busy, not erase") << qint64(10) << qint64(0) << "The recorder /dev/sr0 is in use by another program"
                                     << "The recorder /dev/sr0 is in use by another program.";
  }
  void spaceRefusal() {
    QFETCH(qint64, folder);
    QFETCH(qint64, free);
    QFETCH(QString, why);
    QFETCH(QString, refusal);
    // Without a reason, the two-argument form must agree with passing an empty reason; the busy
    // row checks only the three-argument form.
    if (why.isEmpty()) QCOMPARE(QString::fromStdString(TBurnJob::SpaceRefusal(folder, free)), refusal);
    QCOMPARE(QString::fromStdString(TBurnJob::SpaceRefusal(folder, free, why.toStdString())), refusal);
  }

  // Guards against a job that needs a window, and against reports out of order: the
  // log is written before it is announced, the result after the last pair.
  void verification_data() {
    QTest::addColumn<int>("stopBefore");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<int>("outcome");
    const QString log = "log " + FTemp.path() + "/error_verify_pellwyn.log";
    // "different" comes once, after the last pair, and the log is announced only after that.
    QTest::newRow("runs to the end") << 0 << QStringList{"listed", "pair 1 of 2", "pair 2 of 2", "different", log}
                                     << int(voDifferent);
    // Stopping before pair 2 leaves no result report and no log.
    QTest::newRow("stopped before the second pair") << 2 << QStringList{"listed", "pair 1 of 2"} << int(voCancelled);
  }
  void verification() {
    QFETCH(int, stopBefore);
    QFETCH(QStringList, said);
    QFETCH(int, outcome);
    TFakeBackend backend;
    TFakeRecorder r = FakeRecorder("Drive A", "/dev/sr0", 100);
    // The fake medium shows the disc tree, so the job compares src against disc.
    r.MediumFolder = FTree.Path("disc");
    backend.Recorders.push_back(r);
    TDiscRecorder recorder(&backend);
    TRecordingVerifySink sink;
    sink.StopBefore = stopBefore;
    // Index 0 picks the only recorder pushed above.
    const TVerifyResult result = TVerifyJob(recorder, 0).Run(FTree.Path("src"), sink);
    QCOMPARE(sink.Said, said);
    QCOMPARE(int(result.Outcome), outcome);
    if (outcome == voDifferent) {
      QCOMPARE(result.Mismatches, std::vector<std::string>{FTree.Path("src/b.txt")});
      QCOMPARE(FileText(VerifyLogPath()), FTree.Path("src/b.txt") + "\n");
    }
    // However the run ends, the backend is opened exactly once.
    QCOMPARE(backend.Opened, 1);
  }

  void noMedium() {
    TFakeBackend backend;
    TFakeRecorder r = FakeRecorder("Drive A", "/dev/sr0", 100);
    // With no medium the job ends as voNoMedium before listing anything. The reason text comes
    // from the fake backend and is compared as it stands.
    r.MediumPresent = false;
    backend.Recorders.push_back(r);
    TDiscRecorder recorder(&backend);
    TRecordingVerifySink sink;
    QCOMPARE(int(TVerifyJob(recorder, 0).Run(FTree.Path("src"), sink).Outcome), int(voNoMedium));
    QCOMPARE(sink.Said, QStringList{"no medium: Non medium in drive: /dev/sr0"});
  }

  // Guards against the verification after a burn taking the drive afresh: the burn's
  // hold serves the write, the tray and the verification.
  void burnThenVerifyOnOneHold_data() {
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("said");
    // Eject and close on recorder 0 follow the write only when verification is wanted. A failed
    // write raises its error, skips the verification and still reports "write ended".
    QTest::newRow("verified") << true << "" << QStringList{"write 0", "eject 0", "close 0"}
                              << QStringList{"write ended", "verify"};
    QTest::newRow("not verified") << false << "" << QStringList{"write 0"} << QStringList{"write ended"};
    QTest::newRow("failed write") << true << "Disc full" << QStringList{"write 0"} << QStringList{"write ended"};
  }
  void burnThenVerifyOnOneHold() {
    QFETCH(bool, verify);
    QFETCH(QString, error);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, said);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 100));
    // An empty text lets the write succeed.
    backend.WriteError = error.toStdString();
    TDiscRecorder recorder(&backend);
    TDiscWrite write;
    write.Recorder = &recorder;
    TDiscImage image;
    image.DiscWrite = &write;
    image.SourceTree = FTree.Path("src");
    TRecordingBurnSink sink;
    sink.VerifyWanted = verify;
    QString raised;
    try {
      TBurnJob(recorder, image).Run(sink);
    } catch (const TDiscException& e) {
      raised = e.what();
    }
    QCOMPARE(raised, error);
    QCOMPARE(sink.Said, said);
    QStringList got;
    // Only write, eject and close are compared, in their order; "count" entries are dropped.
    for (const auto& c : backend.Calls)
      if (c != "count") got << QString::fromStdString(c);
    QCOMPARE(got, calls);
    QCOMPARE(backend.Opened, 1);
  }

  // Guards against a burn whose recorder cannot be had leaving the window busy.
  void burnWithoutRecorder() {
    TFakeBackend backend;
    // No recorder is pushed, so the burn cannot get one and raises "Recorder not available".
    TDiscRecorder recorder(&backend);
    TDiscWrite write;
    write.Recorder = &recorder;
    TDiscImage image;
    image.DiscWrite = &write;
    TRecordingBurnSink sink;
    QString raised;
    try {
      TBurnJob(recorder, image).Run(sink);
    } catch (const TDiscException& e) {
      raised = e.what();
    }
    QCOMPARE(raised, QString("Recorder not available"));
    // WriteEnded is reported even though no write started.
    QCOMPARE(sink.Said, QStringList{"write ended"});
  }

  void erase() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 100));
    TDiscRecorder recorder(&backend);
    TDiscErase erase;
    erase.Recorder = &recorder;
    // The flag given to Run reaches the backend unchanged and is recorded once in Erases.
    TEraseJob(recorder, erase).Run(true);
    QCOMPARE(backend.Erases, std::vector<bool>{true});
    QCOMPARE(backend.Opened, 1);
  }
};

// Runs with a QCoreApplication only, so a job that needed a window would fail here.
QTEST_GUILESS_MAIN(TJobsTest)
#include "tst_jobs.moc"
