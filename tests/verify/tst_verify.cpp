// Listing, sorting, comparing and the log of the verification run.
#include "deep_tree.h"
#include "entry.h"
#include "fixture.h"
#include "forwarding_tree.h"
#include "fs/filetree.h"
#include "verify/verify.h"

#include <QCollator>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& s : list) out << QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
  return out;
}

// A tree whose folders, attributes, sizes and contents the test writes down, for the
// attribute bits the local file system never produces.
class TFakeTree : public TFileTree {
 public:
  std::map<std::string, std::vector<TFileEntry>> Folders;  // keyed without trailing "/" (root: "/")
  std::map<std::string, std::string> Contents;
  std::map<std::string, int64_t> Sizes;  // overrides the size of Contents
  bool ThrowOnOpen = false;

  static std::string Key(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    auto it = Folders.find(Key(folder));
    if (it == Folders.end()) return false;
    entries = it->second;
    return true;
  }
  int64_t FileSize(const std::string& path) override {
    if (auto it = Sizes.find(path); it != Sizes.end()) return it->second;
    if (auto it = Contents.find(path); it != Contents.end()) return int64_t(it->second.size());
    return Folders.count(Key(path)) ? 0 : -1;
  }
  TFolderId FolderId(const std::string&) override { return {}; }
  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override;
};

class TStringReader : public TFileReader {
 public:
  explicit TStringReader(std::string data) : FData(std::move(data)) {}
  bool ReadExact(void* buffer, size_t n) override {
    if (FData.size() - FAt < n) return false;
    std::memcpy(buffer, FData.data() + FAt, n);
    FAt += n;
    return true;
  }

 private:
  std::string FData;
  size_t FAt = 0;
};

std::unique_ptr<TFileReader> TFakeTree::OpenRead(const std::string& path) {
  if (ThrowOnOpen) throw std::runtime_error("unreadable");
  auto it = Contents.find(path);
  if (it == Contents.end()) return nullptr;
  return std::make_unique<TStringReader>(it->second);
}

// Counts the chunks read through the local tree.
class TCountingTree : public TForwardingTree {
 public:
  int Reads = 0;
  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override {
    class TCounting : public TFileReader {
     public:
      TCounting(std::unique_ptr<TFileReader> inner, int& reads) : FInner(std::move(inner)), FReads(reads) {}
      bool ReadExact(void* buffer, size_t n) override {
        ++FReads;
        return FInner->ReadExact(buffer, n);
      }

     private:
      std::unique_ptr<TFileReader> FInner;
      int& FReads;
    };
    auto inner = TForwardingTree::OpenRead(path);
    return inner ? std::make_unique<TCounting>(std::move(inner), Reads) : nullptr;
  }
};

// Records what the comparison does to the window.
struct TBarLog {
  int Max = -1;
  int Position = 0;
  int Pumps = 0;
  int Repaints = 0;
  QList<int> Positions;
  TCompareProgress Progress() {
    TCompareProgress progress;
    progress.SetMax = [this](int m) { Max = m; };
    progress.Position = [this] { return Position; };
    progress.SetPosition = [this](int p) {
      Position = p;
      Positions << p;
    };
    progress.ProcessMessages = [this] { ++Pumps; };
    progress.RepaintWindow = [this] { ++Repaints; };
    return progress;
  }
};

TFileEntry Entry(const std::string& name, uint32_t attr) { return {name, attr, {}}; }

}  // namespace

class TestVerify : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void collectAttributeRules_data();
  void collectAttributeRules();
  void collectDepthFirstOrder();
  void collectDriveRoot();
  void collectLocal();
  void collectDelimiters_data();
  void collectDelimiters();
  void collectNotRecursive();
  void collectNothing_data();
  void collectNothing();
  void collectDeepTree();
  void sortPaths();
  void sortPathsLarge();
  void sortPathsOrder_data();
  void sortPathsOrder();
  void pathListLongPath();
  void buffersEqual_data();
  void buffersEqual();
  void sameRelativePath_data();
  void sameRelativePath();
  void unpairedPaths_data();
  void unpairedPaths();
  void compareFiles_data();
  void compareFiles();
  void compareFilesHeldForWriting();
  void compareFilesAsideWithStop_data();
  void compareFilesAsideWithStop();
  void compareFilesFailuresOfATree_data();
  void compareFilesFailuresOfATree();
  void completedPercent_data();
  void completedPercent();
  void shortenMiddle_data();
  void shortenMiddle();
  void saveLogWrites();
  void saveLogRefuses_data();
  void saveLogRefuses();

 private:
  TFixtureTree FTree;
};

