// What the window tells at a job's end and when the user comes back to it: the result
// in the status bar, the capacity line as the medium is now, where a log is that no
// editor could show, a cancel as information; and Escape as Cancel during a job.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include "app/formburn.h"
#include "app_test.h"
#include "drive/drive.h"
#include "entry.h"
#include "fake_backend.h"
#include "fixture.h"
#include "measure/measure.h"

namespace {

QTemporaryDir* gImages = nullptr;  // the image recorders' files

std::string Image(const char* name) { return (gImages->path() + "/" + name).toStdString(); }

// xorriso's word on where the next session of an image file would start.
int64_t NextWritableAddress(const std::string& image) {
  const TToolResult r = RunTool("xorriso", {"-indev", "stdio:" + QString::fromStdString(image), "-toc"});
  const auto m = QRegularExpression(R"(Media nwa\s*:\s*(\d+)s)").match(QString::fromLocal8Bit(r.Out + r.Err));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void Choose(TFormBurn& form, const std::string& image) {
  const int i = form.ComboBoxRecorder->findText(QString::fromStdString(image), Qt::MatchContains);
  QVERIFY(i >= 0);
  form.ComboBoxRecorder->setCurrentIndex(i);
}

QString Capacity(const TFormBurn& form, int64_t freeSectors) {
  return QString::fromStdString(CapacityStatusText(form.FolderBytes, freeSectors * 2048));
}

TImageFileInfo ImageInfo(const std::string& path) {
  TImageFileInfo info;
  info.Path = path;
  info.Bytes = 5 * 2048;
  info.Blocks = 5;
  info.VolumeName = "INSTALL_DISC";
  return info;
}

// Escape where the user would press it: the control with the focus, else the window.
void PressEscape(TFormBurn& form) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus && form.isAncestorOf(focus) ? focus : static_cast<QWidget*>(&form), Qt::Key_Escape);
}

}  // namespace

class TWindowTellTest : public QObject {
  Q_OBJECT

  TFixtureTree FTree;
  QTemporaryDir FLogs;

