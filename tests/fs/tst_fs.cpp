// The one walk of local folders and the path rules every walker and writer shares.
#include "fixture.h"
#include "fs/local_walk.h"
#include "fs/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// What the walk told, one line per call, paths below the root, sorted: siblings come in
// the order the folder lists them.
class TRecordingWalk : public TLocalWalk {
 public:
  explicit TRecordingWalk(std::string root) : FRoot(std::move(root) + "/") {}
  std::vector<std::string> Lines;

  QStringList Sorted() const {
    QStringList out;
    for (const std::string& line : Lines) out << QString::fromStdString(line);
    out.sort();
    return out;
  }

 protected:
  void File(const char* name, const struct stat&) override { Lines.push_back("file " + Below(Folder()) + name); }
  void Subfolder(const char* name, const struct stat&) override {
    Lines.push_back("folder " + Below(Folder()) + name);
  }
  bool Enter(const char*, const struct stat&) override {
    Lines.push_back("enter " + Below(Folder()));
    return true;
  }
  void Leave() override { Lines.push_back("leave " + Below(Folder())); }
  void Unreadable(const std::string& path, int error) override {
    Lines.push_back("unreadable " + Below(path) + " " + std::to_string(error));
  }

 private:
  std::string Below(const std::string& path) const {
    return path.compare(0, FRoot.size(), FRoot) == 0 ? path.substr(FRoot.size()) : path;
  }
  std::string FRoot;
};

void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  QVERIFY(fd >= 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  QVERIFY(path.size() < sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Sets TMPDIR as a row asks (unset: null) for the life of the object.
class TTmpdir {
 public:
  explicit TTmpdir(const char* value) : FWasSet(qEnvironmentVariableIsSet("TMPDIR")), FSaved(qgetenv("TMPDIR")) {
    if (value)
      qputenv("TMPDIR", value);
    else
      qunsetenv("TMPDIR");
  }
  ~TTmpdir() {
    if (FWasSet)
      qputenv("TMPDIR", FSaved);
    else
      qunsetenv("TMPDIR");
  }

 private:
  bool FWasSet;
  QByteArray FSaved;
};

}  // namespace

class TestFs : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void walk_data();
  void walk();
  void walkUnreadable();
  void walkMissingRoot();
  void tempFolder_data();
  void tempFolder();
  void withoutTrailingSlashes_data();
  void withoutTrailingSlashes();
  void folderPath();

 private:
  TFixtureTree FTree;
  TFixtureTree FOutside;
};

// One small folder with every kind of entry the walk has a rule for.
void TestFs::initTestCase() {
  FTree.MakeFile("a.txt", "abc");
  FTree.MakeFile("sub/b.txt", "b");
  FTree.MakeLink("sub/up", "..");  // back to the root: a cycle
  FTree.MakeLink("self", ".");
  FOutside.MakeFile("c.txt", "c");
  FTree.MakeLink("out", FOutside.Root());  // a linked folder elsewhere
  FTree.MakeLink("linked.txt", "a.txt");
  FTree.MakeLink("dangling", "nowhere");
  FTree.MakeLink("loop1", "loop2");  // a link cycle of links: nothing to look at
  FTree.MakeLink("loop2", "loop1");
  FTree.MakeFifo("fifo");
  MakeSocket(FTree.Path("socket"));
}

void TestFs::walk_data() {
  QTest::addColumn<bool>("recursive");
  QTest::addColumn<QStringList>("told");
  const QStringList top{"file a.txt", "file linked.txt", "folder out", "folder self", "folder sub"};
  QTest::newRow("this folder") << false << top;
  QStringList all = top + QStringList{"enter sub/",  "file sub/b.txt", "folder sub/up", "leave sub/",
                                      "enter out/",  "file out/c.txt", "leave out/"};
  all.sort();
  QTest::newRow("recursive") << true << all;
}

// Guards against a link cycle entered more than once (or not listed), a linked file or
// folder left out, and a dangling link, a link loop, a FIFO or a socket delivered or
// told as unreadable.
void TestFs::walk() {
  QFETCH(bool, recursive);
  QFETCH(QStringList, told);
  TRecordingWalk walk(FTree.Root());
  QVERIFY(walk.Walk(FTree.Root(), recursive));
  QCOMPARE(walk.Sorted(), told);
}