void TestVerify::initTestCase() {
  FTree.MakeFile("src/a.txt", "a");
  FTree.MakeFile("src/.b", "b");
  FTree.MakeFile("src/.dots/hidden.txt", "h");
  FTree.MakeFile("src/ro/inside.txt", "r");
  FTree.MakeFile("src/sub/s.txt", "s");
  FTree.MakeFile("src/sub/deeper/d.txt", "d");
  FTree.MakeFile("src/caf\xe9", "c");
  FTree.MakeFifo("src/pipe");
  FTree.MakeLink("src/dangling", "nowhere");
  FTree.MakeLink("src/sub/loop", "..");
  QCOMPARE(::chmod(FTree.Path("src/ro").c_str(), 0555), 0);
  FTree.MakeDir("empty");
  FTree.MakeFile("two/s.txt", "s");
  FTree.MakeFile("two/deeper/d.txt", "d");

  FTree.MakeSizedFile("cmp/eq5000a", 5000, 7);
  FTree.MakeSizedFile("cmp/eq5000b", 5000, 7);
  FTree.MakeSizedFile("cmp/eq4999", 4999, 7);
  FTree.MakeFile("cmp/empty1", "");
  FTree.MakeFile("cmp/empty2", "");
  FTree.MakeFifo("cmp/fifo");
  FTree.MakeSizedFile("cmp/big1000001a", 1000001, 3);
  FTree.MakeSizedFile("cmp/big1000001b", 1000001, 3);
  FTree.MakeSizedFile("cmp/big1000000a", 1000000, 3);
  FTree.MakeSizedFile("cmp/big1000000b", 1000000, 3);
  QFile last(QString::fromStdString(FTree.Path("cmp/eq5000b")));
  QVERIFY(last.open(QIODevice::ReadOnly));
  QByteArray bytes = last.readAll();
  bytes[4999] = char(bytes[4999] ^ 1);
  FTree.MakeFile("cmp/lastdiff", bytes.toStdString());
  bytes[4999] = char(bytes[4999] ^ 1);
  bytes[0] = char(bytes[0] ^ 0x80);
  FTree.MakeFile("cmp/firstdiff", bytes.toStdString());
}

// QTemporaryDir cannot name what is not UTF-8, and cannot empty a folder it may not write.
void TestVerify::cleanupTestCase() {
  ::unlink(FTree.Path("src/caf\xe9").c_str());
  ::chmod(FTree.Path("src/ro").c_str(), 0755);
}

void TestVerify::collectAttributeRules_data() {
  QTest::addColumn<uint>("attr");
  QTest::addColumn<QStringList>("listed");
  const QStringList file{"/r/e"}, inside{"/r/e/inside.txt"};
  QTest::newRow("file 32") << 32u << file;
  QTest::newRow("read-only file 33") << 33u << file;
  QTest::newRow("folder 16") << 16u << inside;
  QTest::newRow("read-only folder 17") << 17u << inside;
}

// Guards against a folder listed as a file or a file entered as a folder, read-only
// or not.
void TestVerify::collectAttributeRules() {
  QFETCH(uint, attr);
  QFETCH(QStringList, listed);
  TFakeTree tree;
  tree.Folders["/r"] = {Entry("e", attr)};
  tree.Folders["/r/e"] = {Entry("inside.txt", 32)};
  std::vector<std::string> list;
  CollectFiles(tree, "/r", "/*.*", list, true);
  QCOMPARE(ToQt(list), listed);
}

// Guards against breadth-first or sorted output: a folder's files come first in the
// listing's order, then each subfolder's whole subtree in turn.
void TestVerify::collectDepthFirstOrder() {
  TFakeTree tree;
  tree.Folders["/r"] = {Entry("z1", 32), Entry("d1", 16), Entry("a2", 32), Entry("d2", 16)};
  tree.Folders["/r/d1"] = {Entry("x", 16), Entry("f", 32)};
  tree.Folders["/r/d1/x"] = {Entry("g", 32)};
  tree.Folders["/r/d2"] = {Entry("h", 32)};
  std::vector<std::string> list{"/kept"};
  CollectFiles(tree, "/r/", "*.*", list, true);
  QCOMPARE(ToQt(list), QStringList({"/kept", "/r/z1", "/r/a2", "/r/d1/f", "/r/d1/x/g", "/r/d2/h"}));
}

// Guards against a doubled delimiter after a root that already ends in "/".
void TestVerify::collectDriveRoot() {
  TFakeTree tree;
  tree.Folders["/"] = {Entry("a.txt", 32), Entry("sub", 16)};
  tree.Folders["/sub"] = {Entry("b.txt", 32)};
  std::vector<std::string> list;
  CollectFiles(tree, "/", "*.*", list, true);
  QCOMPARE(ToQt(list), QStringList({"/a.txt", "/sub/b.txt"}));
}

// Guards against the local listing disagreeing with the disc: dot-files and the files
// in dot-folders listed, read-only folders entered, FIFOs and dangling links left out,
// link cycles entered once, names kept byte for byte.
void TestVerify::collectLocal() {
  std::vector<std::string> list;
  const std::string root = FTree.Path("src");
  CollectFiles(LocalFileTree(), root, "/*.*", list, true);
  std::vector<std::string> expected{root + "/a.txt",          root + "/.b",        root + "/caf\xe9",
                                    root + "/.dots/hidden.txt", root + "/ro/inside.txt", root + "/sub/s.txt",
                                    root + "/sub/deeper/d.txt"};
  std::vector<std::string> sorted = list;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  QCOMPARE(sorted, expected);
  // Depth first: the root's own files precede every file of a subfolder.
  auto firstNested = std::find_if(list.begin(), list.end(),
                                  [&](const std::string& p) { return p.find('/', root.size() + 1) != std::string::npos; });
  QVERIFY(std::all_of(firstNested, list.end(),
                      [&](const std::string& p) { return p.find('/', root.size() + 1) != std::string::npos; }));
  // The subtree of sub stays together: s.txt is followed right away by deeper/d.txt.
  auto s = std::find(list.begin(), list.end(), root + "/sub/s.txt");
  QVERIFY(s + 1 < list.end() && *(s + 1) == root + "/sub/deeper/d.txt");
}

