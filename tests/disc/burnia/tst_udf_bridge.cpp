// The UDF volume beside ISO 9660 in every session, read back by readers that are not
// ours (libudfread, 7-Zip, pycdlib, udfinfo) from image files written by the real
// libraries.
#include <QCryptographicHash>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "disc/backend.h"
#include "fixture.h"
#include "images.h"
#include "udf_readers.h"

namespace {

const char* const ImageNames[] = {"udf.iso@dvd", "foreign.iso@dvd", "cancel.iso@dvd", "names.iso@dvd",
                                  "big.iso@bd"};
QString ImageFolder;
bool BigNamed = false;  // bigFiles is named on the command line (the burnia_udf_big entry)
QString Img(const QString& name) { return ImageFolder + "/" + name; }

// The newest ISO 9660 tree's paths (Rock Ridge names), as xorriso lists them.
QStringList IsoPaths(const QString& image) {
  QStringList paths;
  for (const QByteArray& line : Xorriso(image, {"-find", "/"}).Out.split('\n'))
    if (line.startsWith('\'') && line != "'/'") paths << QString::fromUtf8(line.mid(1, line.size() - 2));
  paths.sort();
  return paths;
}

// Every reader finds `expected` in the image, with the volume name and counts udfinfo
// reports.
void ExpectUdf(const QString& image, const TUdfView& expected, const QString& volume) {
  const QString u = ViewDifference(expected, Udfread(image));
  QVERIFY2(u.isEmpty(), qPrintable("libudfread: " + u));
  const QString z = ViewDifference(expected, SevenZip(image));
  QVERIFY2(z.isEmpty(), qPrintable("7-Zip: " + z));
  const QString p = ViewDifference(expected, Pycdlib(image));
  QVERIFY2(p.isEmpty(), qPrintable("pycdlib: " + p));
  const auto info = UdfInfo(image);
  QVERIFY2(info["exit"] == "0" && !info["output"].contains("rror"), qPrintable(info["output"]));
  QVERIFY2(info["label"] == volume, qPrintable(info["output"]));
  QCOMPARE(info["udfrev"], QString("1.02"));
  int files = 0, folders = 1;  // the root
  for (const QString& v : expected.Entries) (v == "D" ? folders : files)++;
  QCOMPARE(info["numfiles"].toInt(), files);
  QCOMPARE(info["numdirs"].toInt(), folders);
}

// Later sessions' sources merged over earlier ones, as the disc's newest tree has them.
void Merge(TUdfView& into, const TUdfView& session) {
  for (auto it = session.Entries.begin(); it != session.Entries.end(); ++it) into.Entries[it.key()] = it.value();
}

struct TNameCase {
  const char* Case;
  QString Source;
  QString Shown;  // what a UDF reader lists
};

const std::vector<TNameCase>& NameCases() {
  static const QString a250 = QString(250, 'a'), b200 = QString(200, 'b'), sun = QString(QChar(0x65E5)),
                       disc = QString::fromUtf8("\xF0\x9F\x93\x80");
  static const std::vector<TNameCase> cases = {
      {"fits: 85 CJK characters", sun.repeated(85), sun.repeated(85)},
      {"fits: characters outside the BMP", disc.repeated(50) + ".txt", disc.repeated(50) + ".txt"},
      {"fits: 63 of them, 252 bytes", disc.repeated(63), disc.repeated(63)},
      // Numbered in the folder's order, which is the names' byte order.
      {"255 bytes, cut and numbered", a250 + "1.txt", a250.left(249) + "0.txt"},
      {"its twin after the cut", a250 + "2.txt", a250.left(249) + "1.txt"},
      {"a third one", a250 + "a.txt", a250.left(249) + "2.txt"},
      {"cut before the character that needs 16 bits", QString(200, 'a') + sun + ".txt", QString(200, 'a') + ".txt"},
      {"cut the same way, then numbered", b200 + sun + "1.txt", b200 + "0.txt"},
      {"and its twin", b200 + sun + "2.txt", b200 + "1.txt"},
  };
  return cases;
}

}  // namespace

