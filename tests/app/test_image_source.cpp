// A disc image file as the window's source: given as the argument or dropped, burnt as it
// is, and compared block by block after the burn; on the scripted backend for the
// window's states and texts, and on real image recorders for the bytes.
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <fcntl.h>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "entry.h"
#include "fake_backend.h"
#include "fixture.h"
#include "jobs/verify_job.h"
#include "measure/measure.h"

namespace {

QTemporaryDir* gImages = nullptr;  // the real image recorders' files
std::string Recorder(const char* name) { return (gImages->path() + "/" + name).toStdString(); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// One drag over the window and a drop on it, as a file manager offers a file.
bool Drop(QWidget* target, const std::string& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(path))});
  const QPoint at = target->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// What the user sees of the source.
struct TSeen {
  QString Source, Volume, Status;
  bool VolumeReadOnly = false;
  bool operator==(const TSeen& o) const {
    return Source == o.Source && Volume == o.Volume && Status == o.Status && VolumeReadOnly == o.VolumeReadOnly;
  }
};
TSeen Seen(TFormBurn& form) {
  return {form.EditSourceTree->text(), form.EditVolumeName->text(), form.StatusText(),
          form.EditVolumeName->isReadOnly()};
}

TImageFileInfo ImageInfo(const std::string& path, int64_t bytes, const std::string& volume) {
  TImageFileInfo info;
  info.Path = path;
  info.Bytes = bytes;
  info.Blocks = (bytes + 2047) / 2048;
  info.VolumeName = volume;
  return info;
}

TBlockProgress Blocks(int64_t done, int64_t total) { return {done, total, 0}; }

