// The MD5 sums every session records, checked by xorriso from the image alone, as a
// user would check a disc years after the burn.
#include <QtTest>

#include "platform/disc_backend.h"
#include "fixture.h"
#include "images.h"

namespace {

const char* const ImageNames[] = {"sums.iso@dvd", "flip-new.iso@dvd", "flip-kept.iso@dvd", "foreign.iso@dvd"};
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

}  // namespace

class TChecksumsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each session records sums for its own files and keeps those of the files it takes
  // over from the session before, without reading them again.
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
      QVERIFY2(c.FilesMatch && c.EveryFileHasOne && c.SessionMatches, c.Said.constData());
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

  // Files of a first session that another program wrote without sums stay without;
  // ours have them.
  void foreignFirstSession() {
    TFixtureTree theirs, ours;
    theirs.MakeFile("theirs.txt", "xorriso wrote this");
    ours.MakeFile("ours/pellwyn.txt", "Pellwyn wrote this");
    const QString image = Img("foreign.iso");
    QCOMPARE(XorrisoSession(image, QString::fromStdString(theirs.Root())), 0);
    WRITE_IMAGE(image, ours.Root());
    const TCheck c = CheckSums(image, "/ours");
    QVERIFY2(c.FilesMatch && c.EveryFileHasOne && c.SessionMatches, c.Said.constData());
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