void TestVerify::collectDelimiters_data() {
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("mask");
  QTest::newRow("no delimiter, *.*") << "" << "*.*";
  QTest::newRow("delimiter, *.*") << "/" << "*.*";
  QTest::newRow("no delimiter, /*.*") << "" << "/*.*";
  QTest::newRow("delimiter, /*.* doubled") << "/" << "/*.*";
}

// Guards against a doubled or missing "/" between folder and name, whichever way the
// folder and the mask are written.
void TestVerify::collectDelimiters() {
  QFETCH(QString, suffix);
  QFETCH(QString, mask);
  const std::string root = FTree.Path("two");
  std::vector<std::string> list;
  CollectFiles(LocalFileTree(), root + suffix.toStdString(), mask.toStdString(), list, true);
  QCOMPARE(list, (std::vector<std::string>{root + "/s.txt", root + "/deeper/d.txt"}));
  // The verification's own listing keeps each path below its root: the same paths.
  TPathList paths(root + suffix.toStdString());
  CollectFiles(LocalFileTree(), mask.toStdString(), paths, true);
  QCOMPARE(paths.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) QCOMPARE(paths.Path(i), list[i]);
}

// Guards against subfolders listed when only the folder itself was asked for.
void TestVerify::collectNotRecursive() {
  const std::string root = FTree.Path("two");
  std::vector<std::string> list;
  CollectFiles(LocalFileTree(), root, "/*.*", list, false);
  QCOMPARE(list, std::vector<std::string>{root + "/s.txt"});
}

void TestVerify::collectNothing_data() {
  QTest::addColumn<QString>("folder");
  QTest::newRow("empty folder") << "empty";
  QTest::newRow("missing folder") << "missing";
  QTest::newRow("a file") << "src/a.txt";
  QTest::newRow("empty text") << "-";
}

// Guards against a folder that cannot be listed adding anything or dropping what the
// list already held.
void TestVerify::collectNothing() {
  QFETCH(QString, folder);
  const std::string path = folder == "-" ? std::string() : FTree.Path(folder.toStdString());
  std::vector<std::string> list{"/kept"};
  CollectFiles(LocalFileTree(), path, "/*.*", list, true);
  QCOMPARE(list, std::vector<std::string>{"/kept"});
}

// Guards against crashes or hangs on a tree thousands of levels deep; levels beyond the
// longest path the system takes add nothing.
void TestVerify::collectDeepTree() {
  TFixtureTree tree;
  tree.MakeDir("deep");
  TDeepTree deep(tree.Path("deep"), 3000, {{1, 3}, {10, 4}, {3000, 5}});
  std::vector<std::string> list;
  CollectFiles(LocalFileTree(), tree.Path("deep"), "/*.*", list, true);
  std::string level10 = tree.Path("deep");
  for (int i = 0; i < 10; ++i) level10 += "/d";
  QCOMPARE(list, (std::vector<std::string>{tree.Path("deep") + "/d/f", level10 + "/f"}));
}

// Guards against pairs that do not line up: the source and disc lists, with different
// roots and letter case, must sort their relative paths into the same order.
void TestVerify::sortPaths() {
  std::vector<std::string> source{"/src/b.txt", "/src/A.txt", "/src/sub/c.txt", "/src/C.txt", "/src/a.txt2"};
  std::vector<std::string> disc{"/mnt/cd/SUB/C.TXT", "/mnt/cd/c.txt", "/mnt/cd/a.txt2", "/mnt/cd/B.TXT",
                                "/mnt/cd/a.txt"};
  SortPaths(source);
  SortPaths(disc);
  QCOMPARE(ToQt(source), QStringList({"/src/A.txt", "/src/a.txt2", "/src/b.txt", "/src/C.txt", "/src/sub/c.txt"}));
  QStringList relative;
  for (const auto& p : disc) relative << QString::fromStdString(p.substr(std::string("/mnt/cd").size())).toLower();
  QCOMPARE(relative, QStringList({"/a.txt", "/a.txt2", "/b.txt", "/c.txt", "/sub/c.txt"}));
}

