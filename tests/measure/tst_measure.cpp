// Folder measurement, file sizes and the size and name texts.
#include "deep_tree.h"
#include "entry.h"
#include "fixture.h"
#include "forwarding_tree.h"
#include "fs/filetree.h"
#include "measure/measure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024;

// Takes the measurement's general path (listing plus a lookup per entry) instead of
// the local fast path.
using TForwardTree = TForwardingTree;

// Swaps "," and "." for the other convention of the same expected text.
QString SwapSeparators(QString text) {
  for (QChar& c : text) {
    if (c == ',') c = '.';
    else if (c == '.') c = ',';
  }
  return text;
}

}  // namespace

class TestMeasure : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void formatSize_data();
  void formatSize();
  void formatSizeWideSeparator();
  void readNumberSeparators_data();
  void readNumberSeparators();
  void volumeNameFromFolder_data();
  void volumeNameFromFolder();
  void absoluteFolder_data();
  void absoluteFolder();
  void getFileSize64_data();
  void getFileSize64();
  void folderSize_data();
  void folderSize();
  void folderSizeUnreadableSubfolder();
  void folderSizeDeepTree();

 private:
  TFixtureTree FTree;
};

void TestMeasure::initTestCase() {
  FTree.MakeDir("empty");
  FTree.MakeFile("ten/a.bin", "0123456789");
  FTree.MakeDir("ten/sub");
  FTree.MakeFile("emptyfile", "");
  FTree.MakeFile("hidden/.h", "12345");
  FTree.MakeFile("hidden/.dir/x", "1234567");
  FTree.MakeDir("sparse");
  FTree.MakeSparseFile("sparse/big", 5 * GiB);
  FTree.MakeFile("nested/a", "1");
  FTree.MakeFile("nested/s/b", "22");
  FTree.MakeFile("nested/s/t/c", "4444");
  FTree.MakeFile("cycle/f", "333");
  FTree.MakeFile("cycle/sub/g", "4444");
  FTree.MakeLink("cycle/sub/up", "..");
  FTree.MakeLink("cycle/self", ".");
  FTree.MakeFile("dangling/f", "333");
  FTree.MakeLink("dangling/bad", "nowhere");
  FTree.MakeFile("fifo/f", "333");
  FTree.MakeFifo("fifo/p");
  FTree.MakeFile("bytes/caf\xe9", "123456");
  FTree.MakeFile("bytes/\xff\xfe/x", "12");
  FTree.MakeFile("linked/own", "1");
  FTree.MakeLink("linked/other", "../nested");
  FTree.MakeLink("linked/file", "../ten/a.bin");
  FTree.MakeDir("rel/here/x");
  FTree.MakeDir("rel/here/caf\xe9");
  FTree.MakeDir("rel/far/away");
  FTree.MakeLink("rel/here/lnk", "../far/away");
}

// QTemporaryDir cannot name what is not UTF-8, so those entries go by their bytes.
void TestMeasure::cleanupTestCase() {
  ::unlink(FTree.Path("bytes/caf\xe9").c_str());
  ::unlink(FTree.Path("bytes/\xff\xfe/x").c_str());
  ::rmdir(FTree.Path("bytes/\xff\xfe").c_str());
  ::rmdir(FTree.Path("rel/here/caf\xe9").c_str());
}

void TestMeasure::cleanup() { SetNumberSeparators({}); }

