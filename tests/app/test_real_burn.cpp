// The window's jobs on real image-file recorders through libburn, libisofs and
// libisoburn, each result read back with xorriso.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "disc/burnia/backend.h"
#include "entry.h"
#include "fixture.h"
#include "images.h"
#include "measure/measure.h"

namespace {

// Images behind the recorders; created and dropped by each test as it needs.
QTemporaryDir* gImages = nullptr;

std::string Image(const char* name) { return (gImages->path() + "/" + name).toStdString(); }

QString Xorriso(const QStringList& arguments) {
  TToolResult r = RunTool("xorriso", arguments);
  return QString::fromLocal8Bit(r.Out + r.Err);
}

QString Toc(const std::string& image) { return Xorriso({"-indev", "stdio:" + QString::fromStdString(image), "-toc"}); }

int64_t NextWritableAddress(const std::string& image) {
  const auto m = QRegularExpression(R"(Media nwa\s*:\s*(\d+)s)").match(Toc(image));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Start block of a file's data in the image.
int64_t FileLba(const std::string& image, const std::string& isoPath) {
  const QString out = Xorriso({"-indev", "stdio:" + QString::fromStdString(image), "-find",
                               QString::fromStdString(isoPath), "-exec", "report_lba", "--"});
  const auto m = QRegularExpression(R"(File data lba:\s*\d+\s*,\s*(\d+)\s*,)").match(out);
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void FlipFirstByte(const std::string& image, const std::string& isoPath) {
  const int64_t lba = FileLba(image, isoPath);
  QVERIFY2(lba > 0, isoPath.c_str());
  int fd = ::open(image.c_str(), O_RDWR);
  QVERIFY(fd >= 0);
  unsigned char byte = 0;
  QCOMPARE(::pread(fd, &byte, 1, lba * 2048), ssize_t(1));
  byte ^= 0xff;
  QCOMPARE(::pwrite(fd, &byte, 1, lba * 2048), ssize_t(1));
  ::close(fd);
}

void Drop(const std::string& path) { ::unlink(path.c_str()); }

// Works in another current folder until it ends; other tests run in other processes.
class TInFolder {
 public:
  explicit TInFolder(const std::string& folder) : FBack(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    QVERIFY(FBack >= 0);
    QCOMPARE(::chdir(folder.c_str()), 0);
  }
  ~TInFolder() {
    if (::fchdir(FBack) != 0) qFatal("cannot return to the earlier current folder");
    ::close(FBack);
  }
  TInFolder(const TInFolder&) = delete;
  TInFolder& operator=(const TInFolder&) = delete;

 private:
  int FBack;
};

// A window on the recorder whose image file is given, with the folder adopted.
struct TWindow {
  TRecordingShell Shell;
  TFormBurn Form;
  TWindow(const std::string& source, const std::string& image) : Form(source.empty() ? std::vector<std::string>{}
                                                                                     : std::vector<std::string>{source}) {
    Form.show();
    const int i = Form.ComboBoxRecorder->findText(QString::fromStdString(image), Qt::MatchContains);
    if (i >= 0) Form.ComboBoxRecorder->setCurrentIndex(i);
  }
  void Burn(bool verify) {
    Form.CheckBox1->setChecked(verify);
    QTest::mouseClick(Form.ButtonBurn, Qt::LeftButton);
  }
  void Verify() {
    Form.DiscRecorder->SetProduct(Form.ComboBoxRecorder->currentText().toStdString());
    RunHandler([this] { Form.VerifyBurnedFiles(); });
  }
};

}  // namespace

class TRealBurnTest : public QObject {
  Q_OBJECT
  QTemporaryDir FLogs;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    qputenv("TMPDIR", FLogs.path().toLocal8Bit());
  }

  void init() {
    for (const char* name : {"a.iso", "b.iso", "small.iso"}) Drop(Image(name));
  }

  // Both image recorders are listed; the label shows the chosen one's free space. A
  // blank image offers its capacity less 32 blocks: the first session starts at block
  // 32, the blocks before it hold the table of contents that lets an image file take
  // further sessions. An image holding a session offers its capacity less the next
  // writable address.
  void recorderListAndCapacity() {
    TFixtureTree tree;
    tree.MakeSizedFile("x/data.bin", 300000);
    RunTool("xorriso", {"-outdev", "stdio:" + QString::fromStdString(Image("b.iso")), "-map",
                        QString::fromStdString(tree.Path("x")), "/", "-commit"});
    const int64_t nwa = NextWritableAddress(Image("b.iso"));
    QVERIFY(nwa > 32);
    TWindow w("", Image("a.iso"));
    QStringList items;
    for (int i = 0; i < w.Form.ComboBoxRecorder->count(); ++i) items << w.Form.ComboBoxRecorder->itemText(i);
    QCOMPARE(items.size(), 3);
    QVERIFY(items[0].contains(QString::fromStdString(Image("a.iso"))));
    QVERIFY(items[1].contains(QString::fromStdString(Image("b.iso"))));
    QCOMPARE(w.Form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 4.38 GB"));
    QCOMPARE(w.Form.MediumFreeBytes(), int64_t(2295104 - 32) * 2048);

    w.Form.ComboBoxRecorder->setCurrentIndex(1);
    QCOMPARE(w.Form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 4.38 GB"));
    QTest::mouseClick(w.Form.Label1, Qt::LeftButton);
    QCOMPARE(w.Form.MediumFreeBytes(), (2295104 - nwa) * 2048);
    QCOMPARE(w.Form.StatusText(), QString::fromStdString("Size of folder to burn: 0B --> Free space on this medium: " +
                                                         FormatSize((2295104 - nwa) * 2048)));
  }

  // Guards against a job assessing the medium again and again: each acquisition makes
  // a real drive spin up and read its table of contents. A verified burn is one
  // acquisition for the write, the tray and the verification; the query before it
  // (the free space for the space test) and the capacity line after an erase are
  // queries between jobs.
  void oneAcquisitionPerJob() {
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "a");
    tree.MakeSizedFile("src/sub/b.bin", 5 << 20);
    TWindow w(tree.Path("src"), Image("a.iso"));
    int64_t atFirstEvent = -1;
    const auto update = w.Form.DiscWrite->OnUpdate;
    w.Form.DiscWrite->OnUpdate = [&](TDiscWrite* sender, TWriteAction action, bool& cancel, int32_t total,
                                     int32_t elapsed, int32_t remaining, int32_t a, int32_t b, int32_t c, int32_t d,
                                     int32_t e, int32_t f, int32_t g) {
      if (atFirstEvent < 0) atFirstEvent = DriveAcquisitions();
      update(sender, action, cancel, total, elapsed, remaining, a, b, c, d, e, f, g);
    };
    const int64_t beforeBurn = DriveAcquisitions();
    w.Burn(true);
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(atFirstEvent - beforeBurn, int64_t(2));  // the space test's query, then the job
    QCOMPARE(DriveAcquisitions(), atFirstEvent);

    int64_t atErase = -1;
    const auto eraseUpdate = w.Form.DiscErase->OnUpdate;
    w.Form.DiscErase->OnUpdate = [&](TDiscErase* sender, int32_t elapsed, int32_t estimated) {
      if (atErase < 0) atErase = DriveAcquisitions();
      eraseUpdate(sender, elapsed, estimated);
    };
    const int64_t beforeErase = DriveAcquisitions();
    w.Shell.QuestionAnswer = [] { return true; };  // the medium holds the burn's session
    QTest::mouseClick(w.Form.ButtonErase, Qt::LeftButton);
    QCOMPARE(w.Shell.Texts(), QStringList());
    QCOMPARE(atErase - beforeErase, int64_t(1));
    QCOMPARE(DriveAcquisitions() - atErase, int64_t(1));  // the capacity line after it
  }

  void burnWithVerify_data() {
    QTest::addColumn<QString>("volume");
    QTest::newRow("volume name given") << "MY_BACKUP";
    QTest::newRow("volume name empty") << "";
  }
  // A tree with subfolders, empty files, long and non-ASCII names burns, verifies
  // clean, and xorriso reads back the same files and the volume name.
  void burnWithVerify() {
    QFETCH(QString, volume);
    TFixtureTree tree;
    tree.MakeFile("src/empty.txt", "");
    tree.MakeFile("src/sub/deeper/tiny.txt", "x");
    tree.MakeFile("src/sub/empty folder/.keep", "");
    tree.MakeDir("src/an empty folder");
    tree.MakeSizedFile("src/Grüße/naïve café.bin", 70000);
    tree.MakeFile("src/" + std::string(200, 'n'), "long name");
    tree.MakeFile("src/.hidden", "dot file");
    tree.MakeSizedFile("src/big.bin", 3 * 1024 * 1024 + 5);
    TWindow w(tree.Path("src"), Image("a.iso"));
    w.Form.EditVolumeName->setText(volume);
    w.Burn(true);
    QCOMPARE(w.Shell.Texts(), QStringList());
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(w.Form.ButtonBurn->isVisible() && !w.Form.ProgressBar->isVisible());
    QVERIFY(SameTree(Image("a.iso"), tree.Path("src")));
    QCOMPARE(Sessions(Image("a.iso")), 1);
    const QString pvd = Xorriso({"-indev", "stdio:" + QString::fromStdString(Image("a.iso")), "-pvd_info"});
    const auto id = QRegularExpression(R"(Volume Id\s*:\s*(.*)$)", QRegularExpression::MultilineOption).match(pvd);
    QVERIFY(id.hasMatch());
    if (volume.isEmpty())
      QVERIFY(!id.captured(1).trimmed().isEmpty());  // the library's default
    else
      QCOMPARE(id.captured(1).trimmed(), volume);
  }

  void alteredImage_data() {
    QTest::addColumn<QStringList>("altered");
    QTest::newRow("one file") << QStringList({"sub/b.txt"});
    QTest::newRow("three files") << QStringList({"c.txt", "a.txt", "sub/b.txt"});
    QTest::newRow("a file in a dot-folder") << QStringList({".dots/inner.txt"});
    QTest::newRow("a file in a dot-folder below a folder") << QStringList({"sub/.cache/deep.txt"});
  }
  // Bytes changed on the disc after the burn are found, in dot-folders too: "Verify
  // ERROR", the log with the source paths in sorted order, the editor opened; xorriso
  // agrees.
  void alteredImage() {
    QFETCH(QStringList, altered);
    TFixtureTree tree;
    for (const char* name : {"a.txt", "c.txt", "sub/b.txt", "sub/d.txt", ".dots/inner.txt", "sub/.cache/deep.txt"})
      tree.MakeFile(std::string("src/") + name, std::string("content of ") + name);
    TWindow w(tree.Path("src"), Image("a.iso"));
    w.Burn(true);
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    for (const QString& name : altered) FlipFirstByte(Image("a.iso"), "/" + name.toStdString());
    w.Verify();
    QCOMPARE(w.Form.StatusText(), QString("Verify ERROR"));
    QStringList sorted = altered;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
      return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    std::string expected;
    for (const QString& name : sorted) expected += tree.Path("src") + "/" + name.toStdString() + "\n";
    const std::string log = FLogs.path().toStdString() + "/error_verify_pellwyn.log";
    QCOMPARE(FileText(log), expected);
    QCOMPARE(w.Shell.Editors, std::vector<std::string>({log}));
    QVERIFY(!SameTree(Image("a.iso"), tree.Path("src")));
  }

  void logPlaceTaken_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("taken by another user") << "foreign";
    QTest::newRow("temp folder missing") << "missing";
  }
  // Guards against differences vanishing when the log's shared place cannot be written:
  // "Verify ERROR", the log in the user's own folder, a message that says where it is,
  // the editor on it, and another user's file left as it was.
  void logPlaceTaken() {
    QFETCH(QString, why);
    if (why == "foreign" && ::geteuid() != 0) SKIP_WANTING("giving a file to another user needs root");
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "content of a");
    tree.MakeFile("src/sub/b.txt", "content of b");
    tree.MakeDir("runtime");
    TWindow w(tree.Path("src"), Image("a.iso"));
    w.Burn(true);
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    FlipFirstByte(Image("a.iso"), "/sub/b.txt");
    const std::string shared = FLogs.path().toStdString() + "/error_verify_pellwyn.log";
    if (why == "foreign") {
      QFile theirs(QString::fromStdString(shared));
      QVERIFY(theirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
      theirs.write("theirs");
      theirs.close();
      QCOMPARE(::chown(shared.c_str(), 65534, 65534), 0);
    } else {
      qputenv("TMPDIR", QByteArray::fromStdString(tree.Path("no such folder")));
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(tree.Path("runtime")));
    w.Verify();
    qputenv("TMPDIR", FLogs.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime);
    const std::string log = tree.Path("runtime/error_verify_pellwyn.log");
    QCOMPARE(w.Form.StatusText(), QString("Verify ERROR"));
    QCOMPARE(FileText(log), tree.Path("src/sub/b.txt") + "\n");
    QCOMPARE(w.Shell.Messages.size(), size_t(1));
    QVERIFY2(w.Shell.Messages[0].Text.startsWith(QString::fromStdString("The differing files are listed in " + log + "\n")),
             qPrintable(w.Shell.Messages[0].Text));
    QCOMPARE(w.Shell.Editors, std::vector<std::string>({log}));
    if (why == "foreign") {
      QCOMPARE(FileText(shared), std::string("theirs"));
      ::unlink(shared.c_str());
    }
  }

  void renamedInSource_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("logged");  // none: the run passes
    QTest::newRow("a file renamed") << "sub/b.txt" << "sub/b2.txt" << QStringList({"sub/b2.txt"});
    QTest::newRow("a folder renamed") << "sub" << "sub2" << QStringList({"sub2/b.txt", "sub2/d.txt"});
    QTest::newRow("a file's letter case") << "c.txt" << "C.txt" << QStringList({"C.txt"});
    QTest::newRow("a folder's letter case") << "sub" << "SUB" << QStringList({"SUB/b.txt", "SUB/d.txt"});
  }
  // A source renamed after the burn, with the same contents and the same count, does
  // not match the disc: the pairs' names count, letter case included (Rock Ridge keeps
  // it on the disc).
  void renamedInSource() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, logged);
    TFixtureTree tree;
    for (const char* name : {"a.txt", "c.txt", "sub/b.txt", "sub/d.txt"}) tree.MakeFile(std::string("src/") + name, "same");
    TWindow w(tree.Path("src"), Image("a.iso"));
    w.Burn(true);
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(::rename(tree.Path("src/" + from.toStdString()).c_str(), tree.Path("src/" + to.toStdString()).c_str()), 0);
    w.Verify();
    QCOMPARE(w.Shell.Texts(), QStringList());
    const std::string log = FLogs.path().toStdString() + "/error_verify_pellwyn.log";
    if (logged.isEmpty()) {
      QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
      QVERIFY(w.Shell.Editors.empty());
      return;
    }
    QCOMPARE(w.Form.StatusText(), QString("Verify ERROR"));
    std::string expected;
    for (const QString& name : logged) expected += tree.Path("src") + "/" + name.toStdString() + "\n";
    QCOMPARE(FileText(log), expected);
    QCOMPARE(w.Shell.Editors, std::vector<std::string>({log}));
    QVERIFY(!SameTree(Image("a.iso"), tree.Path("src")));
  }

  void relativeSource_data() {
    QTest::addColumn<QString>("way");       // how the folder reaches the window
    QTest::addColumn<QString>("current");   // the current folder, below the fixture
    QTest::addColumn<QString>("spelling");  // what the user gives
    QTest::addColumn<QString>("volume");    // the volume name the window derives
    // top/lnk leads to top/src1/sub: a ".." after it leaves the link's target.
    QTest::newRow("argument: a name") << "argument" << "top" << "src1" << "src1";
    QTest::newRow("argument: dot slash") << "argument" << "top" << "./src1" << "src1";
    QTest::newRow("argument: trailing slash") << "argument" << "top" << "src1/" << "src1";
    QTest::newRow("argument: up") << "argument" << "top/src1/sub" << ".." << "src1";
    QTest::newRow("argument: the current folder") << "argument" << "top/src1" << "./" << "src1";
    QTest::newRow("argument: a link, then up") << "argument" << "top" << "lnk/.." << "src1";
    QTest::newRow("typed: a name") << "typed" << "top" << "src1" << "";
    QTest::newRow("typed: down and up") << "typed" << "top/src1/sub" << "../sub/.." << "";
    QTest::newRow("typed: a link, then up") << "typed" << "top" << "lnk/../" << "";
    QTest::newRow("browsed: a name") << "browsed" << "top" << "src1" << "src1";
    QTest::newRow("browsed: up") << "browsed" << "top/src1/sub" << ".." << "src1";
    QTest::newRow("browsed: a name, then up") << "browsed" << "top" << "src1//sub/.." << "src1";
  }
  // A folder given relative to the current folder, as an argument, typed or chosen:
  // the edit shows it as given, and the burn, the verification and the volume name all
  // work on the folder it names, subfolders included.
  void relativeSource() {
    QFETCH(QString, way);
    QFETCH(QString, current);
    QFETCH(QString, spelling);
    QFETCH(QString, volume);
    TFixtureTree tree;
    tree.MakeFile("top/src1/a.txt", "a");
    tree.MakeFile("top/src1/sub/b.txt", "b");
    tree.MakeFile("top/src1/sub/deeper/c.txt", "c");
    tree.MakeFile("top/outside.txt", "not to be burnt");
    tree.MakeLink("top/lnk", "src1/sub");
    const std::string folder = RealPath(QString::fromStdString(tree.Path("top/src1"))).toStdString();
    TInFolder in(tree.Path(current.toStdString()));
    TWindow w(way == "argument" ? spelling.toStdString() : "", Image("a.iso"));
    if (way == "typed") {
      w.Form.EditSourceTree->setFocus();
      QTest::keyClicks(w.Form.EditSourceTree, spelling);
    } else if (way == "browsed") {
      w.Shell.DialogAnswer = [&](std::string& chosen) {
        chosen = spelling.toStdString();
        return true;
      };
      QTest::mouseClick(w.Form.SpeedButtonSourceTree, Qt::LeftButton);
    }
    QCOMPARE(w.Form.EditSourceTree->text(), spelling);
    QCOMPARE(w.Form.EditVolumeName->text(), volume);
    if (way != "typed") QCOMPARE(w.Form.FolderBytes, int64_t(3));
    w.Burn(true);
    QCOMPARE(w.Shell.Texts(), QStringList());
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(w.Form.EditSourceTree->text(), spelling);
    QCOMPARE(w.Form.SourceTreePath(), folder);
    QVERIFY(SameTree(Image("a.iso"), folder));
    if (!volume.isEmpty()) {
      const QString pvd = Xorriso({"-indev", "stdio:" + QString::fromStdString(Image("a.iso")), "-pvd_info"});
      const auto id = QRegularExpression(R"(Volume Id\s*:\s*(.*)$)", QRegularExpression::MultilineOption).match(pvd);
      QCOMPARE(id.captured(1).trimmed(), volume);
    }
  }

  void wrongAmount_data() {
    QTest::addColumn<bool>("addToSource");
    QTest::newRow("one file more in the source") << true;
    QTest::newRow("one file more on the disc") << false;
  }
  // One file more on either side: the wrong-amount message and nothing compared; the
  // log names the file one side lacks and opens in the editor; xorriso also sees the
  // trees differ.
  void wrongAmount() {
    QFETCH(bool, addToSource);
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "a");
    tree.MakeFile("src/sub/b.txt", "b");
    TWindow w(tree.Path("src"), Image("a.iso"));
    w.Burn(false);
    if (addToSource)
      tree.MakeFile("src/sub/new.txt", "new");
    else
      ::unlink(tree.Path("src/sub/b.txt").c_str());
    w.Form.StatusBar1->showMessage("before");
    w.Verify();
    QCOMPARE(w.Shell.Texts(), QStringList({"SOURCE folder and target folder ERROR. Wrong file amount"}));
    QCOMPARE(w.Form.StatusText(), QString("before"));
    QVERIFY(!SameTree(Image("a.iso"), tree.Path("src")));
    const std::string lacking = addToSource ? tree.Path("src/sub/new.txt") : Image("a.iso") + "/sub/b.txt";
    QCOMPARE(w.Shell.Editors, std::vector<std::string>({FLogs.path().toStdString() + "/error_verify_pellwyn.log"}));
    QFile log(QString::fromStdString(w.Shell.Editors[0]));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().trimmed(), QByteArray::fromStdString(lacking));
  }

  // A second burn appends a session; the files of both are on the disc. Its
  // verification compares the second folder: the first session's files that the newest
  // one took over are no difference, an empty one included.
  void appendSession() {
    TFixtureTree tree;
    tree.MakeFile("one/first.txt", "first session");
    tree.MakeFile("one/empty", "");
    tree.MakeFile("two/second.txt", "second session");
    tree.MakeFile("two/sub/third.txt", "also second");
    {
      TWindow w(tree.Path("one"), Image("a.iso"));
      w.Burn(false);
      QVERIFY(w.Shell.Messages.empty());
    }
    TWindow w(tree.Path("two"), Image("a.iso"));
    w.Burn(true);
    QCOMPARE(w.Shell.Texts(), QStringList());
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(w.Shell.Editors.empty());
    QCOMPARE(Sessions(Image("a.iso")), 2);
    const QString img = "stdio:" + QString::fromStdString(Image("a.iso"));
    for (const auto& [disk, iso] : std::vector<std::pair<std::string, std::string>>{
             {"one/first.txt", "/first.txt"}, {"two/second.txt", "/second.txt"}, {"two/sub/third.txt", "/sub/third.txt"}}) {
      const QString out = Xorriso({"-indev", img, "-compare", QString::fromStdString(tree.Path(disk)),
                                   QString::fromStdString(iso)});
      QVERIFY2(out.contains("match as far as expectable"), qPrintable(out));
    }
  }

  // The space test against a real medium: exactly the free space passes it (and the
  // layer then refuses the image, which needs room for its directories, before writing
  // a block); one byte more is refused by the window.
  void spaceTest() {
    TFixtureTree tree;
    TWindow probe("", Image("small.iso"));
    const int64_t freeBytes = probe.Form.MediumFreeBytes();
    QCOMPARE(freeBytes, int64_t(2048 - 32) * 2048);
    tree.MakeSparseFile("exact/data.bin", freeBytes);
    tree.MakeSparseFile("over/data.bin", freeBytes + 1);

    TWindow over(tree.Path("over"), Image("small.iso"));
    over.Burn(false);
    QCOMPARE(over.Shell.Texts(), QStringList({"Not enough free space on this medium"}));

    TWindow exact(tree.Path("exact"), Image("small.iso"));
    exact.Burn(false);
    QCOMPARE(exact.Shell.Messages.size(), size_t(1));
    QCOMPARE(exact.Shell.Messages[0].Kind, TMessageKind::Error);
    QVERIFY(exact.Form.ButtonBurn->isVisible());
    QFileInfo image(QString::fromStdString(Image("small.iso")));
    QVERIFY(!image.exists() || image.size() == 0);
  }

  // Cancel while a real write runs: the window keeps repainting and takes the click,
  // the write stops, the earlier session stays intact and nothing is verified.
  void cancelRealBurn() {
    TFixtureTree tree;
    tree.MakeFile("first/keep.txt", "kept");
    tree.MakeSizedFile("big/large.bin", 256 * 1024 * 1024);
    {
      TWindow w(tree.Path("first"), Image("a.iso"));
      w.Burn(false);
    }
    TWindow w(tree.Path("big"), Image("a.iso"));
    int paints = 0;
    struct TPaintCounter : QObject {
      int* Count;
      explicit TPaintCounter(int* c) : Count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*Count;
        return false;
      }
    } counter(&paints);
    w.Form.LabelTime->installEventFilter(&counter);
    QTimer poll;
    bool clicked = false;
    connect(&poll, &QTimer::timeout, [&] {
      if (!clicked && w.Form.LabelStatus->text() == "Writing data" && w.Form.ButtonCancel->isVisible()) {
        clicked = true;
        QTest::mouseClick(w.Form.ButtonCancel, Qt::LeftButton);
      }
    });
    poll.start(0);
    w.Burn(true);
    poll.stop();
    QVERIFY(clicked);
    QVERIFY(paints > 1);
    QCOMPARE(w.Form.DiscWrite->CancelsSent(), 1);
    QVERIFY(w.Form.ButtonBurn->isVisible() && !w.Form.ButtonCancel->isVisible());
    QVERIFY(w.Form.StatusText() != "All files seems be ok");
    QCOMPARE(Sessions(Image("a.iso")), 1);
    QVERIFY(SameTree(Image("a.iso"), tree.Path("first")));
  }

  void idleAfterRelease_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<int>("sessions");  // on the image once the activated Burn is done
    QTest::newRow("burn") << "burn" << 2;
    QTest::newRow("burn and verify") << "verify" << 2;
    QTest::newRow("erase") << "erase" << 1;
  }
  // Guards against the idle layout coming back while the job still holds its recorder:
  // at that moment the recorder opens for another job, and a Burn activated from the
  // first event after it, as a screen reader activates it, is a burn of its own rather
  // than "The recorder ... is in use.".
  void idleAfterRelease() {
    QFETCH(QString, job);
    QFETCH(int, sessions);
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "a");
    TWindow w(tree.Path("src"), Image("a.iso"));
    if (job == "erase") w.Burn(false);
    const int index = LibburniaBackend().IndexOf(Image("a.iso"));
    QVERIFY(index >= 0);
    QStringList atIdle;
    struct TOnShow : QObject {
      std::function<void()> Then;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show && Then) std::exchange(Then, nullptr)();
        return false;
      }
    } onShow;
    onShow.Then = [&] {
      try {
        LibburniaBackend().Open(index, duRead);
        atIdle << "free";
      } catch (const TDiscException& e) {
        atIdle << e.what();
      }
      QMetaObject::invokeMethod(
          &w.Form,
          [&] {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w.Form.ButtonBurn);
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
          },
          Qt::QueuedConnection);
    };
    w.Form.ButtonBurn->installEventFilter(&onShow);
    w.Shell.QuestionAnswer = [] { return true; };
    if (job == "erase")
      QTest::mouseClick(w.Form.ButtonErase, Qt::LeftButton);
    else
      w.Burn(job == "verify");
    QCOMPARE(atIdle, QStringList({"free"}));
    QTRY_COMPARE_WITH_TIMEOUT(Sessions(Image("a.iso")), sessions, 60000);
    QTRY_VERIFY(w.Form.ButtonBurn->isVisible());
    QCOMPARE(w.Shell.Texts(), QStringList());
  }

  void eraseReal_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("quick") << false;
    QTest::newRow("full") << true;
  }
  // Erasing an image of two sessions leaves a blank medium and the status line shows
  // the whole capacity free again.
  void eraseReal() {
    QFETCH(bool, full);
    TFixtureTree tree;
    tree.MakeFile("one/a.txt", "a");
    tree.MakeFile("two/b.txt", "b");
    for (const char* folder : {"one", "two"}) {
      TWindow w(tree.Path(folder), Image("a.iso"));
      w.Burn(false);
      QVERIFY2(w.Shell.Messages.empty(), qPrintable(w.Shell.Texts().join('|')));
    }
    QCOMPARE(Sessions(Image("a.iso")), 2);
    TWindow w(tree.Path("two"), Image("a.iso"));
    w.Form.CheckBoxFullErase->setChecked(full);
    w.Shell.QuestionAnswer = [] { return true; };
    QTest::mouseClick(w.Form.ButtonErase, Qt::LeftButton);
    QCOMPARE(w.Shell.Texts(), QStringList());
    QCOMPARE(w.Shell.Questions.size(), size_t(1));
    QVERIFY2(w.Shell.Questions[0].contains("2 sessions"), qPrintable(w.Shell.Questions[0]));
    QVERIFY2(Toc(Image("a.iso")).contains("is blank"), qPrintable(Toc(Image("a.iso"))));
    QCOMPARE(w.Form.StatusText(), QString("Erase complete. Free space on this medium: 4.38 GB"));
    QCOMPARE(w.Form.MediumFreeBytes(), int64_t(2295104 - 32) * 2048);
    if (full) QCOMPARE(QFileInfo(QString::fromStdString(Image("a.iso"))).size(), qint64(0));
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  qputenv("PELLWYN_IMAGE_RECORDERS", QString("%1@dvd:%2@dvd:%3@4M")
                                         .arg(QString::fromStdString(Image("a.iso")),
                                              QString::fromStdString(Image("b.iso")),
                                              QString::fromStdString(Image("small.iso")))
                                         .toLocal8Bit());
  TRealBurnTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}
#include "test_real_burn.moc"