// Guards against an ordering that is not strict weak (it breaks std::sort) or depends
// on the input order: names equal but for case sort the same way every time.
void TestVerify::sortPathsLarge() {
  std::vector<std::string> paths;
  for (int i = 0; i < 25000; ++i) {
    std::string name = "/src/d" + std::to_string(i % 37) + "/File" + std::to_string(i);
    if (i % 3 == 0) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    paths.push_back(name);
  }
  paths.push_back("/src/x/Same");
  paths.push_back("/src/x/same");
  paths.push_back("/src/x/caf\xe9");
  std::vector<std::string> shuffled = paths;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  SortPaths(paths);
  SortPaths(shuffled);
  QCOMPARE(shuffled, paths);
  QCollator collator{QLocale::system()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  for (size_t i = 1; i < paths.size(); ++i)
    QVERIFY2(collator.compare(QString::fromLocal8Bit(paths[i - 1]), QString::fromLocal8Bit(paths[i])) <= 0,
             paths[i].c_str());
}

namespace {

// The order as the verification had it before its keys were held a run at a time: every
// path's key at once, one sort; equal keys by bytes.
std::vector<std::string> SortedWithAllKeys(std::vector<std::string> list) {
  QCollator collator{QLocale::system()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const bool fold = collator.sortKey("A").compare(collator.sortKey("a")) != 0;
  std::vector<QCollatorSortKey> keys;
  for (const std::string& path : list) {
    QString text = QString::fromLocal8Bit(path.data(), qsizetype(path.size()));
    keys.push_back(collator.sortKey(fold ? text.toCaseFolded() : text));
  }
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = keys[a].compare(keys[b]);
    return c != 0 ? c < 0 : list[a] < list[b];
  });
  std::vector<std::string> sorted;
  for (size_t i : order) sorted.push_back(list[i]);
  return sorted;
}

// count names below root made of the parts, the part chosen by each digit of the
// number, mixed in case, with a folder level every few names; every seventh has a twin
// in capitals.
std::vector<std::string> Generated(const std::string& root, int count, const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string path = root;
    int n = i;
    for (int level = 0; level < 3; ++level, n /= int(parts.size())) {
      std::string part = parts[size_t(n) % parts.size()];
      if ((i >> level) & 1) std::transform(part.begin(), part.end(), part.begin(), ::toupper);
      path += (level == 0 ? "/" : (i % 3 ? "/" : "_")) + part;
    }
    out.push_back(path + std::to_string(i % 97));
    // Twins equal but for case, which only their bytes put in order.
    if (i % 7 == 0) {
      std::transform(path.begin(), path.end(), path.begin(), ::toupper);
      out.push_back(path + std::to_string(i % 97));
    }
  }
  return out;
}

}  // namespace

void TestVerify::sortPathsOrder_data() {
  QTest::addColumn<QString>("root");
  QTest::addColumn<QStringList>("below");
  auto bytes = [](const std::vector<std::string>& list) {
    QStringList out;
    for (const auto& s : list) out << QString::fromLatin1(s.data(), qsizetype(s.size()));
    return out;
  };
  QTest::newRow("case") << "/src"
                        << QStringList{"/b", "/B", "/a", "/A", "/ab", "/aB", "/Ab", "/a_b", "/a b", "/a-b", "/a.b"};
  QTest::newRow("accents (UTF-8)") << "/src"
                                   << bytes({"/e", "/\xc3\xa9", "/\xc3\x89", "/f", "/\xc3\xa9/z", "/e/a",
                                             "/\xc3\xa9a", "/ea", "/\xc3\xbc", "/u", "/ue", "/\xc3\x9f", "/ss"});
  QTest::newRow("bytes that are no UTF-8") << "/src" << bytes({"/caf\xe9", "/cafe", "/caf\xc9", "/caf", "/\xff", "/\x80x"});
  QTest::newRow("digits") << "/src"
                          << QStringList{"/file10", "/file9", "/file1", "/file01", "/File2", "/2", "/10", "/1.0", "/1_0"};
  QTest::newRow("deep paths") << "/src"
                              << QStringList{"/a/b/c/d/e/f", "/a/b/c/d/e", "/a/b/c/d/E/f", "/a/b/c/de", "/a/b/c/d-e",
                                             "/a/b/c/d e", "/a/b/cd/e", "/A/B/C/D/E/F/G/H/I"};
  QTest::newRow("root with a trailing delimiter") << "/mnt/cd/" << QStringList{"B", "a", "A/b", "a/B", "c"};
  // More than one run of the sort: the runs' merge must keep the order.
  const auto many = Generated("", 10000, {"a", "b\xc3\xa9", "B", "10", "9", "x y", "x-y", "\xc3\x89t\xc3\xa9"});
  QTest::newRow("10,000 mixed names") << "/media/c" << bytes(many);
}

// Guards against the verification's sort, which holds keys for a run of paths at a time,
// ordering paths otherwise than one sort on every path's key did: both lists of a run
// must pair up as before, in the user's locale.
void TestVerify::sortPathsOrder() {
  QFETCH(QString, root);
  QFETCH(QStringList, below);
  std::vector<std::string> paths;
  for (const QString& b : below) paths.push_back(root.toStdString() + b.toLatin1().toStdString());
  std::shuffle(paths.begin(), paths.end(), std::mt19937(7));
  const std::vector<std::string> expected = SortedWithAllKeys(paths);

  TPathList list(root.toStdString());
  for (const std::string& path : paths) {
    const size_t cut = std::max(path.rfind('/', path.size() - 2) + 1, list.Root().size());
    list.Add(path.substr(0, cut), path.substr(cut));
  }
  SortPaths(list);
  QCOMPARE(list.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(list.Path(i), expected[i]);

  std::vector<std::string> strings = paths;
  SortPaths(strings);
  QCOMPARE(strings, expected);
}

// Guards against a path longer than the listing's blocks of text being cut or mixed
// with its neighbours.
void TestVerify::pathListLongPath() {
  TPathList list("/r");
  const std::string longName(200000, 'n');
  list.Add("/r/", "short");
  list.Add("/r/", longName);
  list.Add("/r/d/", "after");
  QCOMPARE(list.size(), size_t(3));
  QCOMPARE(list.Path(0), std::string("/r/short"));
  QCOMPARE(list.Path(1), "/r/" + longName);
  QCOMPARE(list.Path(2), std::string("/r/d/after"));
  QCOMPARE(list.Below(2), std::string_view("/d/after"));
}

void TestVerify::buffersEqual_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<QByteArray>("second");
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("equal");
  QTest::newRow("equal") << QByteArray("abcd") << QByteArray("abcd") << 4 << true;
  QTest::newRow("first byte") << QByteArray("xbcd") << QByteArray("abcd") << 4 << false;
  QTest::newRow("last byte") << QByteArray("abcx") << QByteArray("abcd") << 4 << false;
  QTest::newRow("difference beyond length") << QByteArray("abcx") << QByteArray("abcd") << 3 << true;
  QTest::newRow("high bytes") << QByteArray("\xff\x80") << QByteArray("\xff\x81") << 2 << false;
}