void TestMeasure::formatSize_data() {
  QTest::addColumn<qint64>("count");
  QTest::addColumn<QString>("text");  // with "," for thousands and "." for decimals
  QTest::newRow("zero") << qint64(0) << "0B";
  QTest::newRow("below KB") << qint64(1023) << "1023B";
  QTest::newRow("one KB") << KiB << "1.00 KB";
  QTest::newRow("tie 1.125 up") << qint64(1152) << "1.13 KB";
  QTest::newRow("tie 1.375 up") << qint64(1408) << "1.38 KB";
  QTest::newRow("just below tie") << qint64(1151) << "1.12 KB";
  QTest::newRow("1.5 KB") << qint64(1536) << "1.50 KB";
  QTest::newRow("MiB less 6") << MiB - 6 << "1,023.99 KB";
  QTest::newRow("MiB less 5 carries") << MiB - 5 << "1,024.00 KB";
  QTest::newRow("MiB less 1 carries") << MiB - 1 << "1,024.00 KB";
  QTest::newRow("one MB") << MiB << "1.00 MB";
  QTest::newRow("tie in MB") << MiB + MiB / 8 << "1.13 MB";
  QTest::newRow("700 MiB") << 700 * MiB << "700.00 MB";
  QTest::newRow("GiB less 1") << GiB - 1 << "1,024.00 MB";
  QTest::newRow("one GB") << GiB << "1.00 GB";
  QTest::newRow("tie in GB") << GiB + GiB / 8 << "1.13 GB";
  QTest::newRow("DVD 4.7e9") << qint64(4700000000) << "4.38 GB";
  QTest::newRow("5 GiB") << 5 * GiB << "5.00 GB";
  QTest::newRow("1 TiB stays GB") << TiB << "1,024.00 GB";
  QTest::newRow("1.5 TiB") << TiB + TiB / 2 << "1,536.00 GB";
  QTest::newRow("largest count, no overflow") << std::numeric_limits<qint64>::max() << "8,589,934,592.00 GB";
  QTest::newRow("minus one") << qint64(-1) << "-1B";
  QTest::newRow("negative large stays bytes") << qint64(-5 * GiB) << "-5368709120B";
}

// Guards against rounding through floating point (1.125 turning into 1.12), lost
// 64-bit precision, the carry into 1,024.00, and separators hard-wired to one locale.
void TestMeasure::formatSize() {
  QFETCH(qint64, count);
  QFETCH(QString, text);
  SetNumberSeparators({",", "."});
  QCOMPARE(QString::fromStdString(FormatSize(count)), text);
  SetNumberSeparators({".", ","});
  QCOMPARE(QString::fromStdString(FormatSize(count)), SwapSeparators(text));
}

// Guards against separators treated as single bytes: some locales group with U+202F.
void TestMeasure::formatSizeWideSeparator() {
  SetNumberSeparators({"\u202F", ","});
  QCOMPARE(FormatSize(TiB + TiB / 2), std::string("1\u202F536,00 GB"));
  QCOMPARE(FormatSize(1000 * TiB), std::string("1\u202F024\u202F000,00 GB"));
}

void TestMeasure::readNumberSeparators_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("text");
  QTest::newRow("C") << "C" << "1,536.00 GB";
  QTest::newRow("English") << "en_US.UTF-8" << "1,536.00 GB";
  QTest::newRow("German") << "de_DE.UTF-8" << "1.536,00 GB";
}

// Guards against separators that ignore the user's regional settings. The locale is
// chosen for a child run of this test program, since it is read once per process.
void TestMeasure::readNumberSeparators() {
  QFETCH(QString, locale);
  QFETCH(QString, text);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", locale);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--format-size", QString::number(TiB + TiB / 2)});
  QVERIFY(child.waitForFinished());
  QCOMPARE(child.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), text);
}

void TestMeasure::volumeNameFromFolder_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  QTest::newRow("trailing delimiter") << "/data/photos/" << "photos";
  QTest::newRow("no trailing delimiter") << "/data/photos" << "photos";
  QTest::newRow("root") << "/" << "";
  QTest::newRow("bare name") << "photos" << "photos";
  QTest::newRow("two trailing delimiters") << "/data/photos//" << "";
  QTest::newRow("colon is an ordinary letter") << "/mnt/c:photos" << "c:photos";
}

// Guards against stripping more than one trailing "/" and against a drive-letter rule
// that has no meaning here.
void TestMeasure::volumeNameFromFolder() {
  QFETCH(QString, path);
  QFETCH(QString, name);
  QCOMPARE(QString::fromStdString(VolumeNameFromFolder(path.toStdString())), name);
}