  // A scripted drive whose medium is FTree's disc/; the source is src/ or, with image, a
  // disc image file.
  void Prepare(TFakeBackend& backend, bool image) {
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 100000));
    backend.Recorders.back().Blank = true;
    backend.Recorders.back().MediumFolder = FTree.Path("disc");
    if (image) backend.Images[FTree.Path("disc.iso")] = ImageInfo(FTree.Path("disc.iso"));
    for (int i = 0; i < 4; ++i) backend.WriteScript.push_back(WriteReport(waWritingData, 4, i, 4 - i));
  }
  std::vector<std::string> Source(bool image) const { return {FTree.Path(image ? "disc.iso" : "src")}; }

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    qputenv("TMPDIR", FLogs.path().toLocal8Bit());
    FTree.MakeFile("src/a.txt", "hello");
    FTree.MakeFile("disc/a.txt", "HELLO");  // the medium differs from the source
    FTree.MakeFile("disc.iso", "stands for an image the scripted drive knows");
  }

  void init() {
    for (const char* name : {"a.iso", "c.iso"}) QFile::remove(QString::fromStdString(Image(name)));
  }

  // ------------------------------------------------ on real image recorders

  // A burn without verification says so in the status bar; back from another
  // program's window, the capacity line shows what the burn left free (xorriso's next
  // writable address). The window's own dialogs are no other program.
  void burnResultThenCapacityOnReturn() {
    TFixtureTree tree;
    tree.MakeSizedFile("src/data.bin", 30 << 20);
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")});
    form.show();
    Choose(form, Image("a.iso"));
    const QString blank = Capacity(form, 2295104 - 32);
    QCOMPARE(form.StatusText(), blank);
    QVERIFY(Activate(form));
    form.CheckBox1->setChecked(false);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Texts(), QStringList());
    QCOMPARE(form.StatusText(), QString("Burn complete"));

    QWidget dialog(&form, Qt::Dialog);
    dialog.resize(100, 50);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(Activate(dialog));
    // As a message box closes; the offscreen platform leaves its focus on the hidden box.
    dialog.hide();
    QApplication::setActiveWindow(&form);
    QCOMPARE(QApplication::activeWindow(), &form);
    QCOMPARE(form.StatusText(), QString("Burn complete"));

    QWidget other;
    other.resize(100, 50);
    other.show();
    QVERIFY(Activate(other));
    QVERIFY(Activate(form));
    const int64_t nwa = NextWritableAddress(Image("a.iso"));
    QVERIFY(nwa > 32 + (30 << 20) / 2048);
    QCOMPARE(form.StatusText(), Capacity(form, 2295104 - nwa));
    QVERIFY(form.StatusText() != blank);
  }

  // Another recorder chosen from the keyboard shows its own medium's free space.
  void choosingAnotherRecorder() {
    TRecordingShell shell;
    TFormBurn form;
    form.show();
    Choose(form, Image("a.iso"));
    QCOMPARE(form.StatusText(), Capacity(form, 2295104 - 32));
    QVERIFY(Activate(form));
    form.ComboBoxRecorder->setFocus();
    QTest::keyClick(form.ComboBoxRecorder, Qt::Key_Down);
    QVERIFY(form.ComboBoxRecorder->currentText().contains(QString::fromStdString(Image("c.iso"))));
    QCOMPARE(form.StatusText(), Capacity(form, 359846 - 32));
    QCOMPARE(shell.Texts(), QStringList());
  }

  // ------------------------------------------------ on the scripted drive

  void capacityAfterFailedJob_data() {
    QTest::addColumn<QString>("job");
    for (const char* job : {"burn", "cancelled burn", "image burn", "erase"}) QTest::newRow(job) << job;
  }
  // Whatever way a job ends, the capacity line shows what the medium takes now.
  void capacityAfterFailedJob() {
    QFETCH(QString, job);
    TFakeBackend backend;
    Prepare(backend, job == "image burn");
    TRecordingShell shell;
    TFormBurn form(Source(job == "image burn"), &backend);
    form.show();
    QCOMPARE(form.StatusText(), Capacity(form, 100000));
    auto shrink = [&] { backend.Recorders[0].FreeSectors = 700; };
    if (job == "erase") {
      backend.EraseScript = {{1, 4}};
      backend.AfterEraseReport = [&](size_t) { shrink(); };
      backend.EraseError = "Erase failed";
      QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    } else {
      backend.WriteHooks[0] = shrink;
      if (job == "cancelled burn")
        backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { form.ButtonCancel->click(); }); };
      else
        backend.WriteError = "Medium is write protected";
      QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    }
    QCOMPARE(shell.Messages.size(), size_t(1));
    QCOMPARE(form.StatusText(), Capacity(form, 700));
    QVERIFY(form.ButtonBurn->isVisible());
  }

  void cancelIsInformation_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("error");  // the write's own failure after the cancel click
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("kind");
    QTest::newRow("folder") << false << "" << "Write cancelled." << int(TMessageKind::Plain);
    QTest::newRow("image") << true << "" << "Write cancelled." << int(TMessageKind::Plain);
    QTest::newRow("failure after the click") << false << "Medium is write protected"
                                             << "Medium is write protected." << int(TMessageKind::Error);
  }
  // A cancel the user asked for is information; a failure meanwhile stays an error.
  void cancelIsInformation() {
    QFETCH(bool, image);
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QFETCH(int, kind);
    TFakeBackend backend;
    Prepare(backend, image);
    backend.FailOnCancel = error.isEmpty();
    backend.WriteError = error.toStdString();
    TRecordingShell shell;
    TFormBurn form(Source(image), &backend);
    form.show();
    backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { form.ButtonCancel->click(); }); };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.CancelsReceived, 1);
    QCOMPARE(shell.Texts(), QStringList{shown});
    QCOMPARE(int(shell.Messages[0].Kind), kind);
    QVERIFY(form.ButtonBurn->isVisible() && !form.ButtonCancel->isVisible());
  }

  void logWithoutEditor_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("editorStarts");
    QTest::newRow("folder, no editor") << false << false;
    QTest::newRow("image, no editor") << true << false;
    QTest::newRow("folder, editor") << false << true;
  }
  // A log no editor could show is named in a message; one the editor shows is not.
  void logWithoutEditor() {
    QFETCH(bool, image);
    QFETCH(bool, editorStarts);
    TFakeBackend backend;
    Prepare(backend, image);
    backend.CompareReport.TotalBlocks = backend.CompareReport.BlocksRead = 5;
    backend.CompareReport.Different = {{2, 1, {"/a.txt"}}};
    TRecordingShell shell;
    shell.EditorStarts = editorStarts;
    TFormBurn form(Source(image), &backend);
    form.MediumWaitMs = 300;
    form.SoundFolders.clear();
    form.show();
    form.CheckBox1->setChecked(true);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(form.StatusText(), QString("Verify ERROR"));
    QCOMPARE(shell.Editors.size(), size_t(1));
    const QString log = QString::fromStdString(shell.Editors[0]);
    QVERIFY(QFile::exists(log));
    const QStringList said = editorStarts ? QStringList()
                                          : QStringList{"The differing files are listed in " + log +
                                                        "\nNo text editor could be started to show it."};
    QCOMPARE(shell.Texts(), said);
    if (!editorStarts) QCOMPARE(shell.Messages[0].Kind, TMessageKind::Plain);
  }

  void escape_data() {
    QTest::addColumn<QString>("when");
    for (const char* when : {"burn", "erase", "idle"}) QTest::newRow(when) << when;
  }
  // Escape is Cancel while Cancel is offered (a burn), and nothing otherwise (an
  // erase, which cannot be stopped, or no job).
  void escape() {
    QFETCH(QString, when);
    TFakeBackend backend;
    Prepare(backend, false);
    backend.FailOnCancel = false;
    TRecordingShell shell;
    TFormBurn form(Source(false), &backend);
    form.show();
    QVERIFY(Activate(form));
    if (when == "burn") {
      backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { PressEscape(form); }); };
      QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
      QCOMPARE(backend.CancelsReceived, 1);
      QVERIFY(form.CancelRequested);
    } else if (when == "erase") {
      backend.EraseScript = {{1, 4}, {2, 4}};
      backend.AfterEraseReport = [&](size_t) { PressEscape(form); };
      QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
      QCOMPARE(backend.Erases.size(), size_t(1));
      QVERIFY(!form.CancelRequested);
    } else {
      PressEscape(form);
      QVERIFY(!form.CancelRequested);
      QVERIFY(form.isVisible());
    }
    QCOMPARE(shell.Texts(), QStringList());
    QVERIFY(form.ButtonBurn->isVisible());
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  qputenv("PELLWYN_IMAGE_RECORDERS",
          QString("%1@dvd:%2@cd").arg(QString::fromStdString(Image("a.iso")), QString::fromStdString(Image("c.iso")))
              .toLocal8Bit());
  TWindowTellTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "test_window_tell.moc"
