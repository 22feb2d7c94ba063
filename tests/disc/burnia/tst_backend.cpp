// The libburnia backend on image-file recorders, written for real and read back with
// independent readers (xorriso, pycdlib) as well as through the backend's own tree.
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "children.h"
#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "disc/components.h"
#include "entry.h"
#include "fixture.h"
#include "images.h"

namespace {

// Image recorders of this test run; each test has its own, so they stay apart.
const char* const ImageNames[] = {
    "blank.iso@dvd",   "xorriso.iso@dvd", "write.iso@dvd",   "novol.iso@dvd",   "big.iso@dvd-dl", "append.iso@dvd",
    "erase-q.iso@dvd", "erase-f.iso@dvd", "oversize.iso@2M", "cancel-a.iso@dvd", "cancel-b.iso@dvd", "cancel-c.iso@dvd",
    "links.iso@dvd",   "tree.iso@dvd",    "shrink.iso@dvd",  "grow.iso@dvd",     "vanish.iso@dvd",  "unread.iso@dvd",
    "comp.iso@dvd", "longvol.iso@dvd", "final.iso@dvd",    "nocap.iso",       "busy.iso@dvd",     "moved.iso@dvd",
};
QString ImageFolder;

QString Img(const QString& name) { return ImageFolder + "/" + name; }

int IndexOf(const QString& name) { return RecorderIndexOf(Img(name)); }

// xorriso's -compare_r: the disc's tree equals the source tree.

QStringList Find(const QString& image) {
  const TToolResult r = Xorriso(image, {"-find", "/"});
  QStringList lines;
  for (const QByteArray& line : r.Out.split('\n'))
    if (line.startsWith('\'')) lines << QString::fromUtf8(line.mid(1, line.size() - 2));
  lines.sort();
  return lines;
}

struct TWriteLog {
  QList<TWriteProgress> Reports;
};

bool Write(int index, const std::string& source, const std::string& volume = "", TWriteLog* log = nullptr,
           std::function<bool(const TWriteProgress&)> hook = nullptr) {
  TImageRequest request;
  request.SourceTree = source;
  request.VolumeName = volume;
  try {
    LibburniaBackend().Open(index, duWrite)->Write(request, [&](const TWriteProgress& p) {
      if (log) log->Reports << p;
      return hook ? hook(p) : false;
    });
  } catch (const TDiscException& e) {
    QTest::qFail((QByteArray("write failed: ") + e.what()).constData(), __FILE__, __LINE__);
    return false;
  }
  return true;
}
// A write the test needs to succeed; a failure ends the test.
#define WRITE(...)                     \
  do {                                 \
    if (!Write(__VA_ARGS__)) return;   \
  } while (0)

std::string LongName(char c, size_t n) { return std::string(n, c); }

// The folder most write tests burn: subfolders, empty files, names that are not
// ASCII and names of 200 bytes.
void MakeMixedTree(TFixtureTree& t) {
  t.MakeFile("readme.txt", "Pellwyn\n");
  t.MakeFile("empty.txt", "");
  t.MakeFile("sub/deeper/leaf.bin", std::string(70000, 'z'));
  t.MakeDir("sub/empty folder");
  t.MakeFile("sub/empty.dat", "");
  t.MakeSizedFile("sub/random.bin", 300000, 7);
  t.MakeFile("Grüße aus Köln — ½ €.txt", "umlauts");
  t.MakeFile("日本語のファイル.txt", "kanji");
  t.MakeFile(LongName('n', 200), "long");
  t.MakeFile("sub/" + LongName('d', 150) + "/" + LongName('f', 200) + ".txt", "long in long");
  t.MakeFile(".hidden", "dot");
  t.MakeFile("l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/deep.txt", "deeper than ISO 9660's eight levels");
  t.MakeFile("emoji \xF0\x9F\x93\x80.txt", "outside UCS-2");
}

}  // namespace

class TLibburniaBackendTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(QFileInfo::exists("/usr/bin/xorriso"));
    // One session written by another program.
    TFixtureTree t;
    t.MakeFile("from-xorriso.txt", "xorriso wrote this");
    const TToolResult r = RunTool("xorriso", {"-outdev", "stdio:" + Img("xorriso.iso"), "-map",
                                              QString::fromStdString(t.Root()), "/", "-commit"});
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
  }

  // Guards against image recorders lost, misnamed or mixed up with each other.
  void Recorders() {
    TDiscBackend& b = LibburniaBackend();
    const int n = int(sizeof ImageNames / sizeof *ImageNames);
    QVERIFY(b.RecorderCount() >= n);
    const int first = b.RecorderCount() - n;
    for (int i = 0; i < n; ++i) {
      const QString path = Img(QString(ImageNames[i]).section('@', 0, 0));
      QCOMPARE(QString::fromStdString(b.RecorderAddress(first + i)), path);
      QCOMPARE(QString::fromStdString(b.RecorderProduct(first + i)), "Image file " + path);
    }
    QCOMPARE(b.RecorderProduct(b.RecorderCount()), std::string());
    QVERIFY_THROWS_EXCEPTION(TDiscException, b.FreeSectors(b.RecorderCount()));
  }

  // Guards against a free-space figure that ignores our capacity or the space an
  // earlier session takes.
  void FreeSectors_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<qint64>("sectors");
    QTest::addColumn<bool>("blank");
    // A blank @dvd: 2,295,104 sectors less 32. On overwriteable media and image files
    // libisoburn keeps the first 64 KiB (32 sectors) for the emulated table of
    // contents, so the first session starts at LBA 32 and the next writable address
    // of a blank medium is 32: 2,295,072 free.
    QTest::newRow("blank dvd") << "blank.iso" << qint64(2295104 - 32) << true;
    // xorriso's session: 24 sectors at LBA 32, the next session aligned to 32
    // sectors, so the next writable address is 64: 2,295,040 free.
    QTest::newRow("dvd holding an xorriso session") << "xorriso.iso" << qint64(2295104 - 64) << false;
  }
  void FreeSectors() {
    QFETCH(QString, image);
    QFETCH(qint64, sectors);
    QFETCH(bool, blank);
    const int i = IndexOf(image);
    QVERIFY(i >= 0);
    QCOMPARE(qint64(LibburniaBackend().FreeSectors(i)), sectors);
    QCOMPARE(LibburniaBackend().MediumHeuristicallyBlank(i), blank);
    QCOMPARE(LibburniaBackend().MediumPresent(Img(image).toStdString()), !blank);
    QCOMPARE(LibburniaBackend().MediumPresent(Img(image).toStdString() + "/"), !blank);
    // A blank medium has no tree to read.
    bool raised = false;
    try {
      auto tree = LibburniaBackend().OpenMediumTree(Img(image).toStdString());
      std::vector<TFileEntry> entries;
      QVERIFY(tree->ListFolder(Img(image).toStdString(), entries));
    } catch (const TDiscException&) {
      raised = true;
    }
    QCOMPARE(raised, blank);
  }

  // Guards against a capacity-less image recorder reporting nothing: it has what
  // the file system holds.
  void FreeSectorsWithoutCapacity() {
    const int i = IndexOf("nocap.iso");
    QVERIFY(i >= 0);
    QVERIFY(LibburniaBackend().FreeSectors(i) > 1000);
    QVERIFY(!LibburniaBackend().MediumPresent("/no/such/recorder"));
    LibburniaBackend().Open(i, duRead)->Eject();  // nothing to do on an image file
    LibburniaBackend().Open(i, duRead)->Load();
  }

  // Guards against a tree that differs from its source on the disc: lost files,
  // renamed long or non-ASCII names, a wrong volume name, missing Joliet.
  void WriteFolder_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("expectVolume");
    QTest::newRow("volume name given") << "write.iso" << "PELLWYN_TEST" << "PELLWYN_TEST";
    QTest::newRow("volume name empty") << "novol.iso" << "" << "ISOIMAGE";
    // 32 bytes at most, cut between characters.
    QTest::newRow("volume name long, not ASCII") << "longvol.iso" << QString(15, QChar(0xC4)) + "x" + QString(3, QChar(0xC4))
                                                 << QString(15, QChar(0xC4)) + "x";
  }
  void WriteFolder() {
    QFETCH(QString, image);
    QFETCH(QString, volume);
    QFETCH(QString, expectVolume);
    TFixtureTree t;
    MakeMixedTree(t);
    TWriteLog log;
    const int i = IndexOf(image);
    WRITE(i, t.Root(), volume.toUtf8().toStdString(), &log);
    ExpectSame(Img(image), QString::fromStdString(t.Root()));
    QCOMPARE(Sessions(Img(image)), 1);
    const TToolResult pvd = Xorriso(Img(image), {"-pvd_info"});
    QVERIFY2(pvd.Out.contains(("Volume Id    : " + expectVolume + "\n").toUtf8()), pvd.Out.constData());

    // Joliet read by pycdlib, an independent reader.
    const TToolResult joliet = RunTool("/usr/bin/python3", {"-c", R"(
import sys, pycdlib
iso = pycdlib.PyCdlib(); iso.open(sys.argv[1])
for path, dirs, files in iso.walk(joliet_path='/'):
    for f in files: print(path.rstrip('/') + '/' + f.split(';')[0])
)", Img(image)});
    QVERIFY2(joliet.ExitCode == 0, joliet.Err.constData());
    const QString jl = QString::fromUtf8(joliet.Out);
    QVERIFY2(jl.contains("/readme.txt\n"), qPrintable(jl));
    QVERIFY2(jl.contains("/Grüße aus Köln — ½ €.txt\n"), qPrintable(jl));
    QVERIFY2(jl.contains("/日本語のファイル.txt\n"), qPrintable(jl));
    QVERIFY2(jl.contains("/sub/deeper/leaf.bin\n"), qPrintable(jl));
    // Joliet holds 103 characters of the 200-character name; Rock Ridge all of it.
    QVERIFY2(jl.contains("/" + QString(100, 'n')), qPrintable(jl));
    QVERIFY2(jl.contains("/sub/" + QString(100, 'd')), qPrintable(jl));
    QVERIFY2(jl.contains("/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/deep.txt\n"), qPrintable(jl));
    QVERIFY2(jl.contains("/emoji \U0001F4C0.txt\n"), qPrintable(jl));

    // Progress: phases from libburn, whole seconds, remaining = total - elapsed.
    QVERIFY(!log.Reports.isEmpty());
    QCOMPARE(log.Reports.first().CurrentAction, waValidatingMedia);
    QCOMPARE(log.Reports.last().CurrentAction, waCompleted);
    int lastElapsed = 0;
    for (const auto& p : log.Reports) {
      QVERIFY(p.ElapsedTime >= lastElapsed);
      lastElapsed = p.ElapsedTime;
      QCOMPARE(p.RemainingTime, p.TotalTime - p.ElapsedTime);
      QVERIFY(p.RemainingTime >= 0);
      // Pulses while the image is still laid out (a slow machine sees them) come before its size is known.
      if (p.CurrentAction != waValidatingMedia) QVERIFY(p.SectorCount > 0);
      QCOMPARE(p.StartLba, 32);
    }
    QVERIFY(log.Reports.last().SectorCount > 0);
    QVERIFY(!LibburniaBackend().MediumHeuristicallyBlank(i));
    QVERIFY(LibburniaBackend().MediumPresent(Img(image).toStdString()));
  }

  // Guards against files of 4 GiB and more being refused or cut (ISO 9660 level 3).
  void WriteHugeSparseFile() {
    TFixtureTree t;
    t.MakeSparseFile("five-gib.bin", int64_t(5) << 30);
    t.MakeFile("after.txt", "after the big one");
    WRITE(IndexOf("big.iso"), t.Root());
    ExpectSame(Img("big.iso"), QString::fromStdString(t.Root()));
    auto tree = LibburniaBackend().OpenMediumTree(Img("big.iso").toStdString());
    QCOMPARE(qint64(tree->FileSize(Img("big.iso").toStdString() + "/five-gib.bin")), qint64(5) << 30);
    tree.reset();
    QFile::remove(Img("big.iso"));
  }

  // Guards against a second session hiding the first one (the "pretend blank" import)
  // or replacing it.
  void AppendSession() {
    const int i = IndexOf("append.iso");
    TFixtureTree a, b;
    a.MakeFile("first/one.txt", "first session");
    a.MakeFile("shared.txt", "old");
    b.MakeFile("second/two.txt", "second session");
    b.MakeFile("shared.txt", "new content");
    // A folder in both: the newest session shows it as the second burn's source has it.
    a.MakeFile("both/old.txt", "old");
    b.MakeFile("both/new.txt", "new");
    const struct timespec aTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    const struct timespec bTimes[2] = {{1300000000, 0}, {1300000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, a.Path("both").c_str(), aTimes, 0), 0);
    QCOMPARE(::utimensat(AT_FDCWD, b.Path("both").c_str(), bTimes, 0), 0);
    WRITE(i, a.Root(), "FIRST");
    const qint64 freeAfterFirst = LibburniaBackend().FreeSectors(i);
    WRITE(i, b.Root() + "/", "SECOND");
    QCOMPARE(Sessions(Img("append.iso")), 2);
    QVERIFY(LibburniaBackend().FreeSectors(i) < freeAfterFirst);
    ExpectSame(Img("append.iso"), QString::fromStdString(a.Path("first")), "/first");
    ExpectSame(Img("append.iso"), QString::fromStdString(b.Path("second")), "/second");
    ExpectSame(Img("append.iso"), QString::fromStdString(b.Path("shared.txt")), "/shared.txt");
    const QByteArray both = TreeDifference(Img("append.iso"), QString::fromStdString(b.Path("both")), "/both");
    QVERIFY2(both.contains("/both/old.txt") && !both.contains("st_mtime"), both.constData());
    QCOMPARE(Find(Img("append.iso")), (QStringList{"/", "/both", "/both/new.txt", "/both/old.txt", "/first",
                                                   "/first/one.txt", "/second", "/second/two.txt", "/shared.txt"}));
  }

  // Guards against "finalize" making an image file refuse later sessions: only
  // write-once media are closed.
  void FinalizeImageFile() {
    const int i = IndexOf("final.iso");
    TFixtureTree a, b;
    a.MakeFile("a.txt", "finalized");
    b.MakeFile("b.txt", "appended anyway");
    for (const auto* t : {&a, &b}) {
      TImageRequest request;
      request.SourceTree = t->Root();
      request.FinalizeMedia = true;
      try {
        LibburniaBackend().Open(i, duWrite)->Write(request, nullptr);
      } catch (const TDiscException& e) {
        QFAIL(e.what());
      }
    }
    QCOMPARE(Sessions(Img("final.iso")), 2);
    QCOMPARE(Find(Img("final.iso")), (QStringList{"/", "/a.txt", "/b.txt"}));
  }

  // Guards against an erase that leaves the old session readable.
  void Erase_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("full");
    QTest::newRow("quick") << "erase-q.iso" << false;
    QTest::newRow("full") << "erase-f.iso" << true;
  }
  void Erase() {
    QFETCH(QString, image);
    QFETCH(bool, full);
    const int i = IndexOf(image);
    TFixtureTree t;
    t.MakeSizedFile("data.bin", 100000);
    WRITE(i, t.Root());
    QVERIFY(!Blank(Img(image)));
    int calls = 0;
    LibburniaBackend().Open(i, duWrite)->Erase(full, [&](int32_t elapsed, int32_t total) {
      ++calls;
      QVERIFY(elapsed >= 0 && total >= 0);
    });
    QVERIFY(calls >= 1);
    QVERIFY(Blank(Img(image)));
    QVERIFY(LibburniaBackend().MediumHeuristicallyBlank(i));
    QCOMPARE(LibburniaBackend().FreeSectors(i), int64_t(2295104 - 32));
    if (full) QCOMPARE(QFileInfo(Img(image)).size(), qint64(0));
    // The erased medium takes a new first session.
    WRITE(i, t.Root());
    ExpectSame(Img(image), QString::fromStdString(t.Root()));
    QCOMPARE(Sessions(Img(image)), 1);
  }

  // Guards against writing an image that does not fit: refused after layout, before
  // a single block reaches the medium.
  void RefuseOversize() {
    TFixtureTree first, big;
    first.MakeFile("small.txt", "fits");
    const TToolResult r = RunTool("xorriso", {"-outdev", "stdio:" + Img("oversize.iso"), "-map",
                                              QString::fromStdString(first.Root()), "/", "-commit"});
    QVERIFY(r.ExitCode == 0);
    const QByteArray before = FileBytes(Img("oversize.iso"));
    const QDateTime modified = QFileInfo(Img("oversize.iso")).lastModified();
    big.MakeSizedFile("three-mib.bin", 3 << 20);
    int reports = 0;
    const QString failure = WriteFailure(IndexOf("oversize.iso"), big.Root(), [&](const TWriteProgress&) {
      ++reports;
      return false;
    });
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains("free"), qPrintable(failure));
    QCOMPARE(reports, 0);
    QCOMPARE(FileBytes(Img("oversize.iso")), before);
    QCOMPARE(QFileInfo(Img("oversize.iso")).lastModified(), modified);
  }

  // Guards against a cancel that is ignored, sent twice, or damages earlier sessions,
  // and against an exception from the progress handler leaving libburn writing from
  // freed objects.
  void Cancel_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("beforeWriting");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("expected");
    QTest::newRow("before the first block") << "cancel-a.iso" << true << false << "Write cancelled";
    QTest::newRow("while writing") << "cancel-b.iso" << false << false << "Write cancelled";
    QTest::newRow("handler throws while writing") << "cancel-c.iso" << false << true << "thrown by the handler";
  }
  void Cancel() {
    QFETCH(QString, image);
    QFETCH(bool, beforeWriting);
    QFETCH(bool, throws);
    QFETCH(QString, expected);
    const int i = IndexOf(image);
    TFixtureTree first, second;
    first.MakeFile("kept/one.txt", "earlier session");
    WRITE(i, first.Root());
    const QByteArray head = FileBytes(Img(image)).left(64 * 1024);
    // Large enough that the write cannot be over by the first look at the drive.
    second.MakeSparseFile("large.bin", int64_t(1) << 30);
    int asked = 0;
    const QString failure = WriteFailure(i, second.Root(), [&](const TWriteProgress& p) {
      if (!beforeWriting && p.CurrentAction == waValidatingMedia) return false;
      ++asked;
      if (throws) throw TDiscException("thrown by the handler");
      return true;
    });
    QCOMPARE(failure, expected);
    QVERIFY(asked >= 1);
    // The cancel stopped the write rather than waiting for its end.
    QVERIFY(QFileInfo(Img(image)).size() < (int64_t(1) << 29));
    QCOMPARE(FileBytes(Img(image)).left(64 * 1024), head);
    QCOMPARE(Sessions(Img(image)), 1);
    ExpectSame(Img(image), QString::fromStdString(first.Root()));
    // The recorder is free again and takes the next session.
    WRITE(i, first.Root());
    QCOMPARE(Sessions(Img(image)), 2);
  }

  // Guards against endless recursion through a link cycle, a dangling link failing
  // the burn, and a FIFO blocking it.
  void LinksAndSpecialFiles() {
    TFixtureTree t;
    TFixtureTree outside;
    outside.MakeFile("elsewhere/far.txt", "outside the tree");
    t.MakeFile("a/file.txt", "real");
    t.MakeLink("a/up", "..");
    t.MakeLink("a/self", ".");
    t.MakeLink("dangling", "no-such-target");
    t.MakeLink("linked-file.txt", "a/file.txt");
    t.MakeLink("linked-folder", outside.Path("elsewhere"));
    t.MakeFifo("fifo");
    WRITE(IndexOf("links.iso"), t.Root());
    QCOMPARE(Find(Img("links.iso")), (QStringList{"/", "/a", "/a/file.txt", "/linked-file.txt", "/linked-folder",
                                                  "/linked-folder/far.txt"}));
    ExpectSame(Img("links.iso"), QString::fromStdString(outside.Path("elsewhere")), "/linked-folder");
    ExpectSame(Img("links.iso"), QString::fromStdString(t.Path("a/file.txt")), "/linked-file.txt");
  }

  // Guards against the medium tree listing or reading something other than what was
  // burnt, and against attributes mapped unlike the local tree's.
  void MediumTree() {
    TFixtureTree t;
    MakeMixedTree(t);
    t.MakeFile("readonly.txt", "locked");
    ::chmod(t.Path("readonly.txt").c_str(), 0444);
    std::string raw = "latin1-\xE9t\xE9.txt";  // not UTF-8: Rock Ridge must keep the bytes
    t.MakeFile(raw, "bytes");
    WRITE(IndexOf("tree.iso"), t.Root());
    const std::string root = Img("tree.iso").toStdString();
    auto tree = LibburniaBackend().OpenMediumTree(root);

    // Walks both trees side by side.
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& local,
                                                                           const std::string& disc) {
      std::vector<TFileEntry> entries;
      QVERIFY2(tree->ListFolder(disc, entries), disc.c_str());
      std::map<std::string, TFileEntry> byName;
      for (const auto& e : entries) byName[e.Name] = e;
      std::set<std::string> localNames, discNames;
      if (DIR* d = ::opendir(local.c_str())) {
        while (dirent* e = ::readdir(d))
          if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) localNames.insert(e->d_name);
        ::closedir(d);
      }
      for (const auto& [name, e] : byName) discNames.insert(name);
      QVERIFY(localNames == discNames);
      for (const auto& [name, e] : byName) {
        const std::string lp = local + "/" + name;
        const std::string dp = disc + "/" + name;
        struct stat st {};
        QVERIFY2(::stat(lp.c_str(), &st) == 0, lp.c_str());
        QCOMPARE(e.Attr & ~uint32_t(faReadOnly | faDirectory | faArchive), 0u);  // dot-names are ordinary names
        QCOMPARE(bool(e.Attr & faReadOnly), !(st.st_mode & S_IWUSR));
        if (S_ISDIR(st.st_mode)) {
          QCOMPARE(e.Attr & (faDirectory | faArchive), uint32_t(faDirectory));
          QCOMPARE(tree->FileSize(dp), int64_t(0));
          QVERIFY(!(tree->FolderId(dp) == TFolderId{}));
          walk(lp, dp);
        } else {
          QCOMPARE(e.Attr & (faDirectory | faArchive), uint32_t(faArchive));
          QCOMPARE(tree->FileSize(dp), int64_t(st.st_size));
          auto reader = tree->OpenRead(dp);
          QVERIFY2(reader, dp.c_str());
          std::string content(size_t(st.st_size), '\0');
          QVERIFY(reader->ReadExact(content.data(), content.size()));
          char extra;
          QVERIFY(!reader->ReadExact(&extra, 1));
          std::string expected(size_t(st.st_size), '\0');
          const int fd = ::open(lp.c_str(), O_RDONLY);
          QVERIFY(fd >= 0);
          QCOMPARE(::read(fd, expected.data(), expected.size()), ssize_t(expected.size()));
          ::close(fd);
          QVERIFY2(expected == content, lp.c_str());
        }
      }
    };
    walk(t.Root(), root);
    std::vector<TFileEntry> top;
    QVERIFY(tree->ListFolder(root + "/", top));
    bool rawFound = false;
    for (const auto& e : top) rawFound = rawFound || e.Name == raw;
    QVERIFY(rawFound);
    QCOMPARE(tree->FileSize(root + "/no-such-file"), int64_t(-1));
    QVERIFY(!tree->OpenRead(root + "/sub"));
    QVERIFY(!tree->OpenRead(root + "/no-such-file"));
    std::vector<TFileEntry> none;
    QVERIFY(!tree->ListFolder(root + "/readme.txt", none));
    QVERIFY(!tree->ListFolder("/elsewhere", none));
    // The tree keeps its medium: a reader outlives it.
    auto reader = tree->OpenRead(root + "/readme.txt");
    tree.reset();
    char buf[8];
    QVERIFY(reader->ReadExact(buf, 8));
    QCOMPARE(QByteArray(buf, 8), QByteArray("Pellwyn\n"));
    ::unlink(t.Path(raw).c_str());
    ::chmod(t.Path("readonly.txt").c_str(), 0644);
  }

  // Guards against silent data loss: a file that shrinks, grows or vanishes while the
  // image is written would be padded or cut, and the burn would report success. One
  // that changes in place (a new time) is found by the check after the write alone.
  void SourceChangesDuringWrite_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("change");   // 0 shrink, 1 grow, 2 vanish, 3 a new time, in a subfolder
    QTest::newRow("shrinks") << "shrink.iso" << 0;
    QTest::newRow("grows") << "grow.iso" << 1;
    QTest::newRow("vanishes") << "vanish.iso" << 2;
    QTest::newRow("its time changes") << "moved.iso" << 3;
  }
  void SourceChangesDuringWrite() {
    QFETCH(QString, image);
    QFETCH(int, change);
    TFixtureTree t;
    t.MakeFile("a-first.txt", "first");
    const std::string victim = t.Path(change == 3 ? "sub/changing.bin" : "changing.bin");
    t.MakeSizedFile(change == 3 ? "sub/changing.bin" : "changing.bin", 24 << 20, 3);
    bool changed = false;
    const QString failure = WriteFailure(IndexOf(image), t.Root(), [&](const TWriteProgress& p) {
      if (p.CurrentAction == waValidatingMedia) {
        if (change == 0) changed = ::truncate(victim.c_str(), 1 << 20) == 0;
        if (change == 1) changed = ::truncate(victim.c_str(), 64 << 20) == 0;
        if (change == 2) changed = ::unlink(victim.c_str()) == 0;
        // Read whole as it was, and only the check after the write can tell.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        if (change == 3) changed = ::utimensat(AT_FDCWD, victim.c_str(), times, 0) == 0;
      }
      return false;
    });
    QVERIFY(changed);
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(QString::fromStdString(victim)) || failure.contains("changing.bin"),
             qPrintable(failure));
    // The medium shows no new session, and takes the next write at once.
    QVERIFY(Blank(Img(image)));
    ::unlink(victim.c_str());
    WRITE(IndexOf(image), t.Root());
    QCOMPARE(Sessions(Img(image)), 1);
  }

  // Guards against an unreadable file or folder being left off the disc with only a
  // note. Root reads everything, so the write runs in a child without privileges.
  void UnreadableSource_data() {
    QTest::addColumn<QString>("victim");
    QTest::newRow("file") << "secret.txt";
    QTest::newRow("folder") << "closed";
  }
  void UnreadableSource() {
    QFETCH(QString, victim);
    TFixtureTree t;
    t.MakeFile("open.txt", "readable");
    t.MakeFile("secret.txt", "unreadable");
    t.MakeFile("closed/inside.txt", "behind a closed folder");
    const std::string path = t.Path(victim.toStdString());
    ::chmod(t.Root().c_str(), 0755);
    QTemporaryDir out;
    ::chmod(out.path().toLocal8Bit().constData(), 0777);
    const QString image = out.path() + "/unread.iso";
    // Closed to everyone but root: as root, the writer is a child without privileges.
    ::chmod(path.c_str(), 0);
    const TChildWrite child = RunChildWrite({QString::fromStdString(t.Root()), image}, ::geteuid() == 0);
    ::chmod(path.c_str(), victim == "closed" ? 0755 : 0644);
    if (!child.Started) SKIP_WANTING("the unprivileged child cannot run here");
    QVERIFY2(child.ExitCode == 0, qPrintable(child.Output));
    const QString failure = child.Said;
    qInfo("%s", qPrintable(failure));
    QVERIFY2(failure.contains(QString::fromStdString(path)), qPrintable(failure));
    QVERIFY(!QFileInfo(image).exists() || QFileInfo(image).size() == 0 || Blank(image));
  }

  // Guards against a source folder that is gone being burnt as an empty session.
  void MissingSource() {
    TFixtureTree t;
    const std::string gone = t.Path("gone");
    const QString failure = WriteFailure(IndexOf("unread.iso"), gone);
    QVERIFY2(failure.contains(QString::fromStdString(gone)), qPrintable(failure));
    QVERIFY(Blank(Img("unread.iso")));
  }

  // Guards against one image file being written through two handles at once.
  void SameImageHeldTwice() {
    const int i = IndexOf("busy.iso");
    TFixtureTree t;
    t.MakeFile("x.txt", "x");
    WRITE(i, t.Root());
    auto tree = LibburniaBackend().OpenMediumTree(Img("busy.iso").toStdString());
    const QString failure = WriteFailure(i, t.Root());
    QVERIFY2(failure.contains("in use"), qPrintable(failure));
    QVERIFY(LibburniaBackend().MediumPresent(Img("busy.iso").toStdString()));  // reading may share
    tree.reset();
    WRITE(i, t.Root());
    QCOMPARE(Sessions(Img("busy.iso")), 2);
  }

  // Guards against the window's components losing the backend's behaviour on the
  // way: selection by product id, free sectors, the write with OnUpdate, the erase.
  void Components() {
    TDiscRecorder recorder(&LibburniaBackend());
    recorder.SetProduct(("Image file " + Img("comp.iso")).toStdString());
    QCOMPARE(recorder.VolumePathNames(), Img("comp.iso").toStdString());
    TDiscWrite write;
    write.Recorder = &recorder;
    QCOMPARE(write.FreeSectors(), int32_t(2295104 - 32));
    QVERIFY(write.MediaHeuristicallyBlank());
    int updates = 0;
    TWriteAction last = waValidatingMedia;
    write.OnUpdate = [&](TDiscWrite*, TWriteAction action, bool&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, int32_t) {
      ++updates;
      last = action;
    };
    TDiscImage image;
    image.DiscWrite = &write;
    TFixtureTree t;
    t.MakeFile("component.txt", "through the components");
    image.SourceTree = t.Root();
    image.VolumeName = "COMPONENTS";
    image.WriteImage();
    QVERIFY(updates >= 2);
    QCOMPARE(last, waCompleted);
    ExpectSame(Img("comp.iso"), QString::fromStdString(t.Root()));
    TDiscErase erase;
    erase.Recorder = &recorder;
    erase.EraseMedia();
    QVERIFY(Blank(Img("comp.iso")));
  }
};

int main(int argc, char** argv) {
  if (const int child = RunChildWriteIfAsked(argc, argv); child >= 0) return child;
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  UseImageRecorders(ImageFolder, ImageNames);
  TLibburniaBackendTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "tst_backend.moc"