void TestMeasure::absoluteFolder_data() {
  // The current folder is rel/here; "@" stands for it and "^" for rel, both as the
  // system spells them.
  QTest::addColumn<QByteArray>("path");
  QTest::addColumn<QByteArray>("absolute");
  QTest::newRow("empty stays empty") << QByteArray("") << QByteArray("");
  QTest::newRow("a name") << QByteArray("x") << QByteArray("@/x");
  QTest::newRow("dot slash") << QByteArray("./x") << QByteArray("@/x");
  QTest::newRow("dot") << QByteArray(".") << QByteArray("@");
  QTest::newRow("dot slash alone") << QByteArray("./") << QByteArray("@");
  QTest::newRow("trailing slash") << QByteArray("x/") << QByteArray("@/x");
  QTest::newRow("repeated slashes and dots") << QByteArray("x//.//y/") << QByteArray("@/x/y");
  QTest::newRow("down and up") << QByteArray("x/../caf\xe9") << QByteArray("@/caf\xe9");
  QTest::newRow("up") << QByteArray("..") << QByteArray("^");
  QTest::newRow("up, trailing slash") << QByteArray("../") << QByteArray("^");
  QTest::newRow("a name, then up") << QByteArray("x/..") << QByteArray("@");
  QTest::newRow("a link, then up") << QByteArray("lnk/..") << QByteArray("^/far");
  QTest::newRow("a link, up, down") << QByteArray("lnk/../away/.") << QByteArray("^/far/away");
  QTest::newRow("absolute, a link, then up") << QByteArray("@/lnk/../") << QByteArray("^/far");
  QTest::newRow("up from a missing folder stays") << QByteArray("missing/../x") << QByteArray("@/missing/../x");
  QTest::newRow("dots inside names") << QByteArray("...x/..y") << QByteArray("@/...x/..y");
  QTest::newRow("name not UTF-8") << QByteArray("caf\xe9/") << QByteArray("@/caf\xe9");
  QTest::newRow("root") << QByteArray("/") << QByteArray("/");
  QTest::newRow("root doubled") << QByteArray("//") << QByteArray("/");
  QTest::newRow("above the root") << QByteArray("/../..") << QByteArray("/");
  QTest::newRow("absolute, cleaned") << QByteArray("/no//such/./folder/") << QByteArray("/no/such/folder");
}

// Guards against relative paths reaching the jobs, ".." dropped with the name before it
// (a link leads elsewhere), lost or re-encoded bytes, and an empty text turned into a
// folder.
void TestMeasure::absoluteFolder() {
  QFETCH(QByteArray, path);
  QFETCH(QByteArray, absolute);
  auto real = [](const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
  };
  const std::string here = real(FTree.Path("rel/here")), parent = real(FTree.Path("rel"));
  auto expand = [&](QByteArray text) {
    if (text.startsWith('@')) return here + text.mid(1).toStdString();
    if (text.startsWith('^')) return parent + text.mid(1).toStdString();
    return text.toStdString();
  };
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  QVERIFY(back >= 0);
  QCOMPARE(::chdir(here.c_str()), 0);
  const std::string answer = AbsoluteFolder(expand(path));
  QCOMPARE(::fchdir(back), 0);
  ::close(back);
  QCOMPARE(QByteArray::fromStdString(answer), QByteArray::fromStdString(expand(absolute)));
}

void TestMeasure::getFileSize64_data() {
  QTest::addColumn<QByteArray>("relative");
  QTest::addColumn<qint64>("size");
  QTest::newRow("file") << QByteArray("ten/a.bin") << qint64(10);
  QTest::newRow("empty file") << QByteArray("emptyfile") << qint64(0);
  QTest::newRow("folder") << QByteArray("ten/sub") << qint64(0);
  QTest::newRow("missing") << QByteArray("ten/nothing") << qint64(-1);
  QTest::newRow("5 GiB not folded into 32 bits") << QByteArray("sparse/big") << 5 * GiB;
  QTest::newRow("link to a file") << QByteArray("linked/file") << qint64(10);
  QTest::newRow("dangling link") << QByteArray("dangling/bad") << qint64(-1);
  QTest::newRow("FIFO is not delivered") << QByteArray("fifo/p") << qint64(-1);
  QTest::newRow("name not UTF-8") << QByteArray("bytes/caf\xe9") << qint64(6);
}

// Guards against sizes folded into 32 bits, links not followed, and special files
// that would count although the disc never holds them.
void TestMeasure::getFileSize64() {
  QFETCH(QByteArray, relative);
  QFETCH(qint64, size);
  const std::string path = FTree.Path(relative.toStdString());
  QCOMPARE(GetFileSize64(path), size);
}

