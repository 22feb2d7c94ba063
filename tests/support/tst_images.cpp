// The support's own check of a written tree: xorriso's verdict that an image holds a
// folder must fail for every way the two can part, not only for the one xorriso calls
// "Differences detected". The images are xorriso's, so that nothing of ours is tested.
#include <QRegularExpression>
#include <QtTest>

#include "fixture.h"
#include "images.h"

namespace {

// The first block of a file's data in an image, as xorriso reports it (-1: not found).
qint64 DataBlock(const QString& image, const QString& path) {
  const QByteArray out = Xorriso(image, {"-find", path, "-exec", "report_lba"}).Out;
  const auto m = QRegularExpression(R"(File data lba:\s*\d+\s*,\s*(\d+))").match(QString::fromUtf8(out));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

}  // namespace

class TImagesTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;
  QString Source() const { return QString::fromStdString(FTree.Path("src")); }

 private slots:
  void initTestCase() {
    FTree.MakeFile("src/a.txt", "alpha\n");
    FTree.MakeFile("src/sub/b.txt", "beta\n");
    FTree.MakeFile("extra.txt", "only on the image\n");
  }

  // Each row: the xorriso commands that write the image from the source, then the
  // comparison's source and folder on the image.
  void verdict_data() {
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("onDisc");
    QTest::addColumn<bool>("flipByte");  // one byte of a.txt's data changed in the image
    QTest::addColumn<bool>("same");
    const QString src = Source(), extra = QString::fromStdString(FTree.Path("extra.txt"));
    const QStringList whole{"-map", src, "/"};
    QTest::newRow("the same tree") << whole << src << "/" << false << true;
    QTest::newRow("one of its folders") << whole << src + "/sub" << "/sub" << false << true;
    QTest::newRow("a file missing on the image") << whole + QStringList{"-rm", "/sub/b.txt", "--"} << src << "/"
                                                 << false << false;
    QTest::newRow("a file missing in the source") << whole + QStringList{"-map", extra, "/sub/extra.txt"} << src
                                                  << "/" << false << false;
    QTest::newRow("a byte differs") << whole << src << "/" << true << false;
    QTest::newRow("a folder missing on the image") << whole << src << "/nothere" << false << false;
    QTest::newRow("a source that does not exist") << whole << src + "/nothere" << "/" << false << false;
    QTest::newRow("no image") << QStringList() << src << "/" << false << false;
  }
  void verdict() {
    QFETCH(QStringList, write);
    QFETCH(QString, source);
    QFETCH(QString, onDisc);
    QFETCH(bool, flipByte);
    QFETCH(bool, same);
    QTemporaryDir dir;
    const QString image = dir.filePath("x.iso");
    if (!write.isEmpty()) {
      const TToolResult r = RunTool("xorriso", QStringList{"-outdev", "stdio:" + image} + write + QStringList{"-commit"});
      QVERIFY2(r.ExitCode == 0, r.Err.constData());
    }
    if (flipByte) {
      const qint64 block = DataBlock(image, "/a.txt");
      QVERIFY(block > 0);
      QFile f(image);
      QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(block * 2048));
      const char first = f.read(1).at(0);
      QVERIFY(f.seek(block * 2048) && f.write(QByteArray(1, char(first ^ 0x20))) == 1);
    }
    const QByteArray difference = TreeDifference(image, source, onDisc);
    QVERIFY2(difference.isEmpty() == same, difference.isEmpty() ? "no difference" : difference.constData());
    if (onDisc == "/") QCOMPARE(SameTree(image.toStdString(), source.toStdString()), same);
    // The check the tests call fails with it.
    if (!same) QEXPECT_FAIL("", "ExpectSame fails where the trees differ", Continue);
    ExpectSame(image, source, onDisc);
  }
};

QTEST_GUILESS_MAIN(TImagesTest)
#include "tst_images.moc"
