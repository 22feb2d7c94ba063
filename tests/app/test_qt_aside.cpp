// The window's runner of slow calls: what the window's thread does meanwhile runs on it
// while the call runs on the kept thread, not before or after it, and a failure of
// either comes back only once the call has ended.
#include <QApplication>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/aside.h"

namespace {

// Waits up to five seconds for flag: long enough for any machine, short enough that a
// run that never sets it fails rather than hangs.
bool WaitFor(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!flag) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

}  // namespace

class TQtAsideTest : public QObject {
  Q_OBJECT

 private slots:
  // Guards against a meanwhile run before the call is handed over or after it ended
  // (the two would wait for each other), or on the wrong thread.
  void meanwhileWhileTheCallRuns() {
    TQtAside aside;
    for (int round = 0; round < 50; ++round) {  // the kept thread, again and again
      std::atomic<bool> started{false}, meanwhileDone{false};
      bool workSawMeanwhile = false, meanwhileSawWork = false;
      std::thread::id workThread, meanwhileThread;
      aside.Run(
          [&] {
            workThread = std::this_thread::get_id();
            started = true;
            workSawMeanwhile = WaitFor(meanwhileDone);
          },
          [&] {
            meanwhileThread = std::this_thread::get_id();
            meanwhileSawWork = WaitFor(started);
            meanwhileDone = true;
          });
      QVERIFY2(meanwhileSawWork, "meanwhile ran before the call started");
      QVERIFY2(workSawMeanwhile, "the call ended without meanwhile");
      QCOMPARE(meanwhileThread, std::this_thread::get_id());
      QVERIFY(workThread != std::this_thread::get_id());
    }
  }

  // Guards against a failure of meanwhile that leaves the call running behind the
  // caller's back, and against losing the call's own failure.
  void failuresAfterTheCall_data() {
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<bool>("meanwhileFails");
    QTest::addColumn<QString>("raised");
    QTest::newRow("meanwhile fails") << false << true << "meanwhile";
    QTest::newRow("the call fails") << true << false << "work";
    QTest::newRow("both fail: the call's") << true << true << "work";
  }
  void failuresAfterTheCall() {
    QFETCH(bool, workFails);
    QFETCH(bool, meanwhileFails);
    QFETCH(QString, raised);
    TQtAside aside;
    std::atomic<bool> meanwhileEnded{false}, workEnded{false};
    QString caught;
    try {
      aside.Run(
          [&] {
            WaitFor(meanwhileEnded);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            workEnded = true;
            if (workFails) throw std::runtime_error("work");
          },
          [&] {
            meanwhileEnded = true;
            if (meanwhileFails) throw std::runtime_error("meanwhile");
          });
    } catch (const std::runtime_error& e) {
      caught = e.what();
      QVERIFY2(workEnded, "the failure came back while the call still ran");
    }
    QCOMPARE(caught, raised);
    // The kept thread takes the next call as before.
    bool ran = false;
    aside.Run([&] { ran = true; });
    QVERIFY(ran);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TQtAsideTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_qt_aside.moc"