void TestMeasure::folderSize_data() {
  QTest::addColumn<QByteArray>("relative");  // "-" stands for the empty text
  QTest::addColumn<bool>("recursive");
  QTest::addColumn<qint64>("size");
  QTest::newRow("empty folder") << QByteArray("empty") << true << qint64(0);
  QTest::newRow("missing folder") << QByteArray("missing") << true << qint64(0);
  QTest::newRow("a file") << QByteArray("ten/a.bin") << true << qint64(0);
  QTest::newRow("empty text") << QByteArray("-") << true << qint64(0);
  QTest::newRow("file and empty subfolder") << QByteArray("ten") << true << qint64(10);
  QTest::newRow("trailing delimiter") << QByteArray("ten/") << true << qint64(10);
  QTest::newRow("hidden files and folders count") << QByteArray("hidden") << true << qint64(12);
  QTest::newRow("5 GiB sparse") << QByteArray("sparse") << true << 5 * GiB;
  QTest::newRow("three levels") << QByteArray("nested") << true << qint64(7);
  QTest::newRow("not recursive") << QByteArray("nested") << false << qint64(1);
  QTest::newRow("link cycles entered once") << QByteArray("cycle") << true << qint64(7);
  QTest::newRow("dangling link counts nothing") << QByteArray("dangling") << true << qint64(3);
  QTest::newRow("FIFO never opened") << QByteArray("fifo") << true << qint64(3);
  QTest::newRow("names not UTF-8") << QByteArray("bytes") << true << qint64(8);
  QTest::newRow("linked folder and file followed") << QByteArray("linked") << true << qint64(1 + 7 + 10);
}

// Guards against the byte total disagreeing with what the disc will hold, against
// endless walks through link cycles, and against the fast local walk drifting from
// the listing-plus-lookup walk that every other tree uses.
void TestMeasure::folderSize() {
  QFETCH(QByteArray, relative);
  QFETCH(bool, recursive);
  QFETCH(qint64, size);
  const std::string folder = relative == "-" ? std::string() : FTree.Path(relative.toStdString());
  QCOMPARE(FolderSize(folder, recursive), size);
  TForwardTree general;
  QCOMPARE(FolderSize(general, folder, recursive), size);
}

// Guards against a subfolder that cannot be listed spoiling its parent's total. Root
// reads every folder regardless of modes, so the measurement runs in a child process
// as the unprivileged user "nobody" when the tests run as root.
void TestMeasure::folderSizeUnreadableSubfolder() {
  TFixtureTree tree;
  QCOMPARE(::chmod(tree.Root().c_str(), 0755), 0);
  tree.MakeFile("top/open.bin", "0123456789");
  tree.MakeFile("top/closed/secret.bin", std::string(100, 's'));
  const bool root = ::geteuid() == 0;
  QCOMPARE(::chmod(tree.Path("top/closed").c_str(), root ? 0700 : 0), 0);
  if (root) QCOMPARE(FolderSize(tree.Path("top"), true), qint64(110));  // modes do not stop root
  const QString helper = QString::fromStdString(tree.Path("helper"));
  QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), helper));
  QCOMPARE(::chmod(helper.toLocal8Bit().constData(), 0755), 0);
  QStringList arguments{"--folder-size", QString::fromStdString(tree.Path("top"))};
  TToolResult result;
  if (root) {
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) SKIP_WANTING("setpriv is needed to drop root");
    result = RunTool("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", helper} + arguments);
  } else {
    result = RunTool(helper, arguments);
  }
  QVERIFY2(result.ExitCode == 0, result.Err.constData());
  QCOMPARE(result.Out.trimmed(), QByteArray("10"));
  ::chmod(tree.Path("top/closed").c_str(), 0700);
}

// Guards against crashes, hangs or descriptor exhaustion on a tree thousands of levels
// deep; levels beyond the longest path the system takes count nothing.
void TestMeasure::folderSizeDeepTree() {
  TFixtureTree tree;
  tree.MakeDir("deep");
  TDeepTree deep(tree.Path("deep"), 3000, {{1, 3}, {10, 4}, {3000, 5}});
  QCOMPARE(FolderSize(tree.Path("deep"), true), qint64(7));
  TForwardTree general;
  QCOMPARE(FolderSize(general, tree.Path("deep"), true), qint64(7));
}

// Helper modes for the tests above that need a process of their own.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--folder-size") == 0) {
    std::printf("%lld\n", static_cast<long long>(FolderSize(argv[2], true)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--format-size") == 0) {
    ReadNumberSeparators();
    std::printf("%s\n", FormatSize(std::strtoll(argv[2], nullptr, 10)).c_str());
    return 0;
  }
  QCoreApplication app(argc, argv);
  TestMeasure test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "tst_measure.moc"