// Guards against an entry or a folder that cannot be looked at passing unsaid, and
// against a folder that cannot be listed ending the walk of its siblings. Modes do not
// stop root, so as root the walk runs as "nobody" in a process of its own.
void TestFs::walkUnreadable() {
  TFixtureTree tree;
  QCOMPARE(::chmod(tree.Root().c_str(), 0755), 0);
  tree.MakeFile("top/closed/secret.txt", "s");
  tree.MakeFile("top/shut/hidden.txt", "h");
  tree.MakeFile("top/open/seen.txt", "o");
  QCOMPARE(::chmod(tree.Path("top/closed").c_str(), 0), 0);
  QCOMPARE(::chmod(tree.Path("top/shut").c_str(), 0644), 0);  // listed, not searched
  const QString helper = QString::fromStdString(tree.Path("helper"));
  QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), helper));
  QCOMPARE(::chmod(helper.toLocal8Bit().constData(), 0755), 0);
  const QStringList arguments{"--walk", QString::fromStdString(tree.Path("top"))};
  TToolResult result;
  if (::geteuid() == 0) {
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) QFAIL("setpriv is needed to drop root");
    result = RunTool("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", helper} + arguments);
  } else {
    result = RunTool(helper, arguments);
  }
  ::chmod(tree.Path("top/closed").c_str(), 0755);
  ::chmod(tree.Path("top/shut").c_str(), 0755);
  QVERIFY2(result.ExitCode == 0, result.Err.constData());
  const QString eacces = QString::number(EACCES);
  QStringList told{"folder closed",     "enter closed/",       "unreadable closed " + eacces, "leave closed/",
                   "folder shut",       "enter shut/",         "unreadable shut/hidden.txt " + eacces,
                   "leave shut/",       "folder open",         "enter open/",
                   "file open/seen.txt", "leave open/"};
  told.sort();
  QCOMPARE(QString::fromLocal8Bit(result.Out).split('\n', Qt::SkipEmptyParts), told);
}

// Guards against a root that cannot be listed passing for an empty one.
void TestFs::walkMissingRoot() {
  TRecordingWalk walk(FTree.Root());
  QVERIFY(!walk.Walk(FTree.Path("missing"), true));
  QCOMPARE(walk.Sorted(), QStringList{"unreadable missing " + QString::number(ENOENT)});
}

void TestFs::tempFolder_data() {
  QTest::addColumn<bool>("set");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("folder");
  QTest::newRow("set") << true << "/var/tmp/me" << "/var/tmp/me";
  QTest::newRow("empty") << true << "" << "/tmp";
  QTest::newRow("unset") << false << "" << "/tmp";
}

// Guards against an empty or missing TMPDIR putting files at the top of the file system
// ("/error_verify_pellwyn.log").
void TestFs::tempFolder() {
  QFETCH(bool, set);
  QFETCH(QString, value);
  QFETCH(QString, folder);
  const QByteArray bytes = value.toLocal8Bit();
  const TTmpdir tmpdir(set ? bytes.constData() : nullptr);
  QCOMPARE(QString::fromStdString(TempFolder()), folder);
}

void TestFs::withoutTrailingSlashes_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("trimmed");
  QTest::newRow("empty") << "" << "";
  QTest::newRow("root") << "/" << "/";
  QTest::newRow("root, spelled long") << "///" << "/";
  QTest::newRow("one") << "/a/b/" << "/a/b";
  QTest::newRow("several") << "/a/b//" << "/a/b";
  QTest::newRow("none") << "/a/b" << "/a/b";
  QTest::newRow("inner ones stay") << "a//b/" << "a//b";
  QTest::newRow("relative") << "a/" << "a";
}

// Guards against "/" trimmed to nothing, a slash left at the end, or one taken from
// inside the path.
void TestFs::withoutTrailingSlashes() {
  QFETCH(QString, path);
  QFETCH(QString, trimmed);
  QCOMPARE(QString::fromStdString(WithoutTrailingSlashes(path.toStdString())), trimmed);
}

// Guards against a folder of unknown identity taken for one on the path (every tree
// without identities would list nothing below its top), and a folder left on the path
// after the walk left it.
void TestFs::folderPath() {
  TFolderPath path;
  const TFolderId unknown{}, a{1, 2}, b{1, 3};
  path.Enter(unknown);
  QVERIFY(!path.Holds(unknown));
  path.Enter(a);
  QVERIFY(path.Holds(a));
  QVERIFY(!path.Holds(b));
  path.Enter(b);
  QVERIFY(path.Holds(b));
  path.Leave();
  QVERIFY(!path.Holds(b));
  QVERIFY(path.Holds(a));
  path.Clear();
  QVERIFY(!path.Holds(a));
}

// The walk in a process of its own, for the test above that drops root: prints what
// the walk told, sorted, one line each.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) {
    TRecordingWalk walk(argv[2]);
    if (!walk.Walk(argv[2], true)) return 1;
    for (const QString& line : walk.Sorted()) std::printf("%s\n", line.toLocal8Bit().constData());
    return 0;
  }
  QCoreApplication app(argc, argv);
  TestFs test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_fs.moc"