// Guards against comparing past the chunk's length or missing a difference at its ends.
void TestVerify::buffersEqual() {
  QFETCH(QByteArray, first);
  QFETCH(QByteArray, second);
  QFETCH(int, length);
  QFETCH(bool, equal);
  QCOMPARE(BuffersEqual(reinterpret_cast<const unsigned char*>(first.constData()),
                        reinterpret_cast<const unsigned char*>(second.constData()), size_t(length)),
           equal);
}

void TestVerify::sameRelativePath_data() {
  QTest::addColumn<QByteArray>("sourceRoot");
  QTest::addColumn<QByteArray>("sourcePath");
  QTest::addColumn<QByteArray>("discRoot");
  QTest::addColumn<QByteArray>("discPath");
  QTest::addColumn<bool>("same");
  const QByteArray src = "/home/me/src", disc = "/dev/sr0";
  QTest::newRow("same") << src << src + "/sub/a.txt" << disc << disc + "/sub/a.txt" << true;
  QTest::newRow("letter case of the name") << src << src + "/README.txt" << disc << disc + "/readme.txt" << false;
  QTest::newRow("letter case of a folder") << src << src + "/Sub/a.txt" << disc << disc + "/sub/a.txt" << false;
  QTest::newRow("letter case beyond ASCII") << src << src + "/\xc3\x84rger.txt" << disc
                                            << disc + "/\xc3\xa4rger.txt" << false;
  QTest::newRow("renamed") << src << src + "/s.txt" << disc << disc + "/t.txt" << false;
  QTest::newRow("one letter more") << src << src + "/a.txt" << disc << disc + "/a.txt2" << false;
  QTest::newRow("different folder") << src << src + "/one/a.txt" << disc << disc + "/two/a.txt" << false;
  QTest::newRow("one level deeper") << src << src + "/a.txt" << disc << disc + "/x/a.txt" << false;
  QTest::newRow("source root with trailing slash") << src + "/" << src + "/a.txt" << disc << disc + "/a.txt" << true;
  QTest::newRow("disc root with trailing slash") << src << src + "/a.txt" << disc + "/" << disc + "/a.txt" << true;
  QTest::newRow("names not UTF-8, different") << src << src + "/caf\xe9" << disc << disc + "/caf\xe8" << false;
  QTest::newRow("names not UTF-8, equal") << src << src + "/caf\xe9" << disc << disc + "/caf\xe9" << true;
  QTest::newRow("not below its root") << src << src + "2/a.txt" << disc << disc + "2/a.txt" << false;
}

// Guards against a renamed or moved file passing because its contents match, a rename
// in letter case only included (Linux names and Rock Ridge keep case), against the
// roots' own spelling leaking into the comparison, and against undecodable names all
// looking alike.
void TestVerify::sameRelativePath() {
  QFETCH(QByteArray, sourceRoot);
  QFETCH(QByteArray, sourcePath);
  QFETCH(QByteArray, discRoot);
  QFETCH(QByteArray, discPath);
  QFETCH(bool, same);
  QCOMPARE(SameRelativePath(sourceRoot.toStdString(), sourcePath.toStdString(), discRoot.toStdString(),
                            discPath.toStdString()),
           same);
}

void TestVerify::unpairedPaths_data() {
  QTest::addColumn<QByteArray>("sourceRoot");
  QTest::addColumn<QStringList>("source");
  QTest::addColumn<QStringList>("disc");
  QTest::addColumn<QStringList>("takenOver");  // by an earlier session
  QTest::addColumn<QStringList>("unpaired");
  const QStringList none;
  QTest::newRow("same files") << QByteArray("/s") << QStringList{"/a", "/d/b"} << QStringList{"/d/b", "/a"} << none
                              << none;
  QTest::newRow("root with trailing slash") << QByteArray("/s/") << QStringList{"a", "d/b"}
                                            << QStringList{"/a", "/d/b"} << none << none;
  QTest::newRow("one side lacks one") << QByteArray("/s") << QStringList{"/a", "/new"} << QStringList{"/a", "/old"}
                                      << none << QStringList{"/s/new", "/dev/sr0/old"};
  QTest::newRow("letter case names another") << QByteArray("/s") << QStringList{"/A"} << QStringList{"/a"} << none
                                             << QStringList{"/s/A", "/dev/sr0/a"};
  QTest::newRow("taken over and not in the source") << QByteArray("/s") << QStringList{"/a"} << QStringList{"/a"}
                                                    << QStringList{"/old", "/d/old"} << none;
  QTest::newRow("taken over and in the source") << QByteArray("/s") << QStringList{"/a", "/d/old"}
                                                << QStringList{"/a"} << QStringList{"/old", "/d/old"} << none;
  QTest::newRow("taken over in another case") << QByteArray("/s") << QStringList{"/a", "/Old"} << QStringList{"/a"}
                                              << QStringList{"/old"} << QStringList{"/s/Old"};
}

