// The MD5 sums every session records, checked by xorriso from the image alone, as a
// user would check a disc years after the burn.
#include <QtTest>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"

namespace {

const char* const ImageNames[] = {"sums.iso@dvd", "flip-new.iso@dvd", "flip-kept.iso@dvd", "foreign.iso@dvd",
                                   "sweep-1.iso@dvd", "sweep-2.iso@dvd"};
QString ImageFolder;
QString Img(const QString& name) { return ImageFolder + "/" + name; }

struct TCheck {
  bool FilesMatch = false;    // every file that has a sum matches it
  bool EveryFileHasOne = false;
  bool SessionMatches = false;
  QByteArray Said;
};

// xorriso's check of the files below onDisc and of the newest session.
TCheck CheckSums(const QString& image, const QString& onDisc = "/") {
  // The sums are loaded with the image only when asked for before it.
  const TToolResult r = RunTool("xorriso", {"-md5", "on", "-abort_on", "NEVER", "-indev", "stdio:" + image,
                                            "-check_md5_r", "FAILURE", onDisc, "--", "-check_md5", "FAILURE", "--"});
  TCheck c;
  c.Said = r.Out + r.Err;
  c.FilesMatch = c.Said.contains("File contents and their MD5 checksums match.");
  c.EveryFileHasOne = !c.Said.contains("no MD5");
  c.SessionMatches = c.Said.contains("Ok, session data match recorded md5.");
  return c;
}

// Whether libisofs's writer summed the session: it records its sum in tag blocks of
// its own (the superblock's, the tree's, the session's), which name themselves.
bool HasLibisofsSessionTags(const QString& image) {
  QFile f(image);
  return f.open(QIODevice::ReadOnly) && f.readAll().contains("_checksum_tag_v1");
}

// Changes one byte of the image where text, which must occur once, lies.
bool FlipByteOf(const QString& image, const QByteArray& text) {
  QFile f(image);
  if (!f.open(QIODevice::ReadWrite)) return false;
  const QByteArray all = f.readAll();
  const qsizetype at = all.indexOf(text);
  if (at < 0 || all.indexOf(text, at + 1) >= 0) return false;
  char byte = all[at + text.size() / 2];
  byte ^= 0x20;
  return f.seek(at + text.size() / 2) && f.write(&byte, 1) == 1;
}

// The newest session's first block and length, from xorriso's table of contents.
bool NewestSession(const QString& image, uint32_t* start, uint32_t* blocks) {
  const TToolResult r = RunTool("xorriso", {"-indev", "stdio:" + image, "-toc"});
  static const QRegularExpression line(R"(ISO session\s*:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)s)");
  bool found = false;
  for (auto it = line.globalMatch(QString::fromUtf8(r.Out + r.Err)); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    *start = m.captured(1).toUInt();
    *blocks = m.captured(2).toUInt();
    found = true;
  }
  return found;
}

// Pellwyn's own check of the image, as `pellwyn-cli check` runs it: "equal", "different",
// or what it raised.
QString OwnCheck(const QString& image) {
  try {
    const auto session = LibburniaBackend().Open(RecorderIndexOf(image), duRead);
    const TChecksumReport report = session->CheckChecksums(nullptr);
    return report.Outcome == coEqual ? "equal" : report.Outcome == coDifferent ? "different" : "no checksums";
  } catch (const TDiscException& e) {
    return QString("raised: ") + e.what();
  }
}

// Changes one bit of the image at offset; the same call changes it back.
bool FlipBit(const QString& image, qint64 offset) {
  QFile f(image);
  char byte = 0;
  if (!f.open(QIODevice::ReadWrite) || !f.seek(offset) || f.read(&byte, 1) != 1) return false;
  byte ^= 0x10;
  return f.seek(offset) && f.write(&byte, 1) == 1;
}

}  // namespace

class TChecksumsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each session records sums for its own files and keeps those of the files it takes
  // over from the session before, without reading them again. The session's sum is
  // ours alone, made as the session streams: libisofs's writer, which hashes every
  // file, does not hash the session a second time, and records no tag of its own.
  void sessionsCarrySums() {
    TFixtureTree s1, s2;
    s1.MakeFile("readme.txt", "first\n");
    s1.MakeFile("empty.txt", "");
    s1.MakeSizedFile("sub/random.bin", 300000, 7);
    s1.MakeSizedFile("sub/deeper/leaf.bin", 70000, 3);
    s2.MakeFile("readme.txt", "second\n");
    s2.MakeSizedFile("added/block.bin", 2048, 4);
    const QString image = Img("sums.iso");
    for (const TFixtureTree* tree : {&s1, &s2}) {
      WRITE_IMAGE(image, tree->Root());
      const TCheck c = CheckSums(image);
      QVERIFY2(c.FilesMatch && c.EveryFileHasOne, c.Said.constData());
      QVERIFY(!HasLibisofsSessionTags(image));
      QCOMPARE(OwnCheck(image), QString("equal"));
    }
    QCOMPARE(Sessions(image), 2);
  }

  // The sums are of the data written: a changed byte in a file's data, in the newest
  // session or in a file the newest session took over, is found.
  void flippedByteIsFound_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("inFirstSession");
    QTest::newRow("a file of the newest session") << "flip-new.iso" << false;
    QTest::newRow("a file kept from the first session") << "flip-kept.iso" << true;
  }
  void flippedByteIsFound() {
    QFETCH(QString, image);
    QFETCH(bool, inFirstSession);
    const QByteArray marked = QByteArray("Pellwyn marks this file. ").repeated(100);
    TFixtureTree s1, s2;
    s1.MakeFile("first.txt", "plain\n");
    s2.MakeFile("second.txt", "plain too\n");
    (inFirstSession ? s1 : s2).MakeFile("sub/marked.txt", marked.toStdString());
    image = Img(image);
    WRITE_IMAGE(image, s1.Root());
    WRITE_IMAGE(image, s2.Root());
    QVERIFY(CheckSums(image).FilesMatch);
    QVERIFY(FlipByteOf(image, marked));
    const TCheck c = CheckSums(image);
    QVERIFY2(!c.FilesMatch && c.Said.contains("MD5 MISMATCH") && c.Said.contains("/sub/marked.txt"),
             c.Said.constData());
  }

  // Damage anywhere in the newest session is found: one bit flipped in each of its blocks
  // in turn. Readers use every block of it: the ISO 9660 descriptors and the UDF
  // recognition sequence at its start, the UDF descriptor sequences, integrity and
  // Anchor in its head, libisofs's metadata and the files' data, the UDF file set,
  // entries and folders in its tail and the Anchor in its last block (the block after
  // libisofs's image holds our sum, which counts itself). On an image file readers also
  // reach the session through blocks outside it: block 0's descriptors (16 to 21: the
  // ISO 9660 primary and Joliet descriptors, their terminator, the UDF recognition
  // sequence), the first session's Anchor at 256 and the file set copy at its
  // partition's start (289 and 290); those are flipped inside the descriptor a reader
  // reads.
  void damageAnywhereIsFound_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("sessions");
    QTest::newRow("single session") << "sweep-1.iso" << 1;
    QTest::newRow("newest of two sessions") << "sweep-2.iso" << 2;
  }
  void damageAnywhereIsFound() {
    QFETCH(QString, image);
    QFETCH(int, sessions);
    image = Img(image);
    TFixtureTree s1, s2;
    s1.MakeFile("readme.txt", "first\n");
    s1.MakeSizedFile("sub/data.bin", 9000, 5);
    s2.MakeFile("readme.txt", "second\n");
    s2.MakeFile("sub/deeper/note.txt", "note\n");
    s2.MakeSizedFile("sub/more.bin", 5000, 6);
    WRITE_IMAGE(image, s1.Root());
    if (sessions == 2) WRITE_IMAGE(image, s2.Root());
    uint32_t start = 0, blocks = 0;
    QVERIFY(NewestSession(image, &start, &blocks));
    QVERIFY2(blocks > 272, "a session with a UDF head");
    QCOMPARE(OwnCheck(image), QString("equal"));
    const TCheck untouched = CheckSums(image);
    QVERIFY2(untouched.FilesMatch, untouched.Said.constData());

    std::vector<std::pair<uint32_t, int>> sweep;  // block, the bytes of it a reader reads
    for (uint32_t block = start; block < start + blocks; ++block) sweep.emplace_back(block, 2048);
    for (uint32_t block : {16u, 17u, 18u, 19u, 20u, 21u, 256u, 289u, 290u})
      if (block < start) sweep.emplace_back(block, 512);
    QStringList missed;
    for (const auto& [block, bytes] : sweep) {
      // A different byte of each block, so that the sweep meets descriptor fields,
      // names and padding alike.
      const qint64 offset = qint64(block) * 2048 + (block * 97) % uint32_t(bytes);
      QVERIFY(FlipBit(image, offset));
      const QString verdict = OwnCheck(image);
      QVERIFY(FlipBit(image, offset));
      if (verdict == "equal") missed << QString::number(block);
    }
    QVERIFY2(missed.isEmpty(), qPrintable(QString("session %1+%2: damage not found in blocks %3")
                                              .arg(start).arg(blocks).arg(missed.join(' '))));
    QCOMPARE(OwnCheck(image), QString("equal"));
  }

  // Files of a first session that another program wrote without sums stay without;
  // ours have them.
  void foreignFirstSession() {
    TFixtureTree theirs, ours;
    theirs.MakeFile("theirs.txt", "xorriso wrote this");
    ours.MakeFile("ours/pellwyn.txt", "Pellwyn wrote this");
    const QString image = Img("foreign.iso");
    FOREIGN_SESSION(image, theirs.Root());
    WRITE_IMAGE(image, ours.Root());
    const TCheck c = CheckSums(image, "/ours");
    QVERIFY2(c.FilesMatch && c.EveryFileHasOne, c.Said.constData());
    QVERIFY(!CheckSums(image, "/theirs.txt").EveryFileHasOne);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  UseImageRecorders(ImageFolder, ImageNames);
  TChecksumsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_checksums.moc"
