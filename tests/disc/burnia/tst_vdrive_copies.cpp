// One folder to three recorders at once on the virtual recorder's drives /dev/sr0..2,
// Debian's libburn driving them: media of different kinds, a write error on one drive,
// one drive ten times slower than the others. Each copy is read back by xorriso.
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"
#include "vdrive_medium.h"
#include "vdrive_restart.h"

namespace {

constexpr int kDrives = 3;

QString Device(int i) { return QString("/dev/sr%1").arg(i); }

// Fresh media of these kinds, with these faults and timings, in the three drives.
void InsertMedia(const QStringList& media, const QStringList& faults) {
  QFile::remove(DrivePath("trace"));
  for (int i = 0; i < kDrives; ++i) {
    const QString state = i == 0 ? "state" : QString("state.sr%1").arg(i);
    QFile::remove(DrivePath(state));
    qputenv(qPrintable(QString("VDRIVE_PROFILE_%1").arg(i)), media[i].toLocal8Bit());
    qputenv(qPrintable(QString("VDRIVE_FAULTS_%1").arg(i)), faults[i].toLocal8Bit());
  }
}

// The trace's lines of one drive.
QStringList TraceOf(int drive) {
  return Trace().filter(QString(" dev=%1 ").arg(Device(drive)));
}

}  // namespace

class TVdriveCopiesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(QFileInfo::exists("/usr/bin/xorriso"));
    // The drives' own control files are read on every command: none here.
    QFile::remove(DrivePath("control"));
  }

  // Guards against copies that differ from their source on media that take the session
  // at different blocks (DVD-R from 0, DVD+RW and BD-RE behind libisoburn's 64 KiB),
  // against a write error or a medium taken out on one drive ending or spoiling the
  // others (or the libraries' messages of its failure failing another), and against a
  // slow drive's copy being cut short by the fast ones' end.
  void ThreeDrivesAtOnce_data() {
    QTest::addColumn<QStringList>("media");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("expected");  // per drive: "" the copy goes well, else its failure's start
    QTest::newRow("three kinds of media")
        << QStringList{"dvd-r", "bd-re", "dvd+rw"} << QStringList{"", "", ""} << QStringList{"", "", ""};
    QTest::newRow("a write error on one")
        << QStringList{"dvd-r", "dvd-r", "dvd+rw"} << QStringList{"", "write_error_at=3000", ""}
        << QStringList{"", "Writing to /dev/sr1 failed", ""};
    QTest::newRow("a medium taken out of one")
        << QStringList{"dvd+rw", "dvd-r", "bd-re"} << QStringList{"", "remove_after_blocks=4000", ""}
        << QStringList{"", "Writing to /dev/sr1 failed", ""};
    QTest::newRow("one ten times slower")
        << QStringList{"dvd-r", "dvd-r", "dvd-r"} << QStringList{"speed_x=16", "speed_x=1.6", "speed_x=16"}
        << QStringList{"", "", ""};
  }
  void ThreeDrivesAtOnce() {
    QFETCH(QStringList, media);
    QFETCH(QStringList, faults);
    QFETCH(QStringList, expected);
    InsertMedia(media, faults);
    // Larger than the fan-out's ring of 32 MiB: the fast drives must wait for the slow one.
    TFixtureTree source;
    source.MakeSizedFile("big.bin", 48 << 20, 9);
    source.MakeSizedFile("docs/a.txt", 4321, 2);
    source.MakeFile("docs/b.txt", "copies");
    std::vector<std::unique_ptr<TDriveSession>> sessions;
    std::vector<TDriveSession*> raw;
    for (int i = 0; i < kDrives; ++i) {
      const int index = LibburniaBackend().IndexOf(Device(i).toStdString());
      QVERIFY2(index >= 0, qPrintable(Device(i)));
      sessions.push_back(LibburniaBackend().Open(index, duWrite));
      raw.push_back(sessions.back().get());
    }
    TImageRequest request;
    request.SourceTree = source.Root();
    request.VolumeName = "COPIES";
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::exception_ptr> outcomes = LibburniaBackend().WriteCopies(raw, request, nullptr);
    qInfo("%s: %.1f s for three copies", QTest::currentDataTag(), clock.elapsed() / 1000.0);
    sessions.clear();
    for (int i = 0; i < kDrives; ++i) {
      const QString failure = FailureText(outcomes[size_t(i)]);
      const QString want = expected[i];
      QVERIFY2(want.isEmpty() ? failure.isEmpty() : failure.startsWith(want), qPrintable(Device(i) + ": " + failure));
      if (!want.isEmpty()) continue;
      const QString out = Xorriso({"-indev", Device(i), "-compare_r", QString::fromStdString(source.Root()), "/"});
      QVERIFY2(out.contains("match as far as expectable") && !out.contains("Differences detected"),
               qPrintable(Device(i) + ": " + out));
    }
    if (QString(QTest::currentDataTag()) == "one ten times slower") {
      // The fast drives ran ahead of the slow one by the fan-out's ring (32 MiB of the
      // session's 48) and were done while it still wrote: a good part of its WRITEs come
      // after theirs. Drives held in step would end together.
      const QStringList all = Trace();
      const QRegularExpression write("^2a ");
      const QStringList slow = TraceOf(1).filter(write);
      QVERIFY(!slow.isEmpty());
      for (int fast : {0, 2}) {
        const QStringList writes = TraceOf(fast).filter(write);
        QVERIFY2(!writes.isEmpty(), qPrintable(Device(fast)));
        const qsizetype fastEnd = all.lastIndexOf(writes.last());
        const qsizetype slowAfter = all.mid(fastEnd).filter(" dev=/dev/sr1 ").filter(write).size();
        QVERIFY2(slowAfter * 4 >= slow.size(),
                 qPrintable(QString("%1 of %2 WRITEs of /dev/sr1 after %3's last").arg(slowAfter).arg(slow.size()).arg(Device(fast))));
      }
    }
  }
};

int main(int argc, char** argv) {
  ::setenv("VDRIVE_DRIVES", "3", 1);
  if (RestartOnVirtualRecorder(PELLWYN_VDRIVE_LIBRARY, argv)) return 2;
  QCoreApplication app(argc, argv);
  TVdriveCopiesTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  QDir(qEnvironmentVariable("PELLWYN_VDRIVE_DIR")).removeRecursively();
  return failed;
}

#include "tst_vdrive_copies.moc"