class TUdfBridgeTest : public QObject {
  Q_OBJECT

 private slots:
  // One, two and three sessions: after each, every reader finds the merged tree, the
  // ISO 9660 side lists the same, and libisoburn's session chain is whole.
  void sessions() {
    TFixtureTree s1, s2, s3;
    s1.MakeFile("readme.txt", "Pellwyn\n");
    s1.MakeFile("empty.txt", "");
    s1.MakeDir("sub/empty folder");
    s1.MakeSizedFile("sub/deeper/leaf.bin", 70000, 3);
    s1.MakeSizedFile("sub/random.bin", 300000, 7);
    s1.MakeFile("Grüße aus Köln — ½ €.txt", "umlauts");
    s1.MakeFile("日本語のファイル.txt", "kanji");
    s1.MakeFile("emoji \xF0\x9F\x93\x80.txt", "outside the BMP");
    s1.MakeFile(std::string(200, 'n'), "a long name");
    s1.MakeFile(".hidden", "dot");
    s1.MakeFile("l1/l2/l3/l4/l5/l6/l7/l8/l9/deep.txt", "deep");
    s2.MakeFile("readme.txt", "Pellwyn, the second time\n");
    s2.MakeFile("sub/added.txt", "added");
    s2.MakeSizedFile("second/block.bin", 2048, 4);
    s3.MakeSizedFile("sub/deeper/leaf.bin", 5000, 9);
    s3.MakeFile("third.txt", "");
    const QString image = Img("udf.iso");
    TUdfView expected;
    struct TSession {
      TFixtureTree* Tree;
      QString Volume;
      std::string Folder;  // one of its folders, compared on the ISO 9660 side
    };
    const TSession sessions[] = {{&s1, "FIRST", "sub"}, {&s2, "Zweite Sitzung", "second"}, {&s3, "THIRD", "sub/deeper"}};
    int n = 0;
    for (const auto& [tree, volume, folder] : sessions) {
      WRITE_IMAGE(image, tree->Root(), volume.toStdString());
      ++n;
      Merge(expected, SourceView(QString::fromStdString(tree->Root())));
      const QString toc = Xorriso(image, {"-toc"}).Out;
      QCOMPARE(Sessions(image), n);
      QVERIFY2(!toc.contains("broken") && !toc.contains("WARN"), qPrintable(toc));
      QCOMPARE(IsoPaths(image), expected.Entries.keys());
      ExpectSame(image, QString::fromStdString(tree->Path(folder)), QString::fromStdString("/" + folder));
      ExpectUdf(image, expected, volume);
    }
  }

