// The end of a job told to the desktop through the notification seam, on a scripted disc
// double: once per burn, erase or verification, with the result the window shows or the
// text of the message box that ends it, before that box; never while the window is active.
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "app/formburn.h"
#include "app_test.h"
#include "fake_backend.h"
#include "fixture.h"
#include "measure/measure.h"

class TJobNoticeTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeFile("src/a.txt", "hello");
    FTree.MakeFile("src/sub/b.txt", "world!");
    FTree.MakeFile("disc/a.txt", "hello");
    FTree.MakeFile("disc/sub/b.txt", "world!");
    FTree.MakeFile("spoiled/a.txt", "HELLO");
    FTree.MakeFile("spoiled/sub/b.txt", "world!");
    FTree.MakeFile("more/a.txt", "hello");
    FTree.MakeFile("more/sub/b.txt", "world!");
    FTree.MakeFile("more/c.txt", "extra");
    FTree.MakeDir("empty/src");
    FTree.MakeDir("empty/disc");
    qputenv("TMPDIR", QByteArray::fromStdString(FTree.Path("")));
  }

  void ending_data() {
    QTest::addColumn<QString>("job");       // "burn" or "erase"
    QTest::addColumn<QString>("source");    // the folder burnt
    QTest::addColumn<QString>("medium");    // what the medium reads as; "-": no medium, "": no verification
    QTest::addColumn<QString>("failure");   // the write's or the erase's error, if any
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("box");          // the job ends in a message box
    QTest::newRow("burn without verification") << "burn" << "src" << "" << "" << "Burn complete" << true << false;
    QTest::newRow("verified burn") << "burn" << "src" << "disc" << "" << "All files seems be ok" << true << false;
    QTest::newRow("verified burn with differences") << "burn" << "src" << "spoiled" << "" << "Verify ERROR" << false
                                                    << false;
    QTest::newRow("verified burn, no medium") << "burn" << "src" << "-" << "" << "Non medium in drive: /dev/sr0"
                                              << false << true;
    QTest::newRow("verified burn, wrong amount")
        << "burn" << "src" << "more" << "" << "SOURCE folder and target folder ERROR. Wrong file amount" << false
        << true;
    QTest::newRow("verified burn of an empty folder") << "burn" << "empty/src" << "empty/disc" << ""
                                                      << "Burn complete" << true << false;
    QTest::newRow("failed write") << "burn" << "src" << "disc" << "Medium is write protected"
                                  << "Medium is write protected." << false << true;
    QTest::newRow("erase") << "erase" << "src" << "" << ""
                           << "Erase complete. Free space on this medium: 4.38 GB" << true << false;
    QTest::newRow("failed erase") << "erase" << "src" << "" << "Medium is not erasable" << "Medium is not erasable."
                                  << false << true;
  }
  // Another window is active: exactly one notice, for this window, with the result, sent
  // before the message box that ends the job. The window itself is active: none.
  void ending() {
    QFETCH(QString, job);
    QFETCH(QString, source);
    QFETCH(QString, medium);
    QFETCH(QString, failure);
    QFETCH(QString, body);
    QFETCH(bool, success);
    QFETCH(bool, box);
    for (const bool elsewhere : {true, false}) {
      TFakeBackend backend;
      backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
      if (!medium.isEmpty() && medium != "-") backend.Recorders[0].MediumFolder = FTree.Path(medium.toStdString());
      backend.Recorders[0].MediumPresent = medium != "-";
      backend.WriteScript = {WriteReport(waWritingData, 2, 1, 1)};
      backend.EraseScript = {{0, 2}, {1, 2}};
      if (job == "burn") backend.WriteError = failure.toStdString();
      if (job == "erase") backend.EraseError = failure.toStdString();
      TRecordingShell shell;
      TFormBurn form({FTree.Path(source.toStdString())}, &backend);
      form.MediumWaitMs = 200;
      form.CheckBox1->setChecked(!medium.isEmpty());
      form.show();
      QWidget other;
      other.setWindowTitle("Another program");
      other.show();
      QVERIFY(Activate(elsewhere ? other : static_cast<QWidget&>(form)));
      if (job == "burn") {
        form.ButtonBurn->click();
      } else {
        backend.Recorders[0].FreeSectors = 2295104;  // what the erase leaves
        form.ButtonErase->click();
      }
      QVERIFY(form.ButtonBurn->isVisible() && !form.ProgressBar->isVisible());
      QCOMPARE(shell.Messages.size(), size_t(box ? 1 : 0));
      QCOMPARE(QApplication::activeWindow(), elsewhere ? &other : static_cast<QWidget*>(&form));
      if (!elsewhere) {
        QCOMPARE(shell.Notices.size(), size_t(0));
        continue;
      }
      QCOMPARE(shell.Notices.size(), size_t(1));
      QCOMPARE(shell.Notices[0].Window, static_cast<QWidget*>(&form));
      QCOMPARE(shell.Notices[0].Notice.Body, body);
      QCOMPARE(shell.Notices[0].Notice.Success, success);
      QCOMPARE(shell.Notices[0].MessagesBefore, size_t(0));
      if (box) QCOMPARE(shell.Messages[0].Text, body);
    }
  }

  // A refused burn never started: nothing to tell.
  void refusalIsNoJob() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 0));
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    QWidget other;
    other.show();
    QVERIFY(Activate(other));
    form.ButtonBurn->click();
    QCOMPARE(shell.Texts(), QStringList({"Erase the medium before burn."}));
    QVERIFY(shell.Notices.empty());
  }

  // Two jobs, two notices: each job is told once.
  void eachJobOnce() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    backend.Recorders[0].MediumFolder = FTree.Path("disc");
    backend.WriteScript = {WriteReport(waWritingData, 2, 1, 1)};
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.CheckBox1->setChecked(true);
    form.show();
    QWidget other;
    other.show();
    QVERIFY(Activate(other));
    form.ButtonBurn->click();
    form.ButtonBurn->click();
    QCOMPARE(shell.Notices.size(), size_t(2));
    for (const TSentNotice& sent : shell.Notices) QCOMPARE(sent.Notice.Body, QString("All files seems be ok"));
  }
};

PELLWYN_APP_TEST_MAIN(TJobNoticeTest)
#include "test_job_notice.moc"
