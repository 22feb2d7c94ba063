// The format a medium needs before its first write, through the backend on the virtual
// recorder (tests/vdrive), Debian's libburn driving it: an unformatted BD-RE, and a
// cancel or a raising progress handler while the drive formats it or after.
#include <QFile>
#include <QtTest>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"
#include "vdrive_medium.h"
#include "vdrive_restart.h"

class TVdriveFormatTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(QFileInfo::exists("/usr/bin/xorriso")); }

  // Guards against a raising progress handler leaving libburn formatting a drive the
  // job had let go (its commands went on after the job's end, and the next burn found
  // the drive busy), and against a cancel after the format said to leave the medium as
  // it was.
  void CancelDuringFormat_data() {
    QTest::addColumn<int>("during");    // the phase in which the handler cancels
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QString>("expected");
    const QString formatted = "Write cancelled. The medium in /dev/sr0 (BD-RE) is now formatted; nothing else was "
                              "written to it";
    QTest::newRow("cancel while formatting") << int(waFormattingMedia) << false << formatted;
    QTest::newRow("handler raises while formatting") << int(waFormattingMedia) << true << "thrown by the handler";
    QTest::newRow("cancel while writing") << int(waWritingData) << false << formatted;
  }
  void CancelDuringFormat() {
    QFETCH(int, during);
    QFETCH(bool, raises);
    QFETCH(QString, expected);
    // The drive formats for 3 s: several progress events see it.
    InsertMedium("bd-re-unformatted", "format_s=3,write_delay_ms=20");
    TFixtureTree first, second;
    first.MakeSparseFile("large.bin", 64 << 20);
    second.MakeFile("after.txt", "the next burn");
    const int index = LibburniaBackend().IndexOf("/dev/sr0");
    QVERIFY(index >= 0);
    int asked = 0;
    bool changed = false;
    QString failure;
    try {
      TImageRequest request;
      request.SourceTree = first.Root();
      LibburniaBackend().Open(index, duWrite)->Write(request, [&](const TWriteProgress& p) {
        if (p.CurrentAction != TWriteAction(during)) return false;
        ++asked;
        if (raises) throw TDiscException("thrown by the handler");
        return true;
      });
    } catch (const TDiscException& e) {
      failure = QString::fromLocal8Bit(e.what());
      changed = dynamic_cast<const TDiscMediumChangedException*>(&e) != nullptr;
    }
    QVERIFY(asked >= 1);
    QCOMPARE(failure, expected);
    QCOMPARE(changed, !raises);
    // The drive is idle once the job is over: no command reaches it afterwards, for
    // longer than the format takes.
    const qsizetype atEnd = Trace().size();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    QCOMPARE(Trace().size(), atEnd);
    // Formatted, the medium takes the next burn, which xorriso reads back.
    QCOMPARE(WriteFailure(index, second.Root()), QString());
    const QString out = Xorriso({"-indev", "/dev/sr0", "-compare_r", QString::fromStdString(second.Root()), "/"});
    QVERIFY2(out.contains("match as far as expectable") && !out.contains("Differences detected"), qPrintable(out));
  }
};

int main(int argc, char** argv) {
  if (RestartOnVirtualRecorder(PELLWYN_VDRIVE_LIBRARY, argv)) return 2;
  QCoreApplication app(argc, argv);
  TVdriveFormatTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  QDir(qEnvironmentVariable("PELLWYN_VDRIVE_DIR")).removeRecursively();
  return failed;
}

#include "tst_vdrive_format.moc"
