// The burn and erase jobs and the folder chooser, on a scripted disc double: space
// test, progress texts, cancel, failures, and every way the chooser can end.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTimer>

#include "app/formburn.h"
#include "app_test.h"
#include "drive/drive.h"
#include "fake_backend.h"
#include "fixture.h"
#include "measure/measure.h"

namespace {

struct TSnapshot {
  QString Status, Time;
  int Max = -1, Position = -1;
  bool CancelShown = false;
};

TSnapshot Snap(TFormBurn& form) {
  return {form.LabelStatus->text(), form.LabelTime->text(), form.ProgressBar->maximum(), form.ProgressBar->value(),
          form.ButtonCancel->isVisible()};
}

bool Called(const TFakeBackend& backend, const std::string& prefix) {
  return std::any_of(backend.Calls.begin(), backend.Calls.end(),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

}  // namespace

class TJobsTest : public QObject {
  Q_OBJECT

  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeFile("src/a.txt", "hello");
    FTree.MakeFile("src/sub/b.txt", "world!");
    // What the double's medium holds after a burn of src.
    FTree.MakeFile("disc/a.txt", "hello");
    FTree.MakeFile("disc/sub/b.txt", "world!");
  }

  void spaceTest_data() {
    QTest::addColumn<int>("recorders");
    QTest::addColumn<bool>("queryFails");
    QTest::addColumn<qint64>("freeSectors");
    QTest::addColumn<qint64>("folderBytes");
    QTest::addColumn<QString>("message");  // empty: the burn goes ahead
    QTest::newRow("no free space") << 1 << false << qint64(0) << qint64(1) << "Erase the medium before burn.";
    // A medium that cannot be asked is not one to erase: the refusal says what failed.
    QTest::newRow("no recorder") << 0 << false << qint64(0) << qint64(1) << "Recorder not available.";
    QTest::newRow("query fails") << 1 << true << qint64(100) << qint64(1) << "No medium.";
    QTest::newRow("exactly the free space") << 1 << false << qint64(2) << qint64(4096) << "";
    QTest::newRow("one byte more") << 1 << false << qint64(2) << qint64(4097) << "Not enough free space on this medium";
    QTest::newRow("more than 2 GiB free") << 1 << false << qint64(2295104) << qint64(4700372992) << "";
    QTest::newRow("empty folder on a full disc") << 1 << false << qint64(0) << qint64(0)
                                                 << "Erase the medium before burn.";
  }
  // The space test refuses before the busy layout and before anything is written.
  void spaceTest() {
    QFETCH(int, recorders);
    QFETCH(bool, queryFails);
    QFETCH(qint64, freeSectors);
    QFETCH(qint64, folderBytes);
    QFETCH(QString, message);
    TFakeBackend backend;
    if (recorders) backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", freeSectors));
    if (recorders) backend.Recorders[0].FreeSectorsFail = queryFails;
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.FolderBytes = folderBytes;
    bool busySeen = false;
    shell.OnMessage = [&] { busySeen = form.ProgressBar->isVisible(); };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    if (message.isEmpty()) {
      QVERIFY(shell.Messages.empty());
      QCOMPARE(backend.Writes.size(), size_t(1));
    } else {
      QCOMPARE(shell.Texts(), QStringList({message}));
      QCOMPARE(shell.Messages[0].Kind, TMessageKind::Plain);
      QVERIFY(!busySeen);
      QVERIFY(backend.Writes.empty());
    }
    QVERIFY(form.ButtonBurn->isVisible());
  }

  // The request carries the volume name, the source folder and the finalize choice.
  void burnSettings() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    backend.Recorders.push_back(FakeRecorder("Drive B", "/dev/sr1", 1000));
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.ComboBoxRecorder->setCurrentIndex(1);
    form.EditVolumeName->setText("BACKUP 12");
    form.CheckBoxFinalize->setChecked(true);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    form.EditVolumeName->clear();
    form.CheckBoxFinalize->setChecked(false);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.Writes.size(), size_t(2));
    QCOMPARE(backend.Writes[0].VolumeName, std::string("BACKUP 12"));
    QCOMPARE(backend.Writes[0].SourceTree, FTree.Path("src"));
    QVERIFY(backend.Writes[0].FinalizeMedia);
    QCOMPARE(backend.Writes[1].VolumeName, std::string());
    QVERIFY(!backend.Writes[1].FinalizeMedia);
    QCOMPARE(backend.Calls.back(), std::string("write 1"));
  }

  // Each report sets the bar from the times, the phase text and the time text; the
  // label reads "Preparing disc image" until the first report.
  void burnProgress() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    const std::vector<TWriteProgress> script = {
        WriteReport(waValidatingMedia, 0, 0, 0),        WriteReport(waFormattingMedia, 10, 1, 9),
        WriteReport(waInitializingHardware, 12, 2, 10), WriteReport(waCalibratingPower, 12, 3, 9),
        WriteReport(waWritingData, 40, 20, 20),         WriteReport(waFinalization, 41, 40, 1),
        WriteReport(waCompleted, 41, 41, 0),            WriteReport(TWriteAction(7), 41, 50, -9)};
    backend.WriteScript = script;
    std::vector<TSnapshot> seen;
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    for (size_t i = 0; i < script.size(); ++i) backend.WriteHooks[i] = [&] { seen.push_back(Snap(form)); };
    form.ProgressBar->setMaximum(77);
    form.ProgressBar->setValue(30);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(seen.size(), script.size());
    QCOMPARE(seen[0].Status, QString("Preparing disc image"));
    QCOMPARE(seen[0].Time, QString());
    QCOMPARE(seen[0].Max, 77);
    QCOMPARE(seen[0].Position, 0);
    QVERIFY(seen[0].CancelShown);
    const QStringList phases = {"Validating media", "Formatting media", "Intializing hardware", "Calibrating power",
                                "Writing data",     "Finalization",     "Completed"};
    for (size_t i = 1; i < script.size(); ++i) {
      const TWriteProgress& p = script[i - 1];
      QCOMPARE(seen[i].Status, phases[int(i - 1)]);
      QCOMPARE(seen[i].Max, p.TotalTime);
      QCOMPARE(seen[i].Position, p.ElapsedTime);
      QCOMPARE(seen[i].Time, QString("Elapsed time: %1 s   Estimated time: %2 s   Remaining time: %3 s")
                                 .arg(p.ElapsedTime)
                                 .arg(p.TotalTime)
                                 .arg(p.RemainingTime));
    }
    QCOMPARE(form.LabelStatus->text(), QString());  // a phase outside the seven has no text
    QVERIFY(!form.ProgressBar->isVisible() && form.ButtonBurn->isVisible());
    QVERIFY(!Called(backend, "eject"));
  }

  // Cancel is handled while the write pumps the queue and reaches the library once,
  // however often it is clicked; the next burn starts without it.
  void burnCancel() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    for (int i = 0; i < 6; ++i) backend.WriteScript.push_back(WriteReport(waWritingData, 6, i, 6 - i));
    backend.FailOnCancel = false;
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    auto clickLater = [&] { QTimer::singleShot(0, form.ButtonCancel, [&] { form.ButtonCancel->click(); }); };
    backend.WriteHooks[1] = clickLater;
    backend.WriteHooks[3] = clickLater;
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.CancelsReceived, 1);
    QCOMPARE(form.DiscWrite->CancelsSent(), 1);
    QVERIFY(form.CancelRequested);
    QVERIFY(form.ButtonBurn->isVisible() && !form.ButtonCancel->isVisible());

    backend.WriteHooks.clear();
    bool clearedAtStart = false;
    backend.WriteHooks[0] = [&] { clearedAtStart = !form.CancelRequested; };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QVERIFY(clearedAtStart);
    QCOMPARE(backend.CancelsReceived, 1);
  }

  // A cancelled write that raises is shown like any failure and verifies nothing.
  void burnCancelRaising() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    for (int i = 0; i < 4; ++i) backend.WriteScript.push_back(WriteReport(waWritingData, 4, i, 4 - i));
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.CheckBox1->setChecked(true);
    backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { form.ButtonCancel->click(); }); };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Texts(), QStringList({"Write cancelled."}));
    QVERIFY(!Called(backend, "eject"));
    QVERIFY(form.ButtonBurn->isVisible());
  }

  // A failing write: its text with a full stop through the default handler, the idle
  // layout, no tray movement and no verification.
  void burnFailure() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    backend.WriteScript = {WriteReport(waWritingData, 4, 1, 3)};
    backend.WriteError = "Medium is write protected";
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.CheckBox1->setChecked(true);
    const QString status = form.StatusText();
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Texts(), QStringList({"Medium is write protected."}));
    QCOMPARE(shell.Messages[0].Kind, TMessageKind::Error);
    QVERIFY(!Called(backend, "eject") && !Called(backend, "close"));
    QVERIFY(form.ButtonBurn->isVisible() && form.ButtonErase->isVisible() && form.EditSourceTree->isEnabled());
    QVERIFY(!form.ProgressBar->isVisible());
    QCOMPARE(form.StatusText(), QString("Medium is write protected."));
    QVERIFY(form.StatusText() != status);
  }

  void verifyChoiceDuringWrite_data() {
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("during");
    QTest::newRow("ticked while writing") << false << true;
    QTest::newRow("cleared while writing") << true << false;
  }
  // The verify box is read when the write has ended, so a change made while writing counts.
  void verifyChoiceDuringWrite() {
    QFETCH(bool, before);
    QFETCH(bool, during);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    backend.Recorders[0].MediumFolder = FTree.Path("disc");
    backend.WriteScript = {WriteReport(waWritingData, 2, 0, 2), WriteReport(waWritingData, 2, 1, 1)};
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.CheckBox1->setChecked(before);
    backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { QTest::mouseClick(form.CheckBox1, Qt::LeftButton); }); };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(form.CheckBox1->isChecked(), during);
    QCOMPARE(Called(backend, "eject 0"), during);
    QCOMPARE(Called(backend, "close 0"), during);
    QCOMPARE(form.StatusText() == "All files seems be ok", during);
  }

  // Erase: "Erasing media" throughout, no Cancel, bar and times from each report, the
  // remaining time going negative past the estimate, and the new free space after.
  // Guards against the window's thread waiting on the drive: acquiring it, the tray,
  // the wait for the medium and reading it back take seconds on a real drive, and a
  // window that does not answer for that long is offered to be killed. Every drive call
  // runs aside, and the window's thread runs its events while each is under way.
  void windowAnswersWhileTheDriveWorks_data() {
    QTest::addColumn<bool>("erase");
    QTest::newRow("verified burn") << false;
    QTest::newRow("erase") << true;
  }
  void windowAnswersWhileTheDriveWorks() {
    QFETCH(bool, erase);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    backend.Recorders[0].MediumFolder = FTree.Path("disc");
    backend.WriteScript = {WriteReport(waWritingData, 2, 1, 1)};
    backend.EraseScript = {{0, 1}};
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    form.CheckBox1->setChecked(true);
    backend.WatchWindow = true;
    const int opened = backend.Opened;
    QTest::mouseClick(erase ? form.ButtonErase : form.ButtonBurn, Qt::LeftButton);
    QVERIFY(backend.Opened > opened);  // the job did call the drive
    QCOMPARE(backend.CallsOnWindowThread, 0);
    QCOMPARE(backend.CallsWindowSleptThrough, 0);
    QVERIFY2(erase ? form.StatusText().startsWith("Erase complete. Free space on this medium: ")
                   : form.StatusText() == "All files seems be ok",
             qPrintable(form.StatusText()));
  }

  void eraseProgress() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 10));
    backend.EraseScript = {{0, 60}, {30, 60}, {65, 60}};
    std::vector<TSnapshot> seen;
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    backend.AfterEraseReport = [&](size_t) { seen.push_back(Snap(form)); };
    backend.Recorders[0].FreeSectors = 2295104;  // what the erase leaves
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QCOMPARE(seen.size(), size_t(3));
    const QStringList times = {"Elapsed time: 0 s   Estimated time: 60 s   Remaining time: 60 s",
                               "Elapsed time: 30 s   Estimated time: 60 s   Remaining time: 30 s",
                               "Elapsed time: 65 s   Estimated time: 60 s   Remaining time: -5 s"};
    for (size_t i = 0; i < seen.size(); ++i) {
      QCOMPARE(seen[i].Status, QString("Erasing media"));
      QCOMPARE(seen[i].Time, times[int(i)]);
      QCOMPARE(seen[i].Max, 60);
      QVERIFY(!seen[i].CancelShown);
    }
    QCOMPARE(seen[1].Position, 30);
    QCOMPARE(seen[2].Position, 60);  // past the estimate the bar stays full
    QCOMPARE(form.StatusText(), QString("Erase complete. Free space on this medium: 4.38 GB"));
    QVERIFY(form.ButtonErase->isVisible());
  }

  void eraseMode_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("quick") << false;
    QTest::newRow("full") << true;
  }
  void eraseMode() {
    QFETCH(bool, full);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 10));
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    form.CheckBoxFullErase->setChecked(full);
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QCOMPARE(backend.Erases, std::vector<bool>({full}));
  }

  void eraseFailure_data() {
    QTest::addColumn<int>("recorders");
    QTest::addColumn<QString>("message");
    QTest::newRow("library failure") << 1 << "Medium is not erasable.";
    QTest::newRow("no recorder") << 0 << "Recorder not available.";
  }
  // A failed erase shows its text, in a box and in the status bar.
  void eraseFailure() {
    QFETCH(int, recorders);
    QFETCH(QString, message);
    TFakeBackend backend;
    if (recorders) backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 10));
    backend.EraseError = "Medium is not erasable";
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    form.StatusBar1->showMessage("before");
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QCOMPARE(shell.Texts(), QStringList({message}));
    QCOMPARE(form.StatusText(), message);
    QVERIFY(form.ButtonErase->isVisible() && !form.ProgressBar->isVisible());
  }

  void browse_data() {
    QTest::addColumn<QString>("editText");      // "@x": fixture path x
    QTest::addColumn<QString>("volumeTyped");
    QTest::addColumn<QString>("answer");        // empty: cancel; "@x": confirm fixture path x
    QTest::addColumn<bool>("vanish");           // the confirmed folder is gone before it is adopted
    QTest::addColumn<QString>("openedOn");      // the folder the chooser opened on
    QTest::addColumn<QString>("editAfter");
    QTest::addColumn<QString>("volumeAfter");
    QTest::addColumn<QString>("statusAfter");   // empty: the status bar keeps its text
    // src holds 5 + 6 bytes, src/sub 6.
    QTest::newRow("empty edit, cancel") << "" << "" << "" << false << "" << "" << "" << "";
    QTest::newRow("existing folder, cancel") << "@src" << "MINE" << "" << false << "@src" << "@src" << "src"
                                             << "Size of folder to burn: 11B";
    QTest::newRow("missing folder, cancel") << "@nowhere" << "MINE" << "" << false << "" << "@nowhere" << "MINE"
                                            << "";
    QTest::newRow("confirm another") << "@src" << "MINE" << "@src/sub" << false << "@src" << "@src/sub" << "sub"
                                     << "Size of folder to burn: 6B";
    QTest::newRow("confirm the same") << "@src" << "MINE" << "@src" << false << "@src" << "@src" << "src"
                                      << "Size of folder to burn: 11B";
    QTest::newRow("confirmed folder vanished") << "" << "MINE" << "@gone" << true << "" << "@gone" << "MINE" << "";
  }
  // Every way the chooser can end: what the edit, the volume name and the status bar
  // show afterwards, and which folder it opened on.
  void browse() {
    QFETCH(QString, editText);
    QFETCH(QString, volumeTyped);
    QFETCH(QString, answer);
    QFETCH(bool, vanish);
    QFETCH(QString, openedOn);
    QFETCH(QString, editAfter);
    QFETCH(QString, volumeAfter);
    QFETCH(QString, statusAfter);
    auto path = [&](const QString& s) {
      return s.startsWith('@') ? QString::fromStdString(FTree.Path(s.mid(1).toStdString())) : s;
    };
    if (vanish) FTree.MakeDir("gone");
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 10));
    TRecordingShell shell;
    shell.DialogAnswer = [&](std::string& folder) {
      if (answer.isEmpty()) return false;
      folder = path(answer).toStdString();
      if (vanish) ::rmdir(folder.c_str());
      return true;
    };
    TFormBurn form({}, &backend);
    form.show();
    form.EditSourceTree->setText(path(editText));
    form.EditVolumeName->setText(volumeTyped);
    const QString status = form.StatusText();
    int changes = 0;
    connect(form.EditSourceTree, &QLineEdit::textChanged, [&] { ++changes; });
    QTest::mouseClick(form.SpeedButtonSourceTree, Qt::LeftButton);
    QCOMPARE(shell.DialogFolders.size(), size_t(1));
    QCOMPARE(QString::fromStdString(shell.DialogFolders[0]), path(openedOn));
    QCOMPARE(form.EditSourceTree->text(), path(editAfter));
    QCOMPARE(changes, path(editAfter) == path(editText) ? 0 : 1);
    QCOMPARE(form.EditVolumeName->text(), volumeAfter);
    if (!statusAfter.isEmpty()) {
      QCOMPARE(form.StatusText(), statusAfter);
    } else {
      QCOMPARE(form.StatusText(), status);
    }
    QCOMPARE(form.ButtonBurn->isEnabled(), !form.EditSourceTree->text().isEmpty());
  }

  // The real chooser: modal, titled, opened on the edit's folder, returning a full path.
  void browseWithRealDialog() {
    TFakeBackend backend;
    TRecordingShell shell;
    Shell().SelectDirectory = RealShell().SelectDirectory;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QString title, openedIn;
    bool modal = false;
    QTimer::singleShot(100, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      title = dialog->windowTitle();
      openedIn = dialog->directory().absolutePath();
      modal = dialog->isModal();
      // As a user would: type the folder's path and press Enter.
      auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(nameEdit);
      nameEdit->setText(QString::fromStdString(FTree.Path("src/sub")));
      QTest::keyClick(nameEdit, Qt::Key_Return);
    });
    QTest::mouseClick(form.SpeedButtonSourceTree, Qt::LeftButton);
    QCOMPARE(title, QString("Select source tree"));
    QVERIFY(modal);
    QCOMPARE(openedIn, QString::fromStdString(FTree.Path("src")));
    QCOMPARE(form.EditSourceTree->text(), QString::fromStdString(FTree.Path("src/sub")));
    QCOMPARE(form.EditVolumeName->text(), QString("sub"));
  }
};

PELLWYN_APP_TEST_MAIN(TJobsTest)
#include "test_jobs.moc"