// A log's lines ("" when there is none).
QStringList LogLines(const std::string& path) {
  QFile file(Q(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split("\n", Qt::SkipEmptyParts);
}

}  // namespace

class TImageSourceTest : public QObject {
  Q_OBJECT

  TFixtureTree FTree;
  QTemporaryDir FLogs;
  std::string FIso, FText;  // an image (to the scripted backend) and a file that is none

  // A scripted backend with one drive and the image known to it.
  void Prepare(TFakeBackend& backend, int64_t freeSectors = 100000, bool blank = true) {
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", freeSectors));
    backend.Recorders.back().Blank = blank;
    backend.Images[FIso] = ImageInfo(FIso, 5 * 2048 + 1, "INSTALL_DISC");
    backend.WriteScript = {WriteReport(waWritingData, 5, 2, 3), WriteReport(waCompleted, 5, 5, 0)};
    backend.WatchWindow = true;
  }

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    qputenv("TMPDIR", FLogs.path().toLocal8Bit());
    FTree.MakeFile("folder/a.txt", "hello");
    FTree.MakeFile("other/b.txt", "world");
    FTree.MakeSizedFile("install.iso", 5 * 2048 + 1);
    FTree.MakeFile("notes.txt", "no image");
    FIso = FTree.Path("install.iso");
    FText = FTree.Path("notes.txt");
  }

  // ------------------------------------------------ the source, on the scripted backend

  // The argument or a drop names an image: the edit shows its path, the status its
  // size, the volume name is the image's and cannot be edited; inspected aside.
  void imageBecomesTheSource_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("argument") << false;
    QTest::newRow("drop") << true;
  }
  void imageBecomesTheSource() {
    QFETCH(bool, dropped);
    TFakeBackend backend;
    Prepare(backend);
    TRecordingShell shell;
    TFormBurn form(dropped ? std::vector<std::string>{FTree.Path("folder")} : std::vector<std::string>{FIso},
                   &backend);
    form.show();
    if (dropped) QVERIFY(Drop(&form, FIso));
    QCOMPARE(form.EditSourceTree->text(), Q(FIso));
    QCOMPARE(form.EditVolumeName->text(), QString("INSTALL_DISC"));
    QVERIFY(form.EditVolumeName->isReadOnly());
    QCOMPARE(form.FolderBytes, int64_t(5 * 2048 + 1));
    if (dropped) QCOMPARE(form.StatusText(), Q("Size of folder to burn: " + FormatSize(5 * 2048 + 1)));
    QVERIFY(form.ButtonBurn->isEnabled());
    QCOMPARE(backend.Inspected, std::vector<std::string>{FIso});
    QCOMPARE(backend.CallsOnWindowThread, 0);
    QCOMPARE(backend.CallsWindowSleptThrough, 0);
    QVERIFY(shell.Messages.empty());
  }

  // A file that is no disc image: the user is told why and the source stays.
  void otherFileIsRefused_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("argument") << false;
    QTest::newRow("drop") << true;
  }
  void otherFileIsRefused() {
    QFETCH(bool, dropped);
    TFakeBackend backend;
    Prepare(backend);
    TRecordingShell shell;
    TFormBurn form(dropped ? std::vector<std::string>{FIso} : std::vector<std::string>{FText}, &backend);
    form.show();
    const TSeen before = Seen(form);
    if (dropped) QVERIFY(Drop(&form, FText));
    QCOMPARE(shell.Texts(), QStringList{Q(FText + " is no disc image: no volume descriptors.")});
    QVERIFY(Seen(form) == before);
    QCOMPARE(form.SourceImage.has_value(), dropped);
  }

  // A folder chosen again, in each way the window takes one, is the folder burn with
  // every text as a window that never saw the image shows.
  void folderAgainEndsTheImage_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"dialog", "drop", "typed"}) QTest::newRow(how) << how;
  }
  void folderAgainEndsTheImage() {
    QFETCH(QString, how);
    const std::string folder = FTree.Path("other");
    TFakeBackend backend;
    Prepare(backend);
    TRecordingShell shell;
    shell.DialogAnswer = [&](std::string& answer) {
      answer = folder;
      return true;
    };
    TFormBurn plain({}, &backend);
    QTest::mouseClick(plain.SpeedButtonSourceTree, Qt::LeftButton);
    TFormBurn form({FIso}, &backend);
    form.show();
    if (how == "dialog") QTest::mouseClick(form.SpeedButtonSourceTree, Qt::LeftButton);
    if (how == "drop") QVERIFY(Drop(&form, folder));
    if (how == "typed") {
      form.EditSourceTree->selectAll();
      QTest::keyClicks(form.EditSourceTree, Q(folder));
      QCOMPARE(form.EditVolumeName->text(), QString("INSTALL_DISC"));  // typing adopts nothing
      QTest::keyClicks(form.EditVolumeName, "X");
      QCOMPARE(form.EditVolumeName->text(), QString("INSTALL_DISCX"));
    } else {
      QVERIFY(Seen(form) == Seen(plain));
      QCOMPARE(form.FolderBytes, plain.FolderBytes);
    }
    QVERIFY(!form.SourceImage);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.ImageWrites.size(), size_t(0));
    QCOMPARE(backend.Writes.size(), size_t(1));
    QCOMPARE(backend.Writes[0].SourceTree, folder);
  }

  // ------------------------------------------------ the burn, on the scripted backend

  // The image's blocks against a blank medium's free blocks, exactly; a medium that
  // holds data is the write's to measure.
  void spaceTest_data() {
    QTest::addColumn<int>("freeSectors");
    QTest::addColumn<bool>("blank");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("exactly the image's blocks") << 6 << true << "";
    QTest::newRow("one block less") << 5 << true
                                    << "Not enough free space on this medium: the image takes 6 blocks, the medium has "
                                       "5 free";
    QTest::newRow("holds data, little free") << 1 << false << "";
  }
  void spaceTest() {
    QFETCH(int, freeSectors);
    QFETCH(bool, blank);
    QFETCH(QString, refusal);
    TFakeBackend backend;
    Prepare(backend, freeSectors, blank);
    TRecordingShell shell;
    TFormBurn form({FIso}, &backend);
    form.show();
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(backend.ImageWrites.size(), size_t(refusal.isEmpty() ? 1 : 0));
    QVERIFY(backend.Writes.empty());
    if (!refusal.isEmpty()) return;
    QCOMPARE(backend.ImageWrites[0].ImagePath, FIso);
    QVERIFY(!backend.ImageWrites[0].OverwriteConfirmed);
    QCOMPARE(backend.CallsOnWindowThread, 0);
    QCOMPARE(backend.CallsWindowSleptThrough, 0);
    QVERIFY(form.ProgressBar->isHidden());
    QVERIFY(form.ButtonBurn->isVisible());
  }

  // The question before data is overwritten: No (the default) writes nothing, Yes
  // writes with the user's consent.
  void overwriteQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void overwriteQuestion() {
    QFETCH(bool, yes);
    TFakeBackend backend;
    Prepare(backend, 100000, false);
    backend.OverwriteQuestion = "The DVD+RW holds 1 session (3 MB, \"OLD\"). Overwrite it?";
    TRecordingShell shell;
    if (yes) shell.QuestionAnswer = [] { return true; };
    TFormBurn form({FIso}, &backend);
    form.show();
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Questions, std::vector<QString>{Q(backend.OverwriteQuestion)});
    QCOMPARE(backend.ImageWrites.size(), size_t(yes ? 1 : 0));
    if (yes) QVERIFY(backend.ImageWrites[0].OverwriteConfirmed);
    QCOMPARE(shell.Texts(), yes ? QStringList() : QStringList{"Nothing was written."});
    QVERIFY(form.ButtonBurn->isVisible());
  }

  // After the write and the tray, the medium's blocks against the image: the result as
  // the folder verification shows it, the block ranges and their files in the log.
  void verification_data() {
    QTest::addColumn<QString>("outcome");
    for (const char* o : {"equal", "different", "cancelled", "unticked"}) QTest::newRow(o) << o;
  }
  void verification() {
    QFETCH(QString, outcome);
    TFakeBackend backend;
    Prepare(backend);
    backend.Recorders[0].Blank = true;
    backend.CompareScript = {Blocks(2, 6), Blocks(4, 6), Blocks(6, 6)};
    backend.CompareReport.TotalBlocks = backend.CompareReport.BlocksRead = 6;
    if (outcome == "different") {
      backend.CompareReport.Different = {{2, 1, {"/boot/loader.bin"}}, {4, 2, {"/a.txt", "/b.txt"}}};
      backend.CompareReport.Unreadable = {{5, 1, {}}};
    }
    TRecordingShell shell;
    TFormBurn form({FIso}, &backend);
    form.SoundFolders = {FTree.Path("sounds")};
    FTree.MakeFile("sounds/successfully.wav", "RIFF");
    FTree.MakeFile("sounds/error.wav", "RIFF");
    form.show();
    form.CheckBox1->setChecked(outcome != "unticked");
    std::vector<std::pair<int, int>> bar;
    connect(form.ProgressBar, &QProgressBar::valueChanged, &form,
            [&](int v) { bar.push_back({v, form.ProgressBar->maximum()}); });
    // A cancel during the write does not stop the comparison; one during it does.
    backend.WriteHooks[1] = [&] { QTest::mouseClick(form.ButtonCancel, Qt::LeftButton); };
    backend.FailOnCancel = false;
    if (outcome == "cancelled")
      connect(form.ProgressBar, &QProgressBar::valueChanged, &form, [&](int v) {
        if (v == 4 && form.ProgressBar->maximum() == 6) QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
      });
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(backend.ImageWrites.size(), size_t(1));
    const std::vector<std::string> cycle{"eject 0", "close 0", "compare 0"};
    const bool compared = outcome != "unticked";
    QCOMPARE(std::vector<std::string>(backend.Calls.end() - 3, backend.Calls.end()) == cycle, compared);
    QCOMPARE(backend.Comparisons, compared ? std::vector<std::string>{FIso} : std::vector<std::string>{});
    const QString status = outcome == "equal"       ? "All files seems be ok"
                           : outcome == "different" ? "Verify ERROR"
                           : outcome == "cancelled" ? "Verify cancelled"
                                                    : QString("Burn complete");
    QCOMPARE(form.StatusText(), status);
    const std::vector<std::string> sounds =
        outcome == "equal"       ? std::vector<std::string>{FTree.Path("sounds/successfully.wav")}
        : outcome == "different" ? std::vector<std::string>{FTree.Path("sounds/error.wav")}
                                 : std::vector<std::string>{};
    QCOMPARE(shell.Sounds, sounds);
    auto shown = [&](int done) { return std::find(bar.begin(), bar.end(), std::pair<int, int>{done, 6}) != bar.end(); };
    QCOMPARE(shown(4), compared);
    QCOMPARE(shown(6), compared && outcome != "cancelled");
    if (outcome == "different") {
      QCOMPARE(shell.Editors, std::vector<std::string>{VerifyLogPath()});
      QCOMPARE(LogLines(VerifyLogPath()),
               (QStringList{"differs: blocks 2-2 (1): /boot/loader.bin", "differs: blocks 4-5 (2): /a.txt, /b.txt",
                            "cannot be read: blocks 5-5 (1)"}));
    } else {
      QVERIFY(shell.Editors.empty());
    }
    QVERIFY(shell.Messages.empty());
    QCOMPARE(backend.CallsOnWindowThread, 0);
    QCOMPARE(backend.CallsWindowSleptThrough, 0);
    QVERIFY(form.ButtonBurn->isVisible());
  }

  // ------------------------------------------------ on real image recorders

  // An image made by xorriso, with an El Torito boot image and an MBR, burnt from the
  // window to an image recorder: the recorder's file holds the image byte for byte,
  // the comparison finds it equal, and a copy damaged before the comparison unequal.
  void realImageBurn_data() {
    QTest::addColumn<bool>("damaged");
    QTest::newRow("whole") << false;
    QTest::newRow("damaged") << true;
  }
  void realImageBurn() {
    QFETCH(bool, damaged);
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) SKIP_WANTING("no xorriso");
    TFixtureTree tree;
    tree.MakeSizedFile("src/boot/boot.img", 4 * 2048, 7);
    tree.MakeFile("src/readme.txt", "an installer");
    tree.MakeSizedFile("src/zz/last.bin", 3 << 20, 9);
    const std::string iso = tree.Path("hybrid.iso");
    const TToolResult made = RunTool("xorriso", {"-as", "mkisofs", "-o", Q(iso), "-V", "RESCUE_2026", "-R", "-J",
                                                 "-b", "boot/boot.img", "-no-emul-boot", "-boot-load-size", "4",
                                                 "--protective-msdos-label", Q(tree.Path("src"))});
    QVERIFY2(made.ExitCode == 0, made.Err.constData());
    const std::string recorder = Recorder(damaged ? "damaged.iso" : "whole.iso");
    ::unlink(recorder.c_str());
    TRecordingShell shell;
    TFormBurn form({iso});
    form.show();
    form.ComboBoxRecorder->setCurrentIndex(form.ComboBoxRecorder->findText(Q(recorder), Qt::MatchContains));
    QCOMPARE(form.EditVolumeName->text(), QString("RESCUE_2026"));
    QVERIFY(form.EditVolumeName->isReadOnly());
    const int64_t blocks = form.SourceImage->Blocks;
    // A block of the last file, read well after the first progress report.
    const TToolResult lba = RunTool("xorriso", {"-indev", "stdio:" + Q(iso), "-find", "/zz/last.bin", "-exec",
                                                "report_lba", "--"});
    const auto found = QRegularExpression(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,)").match(QString(lba.Out + lba.Err));
    QVERIFY(found.hasMatch());
    const int64_t hit = found.captured(1).toLongLong() + 1000;
    if (damaged)
      connect(form.ProgressBar, &QProgressBar::valueChanged, &form, [&](int) {
        if (form.ProgressBar->maximum() != blocks || !shell.Sounds.empty()) return;
        const int fd = ::open(recorder.c_str(), O_RDWR);
        const char byte = 'X';
        if (fd >= 0 && ::pwrite(fd, &byte, 1, hit * 2048) == 1) shell.Sounds.push_back("damaged");
        if (fd >= 0) ::close(fd);
      });
    form.CheckBox1->setChecked(true);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Texts(), QStringList());
    if (!damaged) {
      const TToolResult cmp = RunTool("cmp", {"-n", QString::number(QFileInfo(Q(iso)).size()), Q(iso), Q(recorder)});
      QVERIFY2(cmp.ExitCode == 0, cmp.Out.constData());
      QCOMPARE(form.StatusText(), QString("All files seems be ok"));
      return;
    }
    QCOMPARE(shell.Sounds.front(), std::string("damaged"));
    QCOMPARE(form.StatusText(), QString("Verify ERROR"));
    const QStringList log = LogLines(VerifyLogPath());
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0], QString("differs: blocks %1-%1 (1): /zz/last.bin").arg(hit));
  }

  // A recorder that holds an image already: a second image, dropped, overwrites it only
  // once the user has said Yes to the question that names what it holds.
  void realOverwriteQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void realOverwriteQuestion() {
    QFETCH(bool, yes);
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) SKIP_WANTING("no xorriso");
    TFixtureTree tree;
    tree.MakeSizedFile("first/a.bin", 200000, 3);
    tree.MakeSizedFile("second/b.bin", 300000, 4);
    for (const char* name : {"first", "second"}) {
      const TToolResult made = RunTool("xorriso", {"-as", "mkisofs", "-o", Q(tree.Path(name) + ".iso"), "-V",
                                                   QString(name).toUpper(), Q(tree.Path(name))});
      QVERIFY2(made.ExitCode == 0, made.Err.constData());
    }
    const std::string recorder = Recorder("again.iso");
    ::unlink(recorder.c_str());
    TRecordingShell shell;
    if (yes) shell.QuestionAnswer = [] { return true; };
    TFormBurn form({tree.Path("first") + ".iso"});
    form.show();
    form.ComboBoxRecorder->setCurrentIndex(form.ComboBoxRecorder->findText(Q(recorder), Qt::MatchContains));
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QVERIFY(shell.Questions.empty());
    QVERIFY(Drop(&form, tree.Path("second") + ".iso"));
    QCOMPARE(form.EditVolumeName->text(), QString("SECOND"));
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Questions.size(), size_t(1));
    QVERIFY2(shell.Questions[0].contains("FIRST"), qPrintable(shell.Questions[0]));
    QCOMPARE(shell.Texts(), yes ? QStringList() : QStringList{"Nothing was written."});
    const std::string now = tree.Path(yes ? "second" : "first") + ".iso";
    const TToolResult cmp = RunTool("cmp", {"-n", QString::number(QFileInfo(Q(now)).size()), Q(now), Q(recorder)});
    QVERIFY2(cmp.ExitCode == 0, cmp.Out.constData());
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  qputenv("PELLWYN_IMAGE_RECORDERS",
          QString("%1@dvd:%2@dvd:%3@dvd")
              .arg(Q(Recorder("whole.iso")), Q(Recorder("damaged.iso")), Q(Recorder("again.iso")))
              .toLocal8Bit());
  TImageSourceTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}
#include "test_image_source.moc"