  // Names UDF cannot hold whole are cut at whole characters, keeping the extension, and
  // numbered where they collide, as libisofs does for Joliet; names outside the BMP are
  // kept as surrogate pairs. The file's contents tell which source file it is.
  void names_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    for (const TNameCase& c : NameCases()) QTest::newRow(c.Case) << c.Source << c.Shown;
  }
  void names() {
    QFETCH(QString, source);
    QFETCH(QString, shown);
    static TFixtureTree tree;
    static QMap<QString, TUdfView> views;  // one image, read once by each reader for every row
    if (views.isEmpty()) {
      for (const TNameCase& c : NameCases()) tree.MakeFile(c.Source.toStdString(), c.Source.toStdString());
      if (!WriteImageOrFail(Img("names.iso"), tree.Root(), "NAMES")) return;
      views["libudfread"] = Udfread(Img("names.iso"));
      views["7-Zip"] = SevenZip(Img("names.iso"));
      views["pycdlib"] = Pycdlib(Img("names.iso"));
    }
    const QByteArray content = source.toUtf8();
    const QString expected = QString::number(content.size()) + " " +
                             QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    for (auto it = views.begin(); it != views.end(); ++it) {
      QVERIFY2(it->Error.isEmpty(), qPrintable(it.key() + ": " + it->Error));
      QVERIFY2(it->Entries.value("/" + shown) == expected,
               qPrintable(it.key() + " does not show " + shown + " as the file: " + it->Entries.keys().join('|')));
    }
  }

  // Files across every boundary a size crosses: UDF's 1 GiB extents, ISO 9660's 4 GiB
  // sections. Sparse in the source, with marks where the pieces meet. Gigabytes of
  // reading: a ctest entry of its own runs it, by its name.
  void bigFiles() {
    if (!BigNamed) QSKIP("the burnia_udf_big entry runs this alone: burnia_udf_bridge bigFiles");
    const int64_t GiB = int64_t(1) << 30;
    const int64_t sizes[] = {0, GiB - 1, GiB + 1, 4 * GiB - 2048, 4 * GiB, 4 * GiB + 1};
    TFixtureTree tree;
    for (const int64_t size : sizes) {
      const std::string name = "big/" + std::to_string(size) + ".bin";
      tree.MakeSparseFile(name, size);
      QFile f(QString::fromStdString(tree.Path(name)));
      QVERIFY(f.open(QIODevice::ReadWrite));
      for (const int64_t at : {int64_t(0), GiB - 2048, GiB, 4 * GiB - 2048, size - 8})
        if (at >= 0 && at + 8 <= size) {
          f.seek(at);
          f.write(QByteArray::number(qint64(at)).rightJustified(8, '#').right(8));
        }
    }
    tree.MakeFile("small.txt", "beside the big ones");
    const QString image = Img("big.iso");
    WRITE_IMAGE(image, tree.Root(), "BIG");
    const TUdfView expected = SourceView(QString::fromStdString(tree.Root()));
    ExpectUdf(image, expected, "BIG");
    ExpectSame(image, QString::fromStdString(tree.Root()));
    QFile::remove(image);
  }

  // A medium whose first session another program wrote: what that program wrote stays
  // as it was (tst_append reads the merged tree through every reader).
  void foreignFirstSession() {
    TFixtureTree theirs, ours;
    theirs.MakeFile("from-xorriso.txt", "xorriso wrote this");
    ours.MakeFile("ours/pellwyn.txt", "Pellwyn wrote this");
    const QString image = Img("foreign.iso");
    FOREIGN_SESSION(image, theirs.Root());
    // The blocks of xorriso's session, from its start to its end.
    const QRegularExpression first("ISO session  :\\s+1 ,\\s+(\\d+) ,\\s+(\\d+)s");
    const auto m = first.match(Xorriso(image, {"-toc"}).Out);
    QVERIFY(m.hasMatch());
    const qint64 start = m.captured(1).toLongLong() * 2048, length = m.captured(2).toLongLong() * 2048;
    const QByteArray before = FileBytes(image).mid(start, length);
    WRITE_IMAGE(image, ours.Root(), "OURS");
    QCOMPARE(Sessions(image), 2);
    ExpectSame(image, QString::fromStdString(theirs.Path("from-xorriso.txt")), "/from-xorriso.txt");
    ExpectSame(image, QString::fromStdString(ours.Path("ours")), "/ours");
    QVERIFY(FileBytes(image).mid(start, length) == before);
  }

  // A cancelled second session leaves the first session's UDF volume as it was.
  void cancelKeepsTheVolume() {
    TFixtureTree s1, s2;
    s1.MakeFile("one.txt", "first");
    // Large enough that the write cannot be over by the first look at the drive.
    s2.MakeSparseFile("two.bin", int64_t(1) << 30);
    const QString image = Img("cancel.iso");
    WRITE_IMAGE(image, s1.Root(), "ONE");
    const TUdfView first = SourceView(QString::fromStdString(s1.Root()));
    int reports = 0;
    const QString failure = WriteFailure(RecorderIndexOf(image), s2.Root(), [&](const TWriteProgress& p) {
      return p.CurrentAction != waValidatingMedia && ++reports > 0;
    });
    const bool failed = failure == "Write cancelled";
    QVERIFY2(failed, qPrintable(failure));
    QCOMPARE(Sessions(image), 1);
    ExpectUdf(image, first, "ONE");
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) BigNamed = BigNamed || QByteArray(argv[i]).startsWith("bigFiles");
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  UseImageRecorders(ImageFolder, ImageNames);
  TUdfBridgeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_udf_bridge.moc"
