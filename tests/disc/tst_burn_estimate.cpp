// The burn's time estimate: scripted burns of every shape (a large tree to prepare, an
// image written faster than assumed, a drive slower than it said, a write that stalls)
// and a real burn to an image recorder, each held to what the bar promises.
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "disc/backend.h"
#include "disc/burn_estimate.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"

namespace {

struct TSample {
  int32_t Elapsed;
  int32_t Total;
  bool Completed;
};

// The most the bar may fall back, as burn_estimate.h promises: 9 points.
constexpr double kPromisedFallBack = 0.09;

// What a user may hold the bar and the times to, over a whole burn: the estimate is
// above the elapsed time until the end, the bar never falls back by more than it
// promises, and the last report is complete.
QString BrokenPromise(const QVector<TSample>& samples) {
  double furthest = 0;
  for (int i = 0; i < samples.size(); ++i) {
    const TSample& s = samples[i];
    const QString at = QString("report %1 (%2 of %3 s)").arg(i).arg(s.Elapsed).arg(s.Total);
    if (s.Completed != (i == samples.size() - 1)) return at + ": completed out of place";
    if (!s.Completed && s.Total <= s.Elapsed) return at + ": the estimate is not above the elapsed time";
    if (s.Completed && s.Total != s.Elapsed) return at + ": a completed burn has its elapsed time";
    const double fraction = s.Total > 0 ? double(s.Elapsed) / s.Total : 0;
    if (fraction < furthest - kPromisedFallBack)
      return at + QString(": the bar fell back from %1 to %2").arg(furthest).arg(fraction);
    furthest = std::max(furthest, fraction);
  }
  return {};
}

// A burn as it really goes, step by step, reported ten times a second.
struct TScript {
  int64_t Entries = 0;
  int64_t Bytes = 0;
  TBurnEstimate::TRates Assumed;  // what the estimate is told up front
  double BuildEntrySeconds = 25e-6;
  double LayoutEntrySeconds = 8e-6;
  double WriteBytesPerSecond = 150e6;
  double WriteEntrySeconds = 30e-6;
  double StallAt = -1;  // seconds into the write
  double StallFor = 0;
  double SyncSeconds = 0.5;  // all sectors written, the data still going to the disk
  double CheckFileSeconds = 3e-6;
};

struct TRun {
  QVector<TSample> Samples;
  double Seconds = 0;             // how long the burn really took
  int32_t FirstTotal = 0;         // what the first report said
  double PreparedFraction = 0;    // the bar's furthest point while the tree was prepared
  int32_t PreparingRemaining = 0; // the smallest remaining time shown meanwhile
};

TRun Play(const TScript& s) {
  constexpr double kStep = 0.1;
  TBurnEstimate estimate(s.Bytes, s.Entries, s.Assumed);
  TRun run;
  run.PreparingRemaining = INT32_MAX;
  double t = 0;
  auto report = [&](bool preparing) {
    const int32_t total = estimate.Total(t, false);
    const int32_t elapsed = int32_t(t);
    if (run.Samples.isEmpty()) run.FirstTotal = total;
    run.Samples.push_back({elapsed, total, false});
    if (preparing) {
      run.PreparedFraction = std::max(run.PreparedFraction, double(elapsed) / total);
      run.PreparingRemaining = std::min(run.PreparingRemaining, total - elapsed);
    }
    t += kStep;
  };
  const double build = double(s.Entries) * s.BuildEntrySeconds;
  for (const double start = t; t < start + build;) {
    estimate.Building(t, int64_t((t - start) / s.BuildEntrySeconds));
    report(true);
  }
  estimate.LayingOut(t);
  for (const double start = t; t < start + double(s.Entries) * s.LayoutEntrySeconds;) report(true);
  const int64_t sectors = s.Bytes / 2048 + s.Entries / 8 + 300;
  double writing = 0;  // seconds the recorder was not stalled
  const double writeSeconds = double(s.Bytes) / s.WriteBytesPerSecond + double(s.Entries) * s.WriteEntrySeconds;
  for (const double start = t;; ) {
    const double in = t - start;
    const bool stalled = s.StallAt >= 0 && in >= s.StallAt && in < s.StallAt + s.StallFor;
    const int64_t done = std::min<int64_t>(sectors, int64_t(double(sectors) * writing / writeSeconds));
    estimate.Writing(t, sectors, done);
    report(false);
    if (!stalled) writing += kStep;
    if (done == sectors) break;
  }
  for (const double start = t; t < start + s.SyncSeconds;) {
    estimate.Writing(t, sectors, sectors);
    report(false);
  }
  const double check = double(s.Entries) * s.CheckFileSeconds;
  for (const double start = t; t < start + check;) {
    estimate.Checking(t, int64_t((t - start) / s.CheckFileSeconds));
    report(false);
  }
  run.Seconds = t;
  run.Samples.push_back({int32_t(t), estimate.Total(t, true), true});
  return run;
}

// Image recorders of this test run.
QString ImageFolder;

}  // namespace

Q_DECLARE_METATYPE(TScript)

class TBurnEstimateTest : public QObject {
  Q_OBJECT