// A medium's files that earlier sessions left and the source does not name drop out of
// the count; those the source names stay, and every unpaired file is named on its side,
// whatever final "/" the roots were given with.
void TestVerify::unpairedPaths() {
  QFETCH(QByteArray, sourceRoot);
  QFETCH(QStringList, source);
  QFETCH(QStringList, disc);
  QFETCH(QStringList, takenOver);
  QFETCH(QStringList, unpaired);
  TPathList sourceList(sourceRoot.toStdString()), discList("/dev/sr0"), earlier("/dev/sr0");
  for (const QString& p : source) sourceList.Add(sourceRoot.toStdString(), p.toStdString());
  for (const QString& p : disc) discList.Add("/dev/sr0", p.toStdString());
  for (const QString& p : takenOver) earlier.Add("/dev/sr0", p.toStdString());
  AddNamedIn(earlier, sourceList, discList);
  QStringList got;
  for (const std::string& p : UnpairedPaths(sourceList, discList)) got << QString::fromStdString(p);
  QCOMPARE(got, unpaired);
  if (unpaired.isEmpty()) QCOMPARE(discList.size(), sourceList.size());
}

void TestVerify::compareFiles_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("disc");
  QTest::addColumn<bool>("equal");
  QTest::addColumn<int>("chunks");  // chunks read from each file
  QTest::addColumn<bool>("barMoves");
  QTest::newRow("equal 5000 bytes") << "eq5000a" << "eq5000b" << true << 3 << false;
  QTest::newRow("both empty") << "empty1" << "empty2" << true << 0 << false;
  QTest::newRow("empty and not") << "empty1" << "eq5000a" << false << 0 << false;
  QTest::newRow("sizes differ") << "eq4999" << "eq5000a" << false << 0 << false;
  QTest::newRow("last byte differs") << "eq5000a" << "lastdiff" << false << 3 << false;
  QTest::newRow("first byte differs") << "firstdiff" << "eq5000a" << false << 1 << false;
  QTest::newRow("source missing") << "nothing" << "eq5000a" << false << 0 << false;
  QTest::newRow("disc missing") << "eq5000a" << "nothing" << false << 0 << false;
  QTest::newRow("same path twice") << "eq5000a" << "eq5000a" << false << 0 << false;
  QTest::newRow("FIFO source") << "fifo" << "eq5000a" << false << 0 << false;
  QTest::newRow("FIFO disc") << "eq5000a" << "fifo" << false << 0 << false;
  QTest::newRow("a folder") << "." << "." << false << 0 << false;
  QTest::newRow("1000001 bytes move the bar") << "big1000001a" << "big1000001b" << true << 489 << true;
  QTest::newRow("1000000 bytes leave it") << "big1000000a" << "big1000000b" << true << 489 << false;
}

// Guards against answers that ignore size or content, reading past a difference or
// reading files of different sizes at all, blocking on a FIFO, comparing a file with
// itself, moving the bar for small files, and a bar left anywhere but 0 of 100.
void TestVerify::compareFiles() {
  QFETCH(QString, source);
  QFETCH(QString, disc);
  QFETCH(bool, equal);
  QFETCH(int, chunks);
  QFETCH(bool, barMoves);
  TCountingTree sourceTree, discTree;
  TBarLog bar;
  int32_t percent = -1;
  const bool answer = CompareFiles(sourceTree, FTree.Path("cmp/" + source.toStdString()), discTree,
                                   FTree.Path("cmp/" + disc.toStdString()), percent, bar.Progress());
  QCOMPARE(answer, equal);
  QCOMPARE(sourceTree.Reads, chunks);
  QCOMPARE(discTree.Reads, chunks);
  QCOMPARE(bar.Max, 100);
  QCOMPARE(bar.Position, 0);
  QCOMPARE(bar.Pumps, 1);
  QCOMPARE(bar.Positions.size() > 1, barMoves);
  if (barMoves) {
    QCOMPARE(percent, 100);
    QCOMPARE(bar.Positions.at(bar.Positions.size() - 2), 100);
    QVERIFY(std::is_sorted(bar.Positions.begin(), bar.Positions.end() - 1));
    QVERIFY(bar.Repaints >= 1 && bar.Repaints <= 100);
  } else {
    QCOMPARE(bar.Repaints, 0);
  }
  if (equal && chunks > 0) QCOMPARE(percent, 100);
}

// Guards against comparing a file while a writer may still be changing it.
void TestVerify::compareFilesHeldForWriting() {
  const std::string held = FTree.Path("cmp/eq5000b");
  const int writer = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
  QVERIFY(writer >= 0);
  TBarLog bar;
  int32_t percent = 0;
  const bool answer =
      CompareFiles(LocalFileTree(), FTree.Path("cmp/eq5000a"), LocalFileTree(), held, percent, bar.Progress());
  ::close(writer);
  QCOMPARE(answer, false);
  QCOMPARE(CompareFiles(LocalFileTree(), FTree.Path("cmp/eq5000a"), LocalFileTree(), held, percent, bar.Progress()),
           true);
}

