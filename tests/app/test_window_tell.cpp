// What the window tells at a job's end and when the user comes back to it: the result
// in the status bar, the capacity line as the medium is now, where a log is that no
// editor could show, a cancel as information; and Escape as Cancel during a job.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <pwd.h>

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

  // A burn without verification says so in the status bar, and the result stays there
  // when the user comes back from another program's window; a click on "Recorder:"
  // shows what the burn left free (xorriso's next writable address), and that line is
  // refreshed on the user's return, after another program wrote meanwhile. The window's
  // own dialogs are no other program.
  void burnResultStaysOnReturn() {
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
    QCOMPARE(form.StatusText(), QString("Burn complete"));

    QTest::mouseClick(form.Label1, Qt::LeftButton);
    const int64_t nwa = NextWritableAddress(Image("a.iso"));
    QVERIFY(nwa > 32 + (30 << 20) / 2048);
    QCOMPARE(form.StatusText(), Capacity(form, 2295104 - nwa));
    QVERIFY(form.StatusText() != blank);

    QVERIFY(Activate(other));
    const TToolResult more = RunTool("xorriso", {"-dev", QString::fromStdString(Image("a.iso")), "-map",
                                                 QString::fromStdString(tree.Path("src")), "/more", "-commit"});
    QVERIFY2(more.ExitCode == 0, more.Err.constData());
    const int64_t later = NextWritableAddress(Image("a.iso"));
    QVERIFY(later > nwa);
    QVERIFY(Activate(form));
    QCOMPARE(form.StatusText(), Capacity(form, 2295104 - later));
    QCOMPARE(shell.Texts(), QStringList());
  }

  // A recorder another program holds may well have room: the line says it is in use,
  // never that the medium has nothing free.
  void capacityOfRecorderInUse() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 100000));
    backend.Recorders.push_back(FakeRecorder("Drive B", "/dev/sr1", 100000));
    backend.Recorders.back().InUse = true;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(Activate(form));
    QCOMPARE(form.StatusText(), Capacity(form, 100000));
    form.ComboBoxRecorder->setFocus();
    QTest::keyClick(form.ComboBoxRecorder, Qt::Key_Down);
    QCOMPARE(form.StatusText(),
             QString("Size of folder to burn: 0B --> The recorder /dev/sr1 is in use by another program"));
    QTest::keyClick(form.ComboBoxRecorder, Qt::Key_Up);
    QCOMPARE(form.StatusText(), Capacity(form, 100000));
    QCOMPARE(shell.Texts(), QStringList());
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

  void endOfJobIsTold_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("told");  // the status bar at the end; "@" the free space
    QTest::addColumn<int>("messages");
    QTest::newRow("failed burn") << "burn" << false << "Medium is write protected." << 1;
    QTest::newRow("cancelled burn") << "cancel" << false << "Write cancelled." << 1;
    QTest::newRow("failed image burn") << "burn" << true << "Medium is write protected." << 1;
    QTest::newRow("cancelled image burn") << "cancel" << true << "Write cancelled." << 1;
    QTest::newRow("failed erase") << "erase failure" << false << "Erase failed." << 1;
    QTest::newRow("erase") << "erase" << false << "Erase complete. Free space on this medium: @" << 0;
  }
  // However a job ends, the status bar says how, and that stays when the user comes back
  // from another program's window; a click on "Recorder:" shows what the medium takes now.
  void endOfJobIsTold() {
    QFETCH(QString, job);
    QFETCH(bool, image);
    QFETCH(QString, told);
    QFETCH(int, messages);
    TFakeBackend backend;
    Prepare(backend, image);
    TRecordingShell shell;
    TFormBurn form(Source(image), &backend);
    form.show();
    QCOMPARE(form.StatusText(), Capacity(form, 100000));
    auto shrink = [&] { backend.Recorders[0].FreeSectors = 700; };
    if (job.startsWith("erase")) {
      backend.EraseScript = {{1, 4}};
      backend.AfterEraseReport = [&](size_t) { shrink(); };
      if (job == "erase failure") backend.EraseError = "Erase failed";
      QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    } else {
      backend.WriteHooks[0] = shrink;
      if (job == "cancel")
        backend.WriteHooks[1] = [&] { QTimer::singleShot(0, [&] { form.ButtonCancel->click(); }); };
      else
        backend.WriteError = "Medium is write protected";
      QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    }
    QCOMPARE(shell.Messages.size(), size_t(messages));
    told.replace("@", QString::fromStdString(FormatSize(700 * 2048)));
    QCOMPARE(form.StatusText(), told);
    QVERIFY(form.ButtonBurn->isVisible());
    QWidget other;
    other.resize(100, 50);
    other.show();
    QVERIFY(Activate(other));
    QVERIFY(Activate(form));
    QCOMPARE(form.StatusText(), told);
    // The next job starts without this one's result.
    QString during;
    backend.EraseError.clear();
    backend.EraseScript = {{1, 4}};
    backend.AfterEraseReport = [&](size_t) { during = form.StatusText(); };
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QVERIFY2(during.isEmpty(), qPrintable(during));
    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QCOMPARE(form.StatusText(), Capacity(form, 700));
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
    // The editor's window closed, the user is back: the result is still there.
    QWidget editor;
    editor.resize(100, 50);
    editor.show();
    QVERIFY(Activate(editor));
    editor.close();
    QVERIFY(Activate(form));
    QCOMPARE(form.StatusText(), QString("Verify ERROR"));
  }

  void typedPath_data() {
    QTest::addColumn<QString>("typed");  // "~" for the test's home, "@" for the fixture
    QTest::addColumn<QString>("folder");  // the folder taken; "" when none is
    QTest::addColumn<QString>("told");    // the status bar's text when no folder is taken
    QTest::newRow("home") << "~" << "~" << "";
    QTest::newRow("in home") << "~/photos" << "~/photos" << "";
    QTest::newRow("in home, slash") << "~/photos/" << "~/photos/" << "";
    QTest::newRow("missing in home") << "~/gone" << "" << "No folder or disc image: ~/gone";
    QTest::newRow("missing") << "@/gone" << "" << "No folder or disc image: @/gone";
    QTest::newRow("unknown user") << "~nosuchuser-pellwyn/x" << ""
                                  << "No folder or disc image: ~nosuchuser-pellwyn/x";
    QTest::newRow("a user's home") << "~nobody/x" << "" << "No folder or disc image: {nobody}/x";
  }
  // A typed path is read as a shell reads it ("~", "~/x", "~user/x"); one that is
  // neither folder nor disc image says so, and the size shown before goes.
  void typedPath() {
    QFETCH(QString, typed);
    QFETCH(QString, folder);
    QFETCH(QString, told);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
    QVERIFY(QDir(home.path()).mkpath("photos"));
    QFile photo(home.path() + "/photos/p.jpg");
    QVERIFY(photo.open(QIODevice::WriteOnly) && photo.write(QByteArray(3000, 'p')) == 3000);
    photo.close();
    QString nobody;
    if (const passwd* entry = ::getpwnam("nobody"); entry && entry->pw_dir) nobody = entry->pw_dir;
    if (told.contains("{nobody}")) {
      if (nobody.isEmpty() || QFileInfo(nobody + "/x").exists()) SKIP_WANTING("no user nobody without a file x");
      told.replace("{nobody}", nobody);
    }
    const QString fixture = QString::fromStdString(FTree.Path("x")).chopped(2);
    auto spelled = [&](QString text) {
      if (text == "~") return home.path();
      return text.replace(": ~/", ": " + home.path() + "/").replace(QRegularExpression("^~/"), home.path() + "/")
          .replace("@", fixture);
    };
    TFakeBackend backend;
    Prepare(backend, false);
    TRecordingShell shell;
    TFormBurn form(Source(false), &backend);
    form.show();
    QVERIFY(Activate(form));
    QCOMPARE(form.FolderBytes, int64_t(5));
    form.EditSourceTree->setFocus();
    QTest::keyClick(form.EditSourceTree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.EditSourceTree, typed.replace("@", fixture));
    QTest::keyClick(form.EditSourceTree, Qt::Key_Return);
    QCOMPARE(shell.Texts(), QStringList());
    if (folder.isEmpty()) {
      QCOMPARE(form.StatusText(), spelled(told));
      QCOMPARE(form.FolderBytes, int64_t(0));
      QCOMPARE(form.EditSourceTree->text(), typed);
      return;
    }
    QCOMPARE(form.EditSourceTree->text(), spelled(folder));
    QCOMPARE(form.FolderBytes, int64_t(3000));
    QCOMPARE(form.EditVolumeName->text(), folder == "~" ? QFileInfo(home.path()).fileName() : QString("photos"));
    QCOMPARE(form.StatusText(), "Size of folder to burn: " + QString::fromStdString(FormatSize(3000)));
    // The burn takes the folder the edit now shows.
    backend.WriteScript.clear();
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.Writes.size(), size_t(1));
    QCOMPARE(QString::fromStdString(backend.Writes[0].SourceTree), spelled(folder).chopped(folder.endsWith('/')));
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
