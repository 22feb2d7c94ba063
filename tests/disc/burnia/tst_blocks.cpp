// The medium's blocks against an image file: an image recorder holding a two-session
// disc, compared with copies of its file that differ where a test puts a difference.
// Where each difference lies is found in the bytes, not through the code under test.
#include <QtTest>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"
#include "images.h"

namespace {

const char* const ImageNames[] = {"medium.iso@dvd"};
QString ImageFolder;
QString Img(const QString& name) { return ImageFolder + "/" + name; }

// Each mark is 47 bytes repeated 60 times, so 2820 bytes, wider than one 2048-byte block; a test
// locates a file's data by finding its mark in the image.
const QByteArray OldMark = QByteArray("Pellwyn kept this file from the first session. ").repeated(60);
const QByteArray NewMark = QByteArray("Pellwyn wrote this file in the second session. ").repeated(60);

enum TChange { chNone, chOldFile, chNewFile, chBlockZero, chLonger };

// The block where text, which occurs once, lies; -1 when it does not once.
qint64 BlockOf(const QByteArray& bytes, const QByteArray& text) {
  const qsizetype at = bytes.indexOf(text);
  // A second occurrence makes the position ambiguous, so -1 is returned and the caller's first > 0
  // check fails.
  if (at < 0 || bytes.indexOf(text, at + 1) >= 0) return -1;
  // The block of the mark's middle byte is taken, since that is the byte compare() flips: a mark
  // at offset 40960 has its middle at 40960 + 1410 = 42370, which is block 20.
  return (at + text.size() / 2) / 2048;
}

TBlockReport Compare(const QString& medium, const QString& image) {
  const auto session = LibburniaBackend().Open(RecorderIndexOf(medium), duRead);
  // No progress callback is passed, so the comparison runs to its end.
  return session->CompareWithImage(image.toStdString(), nullptr);
}

QString Describe(const std::vector<TBlockExtent>& runs) {
  QStringList out;
  for (const TBlockExtent& r : runs) {
    QStringList files;
    for (const std::string& f : r.Files) files << QString::fromStdString(f);
    // Each run prints as First+Count with its files, for instance "20+1 [/old/kept.txt]", so a
    // failed check shows every run found.
    out << QString("%1+%2 [%3]").arg(r.First).arg(r.Count).arg(files.join(", "));
  }
  return out.join("; ");
}

}  // namespace

class TBlocksTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    TFixtureTree first, second;
    first.MakeFile("old/kept.txt", OldMark.toStdString());
    first.MakeSizedFile("old/noise.bin", 90000, 5);
    second.MakeFile("new/fresh.txt", NewMark.toStdString());
    second.MakeSizedFile("new/more.bin", 50000, 6);
    // Writing twice to the same image appends a second session, so the first session's files are
    // kept under the second.
    WRITE_IMAGE(Img("medium.iso"), first.Root());
    WRITE_IMAGE(Img("medium.iso"), second.Root());
    QCOMPARE(Sessions(Img("medium.iso")), 2);
  }

  // The image is the medium's file, changed as the row says; the report names every
  // differing run, and the files of the image's tree that lie there.
  void compare_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("file");
    QTest::newRow("equal") << int(chNone) << "";
    QTest::newRow("a file of the first session") << int(chOldFile) << "/old/kept.txt";
    QTest::newRow("a file of the second session") << int(chNewFile) << "/new/fresh.txt";
    QTest::newRow("outside every file") << int(chBlockZero) << "";
    QTest::newRow("longer than the medium") << int(chLonger) << "";
  }
  void compare() {
    QFETCH(int, change);
    QFETCH(QString, file);
    const QByteArray medium = FileBytes(Img("medium.iso"));
    // The medium must be whole blocks, so dividing by 2048 counts its blocks exactly.
    QVERIFY(!medium.isEmpty() && medium.size() % 2048 == 0);
    const qint64 mediumBlocks = medium.size() / 2048;
    QByteArray image = medium;
    // A one-byte change differs in exactly one block, so count stays 1 unless the image grows.
    qint64 first = -1, count = 1;
    if (change == chOldFile || change == chNewFile) {
      const QByteArray& mark = change == chOldFile ? OldMark : NewMark;
      first = BlockOf(image, mark);
      QVERIFY(first > 0);
      // This is the same middle byte BlockOf measured, so the differing block equals first.
      image[qsizetype(image.indexOf(mark) + mark.size() / 2)] ^= 0x20;
    } else if (change == chBlockZero) {
      first = 0;
      // Byte 100 lies in block 0, outside every file's data, so the expected run lists no files.
      image[100] = char(image[100] ^ 0x01);
    } else if (change == chLonger) {
      first = mediumBlocks;
      count = 10;
      // The ten appended blocks have nothing on the medium to match, so they form one run starting
      // right after the medium's last block.
      image.append(QByteArray(10 * 2048, '\x55'));
    }
    QFile out(Img("image.iso"));
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(image) == image.size());
    out.close();

    const TBlockReport report = Compare(Img("medium.iso"), Img("image.iso"));
    // The total is counted from the image, so the longer image gives mediumBlocks + 10.
    QCOMPARE(report.TotalBlocks, qint64(image.size() / 2048));
    QVERIFY2(report.Unreadable.empty(), qPrintable(Describe(report.Unreadable)));
    QCOMPARE(report.Whole(), change == chNone);
    // In the longer case, only the medium's blocks can be read, so BlocksRead stops at
    // mediumBlocks.
    QCOMPARE(report.BlocksRead, change == chLonger ? mediumBlocks : report.TotalBlocks);
    if (change == chNone) {
      QVERIFY2(report.Different.empty(), qPrintable(Describe(report.Different)));
      return;
    }
    QVERIFY2(report.Different.size() == 1, qPrintable(Describe(report.Different)));
    const TBlockExtent& run = report.Different.front();
    QCOMPARE(run.First, first);
    QCOMPARE(run.Count, count);
    const std::vector<std::string> expected =
        file.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{file.toStdString()};
    QVERIFY2(run.Files == expected, qPrintable(Describe(report.Different)));
  }

  // Progress goes up to the image's blocks, and a cancel ends the comparison there.
  void progressAndCancel() {
    // QFile::copy does not overwrite an existing file, so an existing copy is accepted too.
    QVERIFY(QFile::copy(Img("medium.iso"), Img("copy.iso")) || QFile::exists(Img("copy.iso")));
    const auto session = LibburniaBackend().Open(RecorderIndexOf(Img("medium.iso")), duRead);
    int64_t last = 0, total = 0;
    const TBlockReport whole = session->CompareWithImage(Img("copy.iso").toStdString(), [&](const TBlockProgress& p) {
      last = p.DoneBlocks;
      total = p.TotalBlocks;
      // Returning false lets the comparison continue; the call at 129 returns true to cancel at
      // the first report.
      return false;
    });
    QVERIFY(whole.Whole());
    QCOMPARE(last, whole.TotalBlocks);
    QCOMPARE(total, whole.TotalBlocks);
    const TBlockReport cut = session->CompareWithImage(Img("copy.iso").toStdString(), [](const TBlockProgress&) { return true; });
    QVERIFY(cut.Cancelled && !cut.Whole());
    // Cancelling at the first report must leave some blocks unread.
    QVERIFY(cut.BlocksRead < cut.TotalBlocks);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  // The recorders must be set up before qExec, since every test opens the medium through
  // RecorderIndexOf.
  UseImageRecorders(ImageFolder, ImageNames);
  TBlocksTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_blocks.moc"