void TestVerify::compareFilesAsideWithStop_data() {
  QTest::addColumn<int>("stopAt");  // the answer to Stop that is true; 0: none
  QTest::addColumn<bool>("equal");
  QTest::addColumn<int>("chunks");
  QTest::newRow("no stop") << 0 << true << 489;
  QTest::newRow("stop at the first report") << 1 << false << int(kCompareReportChunks);
  QTest::newRow("stop at the third") << 3 << false << int(3 * kCompareReportChunks);
}

// Guards against reading on the caller's side, touching the bar or asking Stop outside
// Back, asking Stop after the last chunk, and reading on after Stop said so. 1,000,001
// bytes are 489 chunks: reports after 128, 256 and 384, the bar's last step after 489.
void TestVerify::compareFilesAsideWithStop() {
  QFETCH(int, stopAt);
  QFETCH(bool, equal);
  QFETCH(int, chunks);
  TCountingTree sourceTree, discTree;
  TBarLog bar;
  TCompareProgress progress = bar.Progress();
  int asides = 0, backs = 0, stops = 0, outside = 0, meanwhiles = 0;
  bool aside = false, back = false;
  // The caller's queue runs while the files are read, not before: ProcessMessages is
  // left out and Meanwhile takes its place.
  progress.Meanwhile = [&] { ++meanwhiles; };
  progress.Aside = [&](const std::function<void()>& work, const std::function<void()>& meanwhile) {
    ++asides;
    meanwhile();
    aside = true;
    work();
    aside = false;
  };
  progress.Back = [&](const std::function<void()>& f) {
    outside += !aside;
    ++backs;
    back = true;
    f();
    back = false;
  };
  progress.Stop = [&] {
    outside += !back;
    return ++stops == stopAt;
  };
  const auto setPosition = progress.SetPosition;
  progress.SetPosition = [&](int p) {
    outside += aside && !back;
    setPosition(p);
  };
  int32_t percent = -1;
  const bool answer = CompareFiles(sourceTree, FTree.Path("cmp/big1000001a"), discTree,
                                   FTree.Path("cmp/big1000001b"), percent, progress);
  QCOMPARE(answer, equal);
  QCOMPARE(sourceTree.Reads, chunks);
  QCOMPARE(asides, 1);
  QCOMPARE(meanwhiles, 1);
  QCOMPARE(bar.Pumps, 0);
  QCOMPARE(outside, 0);
  QCOMPARE(stops, stopAt ? stopAt : 3);
  QCOMPARE(backs, stopAt ? stopAt : 4);
  QCOMPARE(bar.Position, 0);
  QCOMPARE(percent, CompletedPercent(1000001, std::max<int64_t>(0, 1000001 - int64_t(chunks) * 2048)));
}

void TestVerify::compareFilesFailuresOfATree_data() {
  QTest::addColumn<int>("promised");  // size the tree reports for a 3000-byte file
  QTest::addColumn<bool>("throws");
  QTest::newRow("file shrank") << 4000 << false;
  QTest::newRow("size query fails") << -1 << false;
  QTest::newRow("tree raises") << 3000 << true;
}

// Guards against a short read or a raising tree escaping as an exception or a true.
void TestVerify::compareFilesFailuresOfATree() {
  QFETCH(int, promised);
  QFETCH(bool, throws);
  TFakeTree tree;
  tree.Contents["/a"] = std::string(3000, 'a');
  tree.Contents["/b"] = std::string(3000, 'a');
  tree.Sizes["/a"] = promised;
  tree.Sizes["/b"] = promised;
  tree.ThrowOnOpen = throws;
  TBarLog bar;
  int32_t percent = 0;
  QCOMPARE(CompareFiles(tree, "/a", tree, "/b", percent, bar.Progress()), false);
  QCOMPARE(bar.Position, 0);
  QCOMPARE(bar.Max, 100);
}

void TestVerify::completedPercent_data() {
  QTest::addColumn<qint64>("size");
  QTest::addColumn<qint64>("remaining");
  QTest::addColumn<int>("percent");
  const qint64 size = 2000 * 2048;
  QTest::newRow("chunk 1") << size << size - 1 * 2048 << 0;
  QTest::newRow("chunk 10, 0.5 to even") << size << size - 10 * 2048 << 0;
  QTest::newRow("chunk 15, 0.75") << size << size - 15 * 2048 << 1;
  QTest::newRow("chunk 30, 1.5 to even") << size << size - 30 * 2048 << 2;
  QTest::newRow("chunk 50, 2.5 to even") << size << size - 50 * 2048 << 2;
  QTest::newRow("chunk 70, 3.5 to even") << size << size - 70 * 2048 << 4;
  QTest::newRow("last chunk") << size << qint64(0) << 100;
  QTest::newRow("short file") << qint64(5000) << qint64(904) << 82;
  QTest::newRow("largest size, half") << std::numeric_limits<qint64>::max()
                                      << std::numeric_limits<qint64>::max() / 2 << 50;
  QTest::newRow("size 0") << qint64(0) << qint64(0) << 0;
}

// Guards against floating-point rounding that misses the exact halves.
void TestVerify::completedPercent() {
  QFETCH(qint64, size);
  QFETCH(qint64, remaining);
  QFETCH(int, percent);
  QCOMPARE(CompletedPercent(size, remaining), percent);
}