 private slots:
  void scriptedBurns_data() {
    QTest::addColumn<TScript>("script");
    // How far the first report may be from the burn's real length, as a factor.
    QTest::addColumn<double>("firstWithin");

    TScript many;  // a large tree of small files: seconds of preparation, a short write
    many.Entries = 100000;
    many.Bytes = int64_t(400) << 20;
    QTest::newRow("preparing 100,000 files") << many << 1.3;

    TScript slowTree = many;  // a cold disk: the tree takes four times as long to build and write
    slowTree.BuildEntrySeconds = 100e-6;
    slowTree.LayoutEntrySeconds = 20e-6;
    slowTree.WriteEntrySeconds = 120e-6;
    QTest::newRow("preparing on a cold disk") << slowTree << 4.0;

    TScript fast;  // the page cache takes an image file far faster than assumed
    fast.Entries = 40;
    fast.Bytes = int64_t(4) << 30;
    fast.WriteBytesPerSecond = 1.5e9;
    fast.SyncSeconds = 6;
    QTest::newRow("fast image write") << fast << 6.0;

    TScript drive;  // a DVD burner that says 16x and writes at 4x
    drive.Entries = 2000;
    drive.Bytes = int64_t(700) << 20;
    drive.Assumed.WriteBytesPerSecond = 16 * 1385000.0;
    drive.WriteBytesPerSecond = 4 * 1385000.0;
    drive.SyncSeconds = 3;
    QTest::newRow("slow drive write") << drive << 4.5;

    TScript asSaid = drive;  // the same drive, writing at the speed it reported
    asSaid.WriteBytesPerSecond = asSaid.Assumed.WriteBytesPerSecond;
    QTest::newRow("drive as fast as it said") << asSaid << 1.3;

    TScript stall = drive;  // the drive stops for half a minute halfway
    stall.WriteBytesPerSecond = stall.Assumed.WriteBytesPerSecond;
    stall.StallAt = 15;
    stall.StallFor = 30;
    QTest::newRow("write that stalls") << stall << 2.0;

    TScript startsLate = asSaid;  // nothing written for the first 20 s (a drive calibrating)
    startsLate.StallAt = 0;
    startsLate.StallFor = 20;
    QTest::newRow("write that starts late") << startsLate << 2.0;

    TScript tiny;  // one small file: over within the first second
    tiny.Entries = 1;
    tiny.Bytes = 100;
    QTest::newRow("one small file") << tiny << 10.0;
  }

  void scriptedBurns() {
    QFETCH(TScript, script);
    QFETCH(double, firstWithin);
    const TRun run = Play(script);
    const QString broken = BrokenPromise(run.Samples);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
    // The first report already tells the whole burn, not only what has passed.
    const double real = std::max(run.Seconds, 1.0);
    QVERIFY2(run.FirstTotal >= 1 && run.FirstTotal * firstWithin >= real && run.FirstTotal <= real * firstWithin,
             qPrintable(QString("first estimate %1 s for a burn of %2 s").arg(run.FirstTotal).arg(real)));
    // Preparing leaves the bar short of full, with the write still shown to come.
    if (script.Entries >= 10000) {
      QVERIFY2(run.PreparedFraction < 0.9, qPrintable(QString::number(run.PreparedFraction)));
      QVERIFY(run.PreparingRemaining >= 1);
    }
  }

  // The estimate learns what the write really costs: a quarter into a slow drive's
  // write it is within a fifth of the truth.
  void learnsTheRealRate() {
    TScript drive;
    drive.Entries = 2000;
    drive.Bytes = int64_t(700) << 20;
    drive.Assumed.WriteBytesPerSecond = 16 * 1385000.0;
    drive.WriteBytesPerSecond = 4 * 1385000.0;
    const TRun run = Play(drive);
    const TSample& quarter = run.Samples[run.Samples.size() / 4];
    QVERIFY2(std::abs(quarter.Total - run.Seconds) <= run.Seconds / 5,
             qPrintable(QString("%1 s said, %2 s real").arg(quarter.Total).arg(run.Seconds)));
  }

  // A real burn to an image recorder: every progress event keeps the promises, from
  // the first one, which comes while the tree is still being prepared.
  void realBurnKeepsThePromises() {
    TFixtureTree tree;
    for (int folder = 0; folder < 60; ++folder)
      for (int file = 0; file < 250; ++file)
        tree.MakeFile("f" + std::to_string(folder) + "/" + std::to_string(file) + ".txt", std::to_string(file));
    tree.MakeSizedFile("big.bin", int64_t(120) << 20);
    const int index = RecorderIndexOf(ImageFolder + "/estimate.iso");
    QVERIFY(index >= 0);
    QVector<TSample> samples;
    QVector<TWriteAction> actions;
    TImageRequest request;
    request.SourceTree = tree.Root();
    LibburniaBackend().Open(index, duWrite)->Write(request, [&](const TWriteProgress& p) {
      samples.push_back({p.ElapsedTime, p.TotalTime, p.CurrentAction == waCompleted});
      actions.push_back(p.CurrentAction);
      if (p.RemainingTime != p.TotalTime - p.ElapsedTime) QTest::qFail("remaining time", __FILE__, __LINE__);
      return false;
    });
    QVERIFY(samples.size() > 3);
    QCOMPARE(actions.last(), waCompleted);
    const QString broken = BrokenPromise(samples);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  char* real = ::realpath(folder.path().toLocal8Bit().constData(), nullptr);
  ImageFolder = QString::fromLocal8Bit(real);
  std::free(real);
  ::setenv("PELLWYN_IMAGE_RECORDERS", (ImageFolder + "/estimate.iso@dvd").toLocal8Bit().constData(), 1);
  TBurnEstimateTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_burn_estimate.moc"