void TestVerify::shortenMiddle_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("width");
  QTest::addColumn<QString>("answer");
  const QString sixty = QString("0123456789").repeated(6);
  const QString sixtyOne = sixty + "X";
  QTest::newRow("42 unchanged") << "Compare: C:\\Data\\Reports\\annual-report.doc" << 60
                                << "Compare: C:\\Data\\Reports\\annual-report.doc";
  QTest::newRow("60 unchanged") << sixty << 60 << sixty;
  QTest::newRow("61") << sixtyOne << 60 << sixtyOne.left(28) + "..." + sixtyOne.mid(32);
  QTest::newRow("68") << "Compare: C:\\Backup\\Photos\\2011\\Summer holiday in Norway\\IMG_0001.JPG" << 60
                      << "Compare: C:\\Backup\\Photos\\20...oliday in Norway\\IMG_0001.JPG";
  QTest::newRow("68, odd width") << "Compare: C:\\Backup\\Photos\\2011\\Summer holiday in Norway\\IMG_0001.JPG" << 59
                                 << "Compare: C:\\Backup\\Photos\\2...liday in Norway\\IMG_0001.JPG";
  QTest::newRow("letters not split") << QString(61, QChar(0xE9)) << 60
                                     << QString(28, QChar(0xE9)) + "..." + QString(29, QChar(0xE9));
}

// Guards against off-by-one cuts at either end and cuts through a UTF-8 letter.
void TestVerify::shortenMiddle() {
  QFETCH(QString, text);
  QFETCH(int, width);
  QFETCH(QString, answer);
  QCOMPARE(QString::fromStdString(ShortenMiddle(text.toStdString(), width)), answer);
}

// Guards against line ends other than a line feed (CR LF among them), a header or
// missing last line end, and an earlier, longer log showing through.
void TestVerify::saveLogWrites() {
  TFixtureTree tree;
  const std::string path = tree.Path("error_verify_pellwyn.log");
  tree.MakeFile("error_verify_pellwyn.log", std::string(500, 'o'));
  SaveLog(path, {"/src/a.txt", "/src/caf\xe9"});
  QFile log(QString::fromStdString(path));
  QVERIFY(log.open(QIODevice::ReadOnly));
  QCOMPARE(log.readAll(), QByteArray("/src/a.txt\n/src/caf\xe9\n"));
  log.close();
  SaveLog(tree.Path("fresh.log"), {});
  QCOMPARE(QFileInfo(QString::fromStdString(tree.Path("fresh.log"))).size(), 0);
}

void TestVerify::saveLogRefuses_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reason");
  QTest::newRow("link to a file") << "link" << QString::fromLocal8Bit(strerror(ELOOP));
  QTest::newRow("dangling link") << "dangling" << QString::fromLocal8Bit(strerror(ELOOP));
  QTest::newRow("another user's file") << "foreign" << QString::fromLocal8Bit(strerror(EPERM));
  QTest::newRow("second name of a file") << "hardlink" << QString::fromLocal8Bit(strerror(EPERM));
  // Opened without blocking, a FIFO nobody reads refuses the writer.
  QTest::newRow("FIFO") << "fifo" << QString::fromLocal8Bit(strerror(ENXIO));
  QTest::newRow("missing folder") << "nofolder" << QString::fromLocal8Bit(strerror(ENOENT));
}

// Guards against the log following a link or writing into a file someone else put at
// its path in a shared temp folder, and against failures without the path and reason.
void TestVerify::saveLogRefuses() {
  QFETCH(QString, kind);
  QFETCH(QString, reason);
  TFixtureTree tree;
  tree.MakeFile("target", "precious");
  std::string path = tree.Path("error_verify_pellwyn.log");
  if (kind == "link") tree.MakeLink("error_verify_pellwyn.log", tree.Path("target"));
  if (kind == "dangling") tree.MakeLink("error_verify_pellwyn.log", tree.Path("created-through-link"));
  if (kind == "hardlink") QCOMPARE(::link(tree.Path("target").c_str(), path.c_str()), 0);
  if (kind == "fifo") tree.MakeFifo("error_verify_pellwyn.log");
  if (kind == "nofolder") path = tree.Path("missing/error_verify_pellwyn.log");
  if (kind == "foreign") {
    if (::geteuid() != 0) SKIP_WANTING("giving a file to another user needs root");
    tree.MakeFile("error_verify_pellwyn.log", "theirs");
    QCOMPARE(::chown(path.c_str(), 65534, 65534), 0);
  }
  QString message;
  try {
    SaveLog(path, {"/src/a.txt"});
  } catch (const std::runtime_error& e) {
    message = QString::fromLocal8Bit(e.what());
  }
  QVERIFY2(message.contains(QString::fromStdString(path)), qPrintable(message));
  QVERIFY2(message.contains(reason), qPrintable(message));
  QFile target(QString::fromStdString(tree.Path("target")));
  QVERIFY(target.open(QIODevice::ReadOnly));
  QCOMPARE(target.readAll(), QByteArray("precious"));
  QVERIFY(!QFile::exists(QString::fromStdString(tree.Path("created-through-link"))));
  if (kind == "foreign") {
    QFile theirs(QString::fromStdString(path));
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    QCOMPARE(theirs.readAll(), QByteArray("theirs"));
  }
}

PELLWYN_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
