// Real UDF readers over images this test builds: file data at blocks it chooses, the
// UDF head and tail around them, and a bare ISO 9660 descriptor set in front (pycdlib
// opens nothing without one). Each reader must list the tree and return the bytes.
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "udf/volume.h"
#include "udf_readers.h"

using namespace udf;

namespace {

constexpr uint64_t MaxPiece = 0x3FFFF800;  // the most one allocation descriptor holds

// A file's content: zeros but for the given pieces at the given offsets.
struct TContent {
  std::string Path;  // UTF-8, as readers give it back
  uint64_t Size = 0;
  std::vector<std::pair<uint64_t, QByteArray>> Pieces;
  bool AllReaders = true;  // false: 7-Zip does not follow allocation extents
};

// MD5 of a file's bytes, as the readers give it; streamed, for files of gigabytes.
QString Md5Of(const TContent& c) {
  QCryptographicHash md5(QCryptographicHash::Md5);
  const QByteArray zeros(1 << 20, 0);
  const auto addZeros = [&](uint64_t n) {
    for (uint64_t part = 0; n > 0; n -= part) {
      part = std::min<uint64_t>(n, uint64_t(zeros.size()));
      md5.addData(QByteArrayView(zeros.constData(), qsizetype(part)));
    }
  };
  uint64_t at = 0;
  for (const auto& [offset, bytes] : c.Pieces) {
    addZeros(offset - at);
    md5.addData(bytes);
    at = offset + uint64_t(bytes.size());
  }
  addZeros(c.Size - at);
  return QString::fromLatin1(md5.result().toHex());
}

QByteArray Pattern(int seed, int size) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i) b[i] = char('A' + (seed * 7 + i) % 53);
  return b;
}

// An image under construction: a sparse file, a tree and each file's content.
class TImage {
 public:
  TImage(const QString& path, uint32_t firstData) : Path(path), Next(firstData) {
    Root.Folder = true;
    Root.Modified = Root.Accessed = Root.Changed = 1700000000;
  }

  TNode& Folder(TNode& parent, const std::string& name) {
    TNode f;
    f.Name = name;
    f.Folder = true;
    f.Modified = f.Accessed = f.Changed = 1700000000;
    parent.Children.push_back(f);
    return parent.Children.back();
  }

  // A file whose extents are `sizes` bytes each, `gap` blocks apart.
  void File(TNode& parent, const std::string& name, const std::string& path, std::vector<uint64_t> sizes,
            std::vector<std::pair<uint64_t, QByteArray>> pieces, uint32_t gap = 0, bool allReaders = true) {
    TNode f;
    f.Name = name;
    f.Modified = f.Accessed = f.Changed = 1700000000;
    for (uint64_t bytes : sizes) {
      f.Extents.push_back({Next, bytes});
      f.Size += bytes;
      Next += uint32_t((bytes + 2047) / 2048) + gap;
    }
    uint64_t offset = 0;
    for (const TExtent& e : f.Extents) {
      // Each piece goes where its extent puts it.
      for (const auto& [at, bytes] : pieces)
        if (at >= offset && at < offset + e.Bytes) Writes.emplace_back(uint64_t(e.Block) * 2048 + (at - offset), bytes);
      offset += e.Bytes;
    }
    Contents.push_back({path, f.Size, pieces, allReaders});
    parent.Children.push_back(f);
  }

  // Lays the volume out and writes it: ISO 9660 descriptors at 16 and 17, UDF
  // recognition from 18, the partition from 257, data from 272, the tail at the end.
  bool Write(uint32_t extraTailBlocks = 0) {
    Place.SessionStart = 0;
    Place.RecognitionBlock = 18;
    Place.HeadEnd = 272;
    Place.PartitionStart = 257;
    Place.TailStart = Next;
    Place.End = Next + TailBlocksNeeded(Root) + extraTailBlocks;
    Place.VolumeName = "PELLWYN READERS";
    Place.Recorded = 1700000000;
    const int fd = ::open(Path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(Place.End) * 2048) != 0) return false;
    bool ok = true;
    const auto put = [&](uint64_t at, const void* data, size_t n) {
      ok = ok && ::pwrite(fd, data, n, off_t(at)) == ssize_t(n);
    };
    for (const auto& blocks : {IsoBlocks(), HeadBlocks(Root, Place), TailBlocks(Root, Place)})
      for (const auto& [n, b] : blocks) put(uint64_t(n) * 2048, b.data(), b.size());
    for (const auto& [at, bytes] : Writes) put(at, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
    return ok;
  }

  QString Path;
  TNode Root;
  TPlace Place;
  std::vector<TContent> Contents;

 private:
  // The least ISO 9660 volume: a primary descriptor, a terminator, path tables and an
  // empty root in free head blocks 21 to 23.
  TBlocks IsoBlocks() const {
    TBlocks out;
    TBlock& pvd = out[16];
    pvd.fill(0);
    const auto both32 = [&](TBlock& b, size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
        b[at + 7 - size_t(i)] = uint8_t(v >> (8 * i));
      }
    };
    const auto both16 = [&](TBlock& b, size_t at, uint16_t v) {
      b[at] = b[at + 3] = uint8_t(v);
      b[at + 1] = b[at + 2] = uint8_t(v >> 8);
    };
    const auto text = [&](TBlock& b, size_t at, size_t size, const char* s) {
      std::fill_n(b.begin() + long(at), size, ' ');
      std::copy_n(s, std::strlen(s), b.begin() + long(at));
    };
    const auto record = [&](TBlock& b, size_t at, uint8_t name) {
      b[at] = 34;
      both32(b, at + 2, 23);
      both32(b, at + 10, 2048);
      b[at + 18] = 123;  // 2023
      b[at + 19] = 11;
      b[at + 20] = 14;
      b[at + 25] = 2;  // folder
      both16(b, at + 28, 1);
      b[at + 32] = 1;
      b[at + 33] = name;
    };
    pvd[0] = 1;
    std::memcpy(pvd.data() + 1, "CD001\1", 6);
    text(pvd, 8, 32, "LINUX");
    text(pvd, 40, 32, "PELLWYN_READERS");
    both32(pvd, 80, Place.End);
    both16(pvd, 120, 1);
    both16(pvd, 124, 1);
    both16(pvd, 128, 2048);
    both32(pvd, 132, 10);
    for (int i = 0; i < 4; ++i) pvd[140 + size_t(i)] = uint8_t(21 >> (8 * i));
    pvd[151] = 22;
    record(pvd, 156, 0);
    for (size_t at : {190, 318, 446, 574}) text(pvd, at, 128, "");
    for (size_t at : {702, 739, 776}) text(pvd, at, 37, "");
    for (size_t at : {813, 830}) std::memcpy(pvd.data() + at, "2023111400000000", 16);
    for (size_t at : {847, 864}) std::memcpy(pvd.data() + at, "0000000000000000", 16);
    pvd[881] = 1;
    TBlock& terminator = out[17];
    terminator.fill(0);
    terminator[0] = 255;
    std::memcpy(terminator.data() + 1, "CD001\1", 6);
    for (uint32_t n : {21u, 22u}) {
      TBlock& table = out[n];
      table.fill(0);
      table[0] = 1;
      if (n == 21) {
        table[2] = 23;
        table[6] = 1;
      } else {
        table[5] = 23;
        table[7] = 1;
      }
    }
    TBlock& root = out[23];
    root.fill(0);
    record(root, 0, 0);
    record(root, 34, 1);
    return out;
  }

  uint32_t Next;
  std::vector<std::pair<uint64_t, QByteArray>> Writes;
};

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A view with sizes but no contents, for what a listing must show.
TUdfView SizesOnly(TUdfView v) {
  for (QString& value : v.Entries)
    if (value != "D") value = value.section(' ', 0, 0) + " -";
  return v;
}

}  // namespace

class TUdfReadersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(Dir.isValid());
    for (const char* program : {"7z", "udfinfo", "udfclient"})
      QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
               qPrintable(QString("%1 is missing: scripts/install-deps.sh installs it").arg(program)));
    QVERIFY2(QFile::exists("/usr/bin/python3"), "/usr/bin/python3 with pycdlib is needed");

    Image = std::make_unique<TImage>(Dir.filePath("readers.img"), 272);
    TImage& im = *Image;
    TNode& root = im.Root;
    const QByteArray a300(300, 'a');
    const std::string a249(249, 'a');
    const QByteArray cjk = QString(200, QChar(0x65E5)).toUtf8();
    const std::string fffd = "\xEF\xBF\xBD";
    im.File(root, "empty.txt", "/empty.txt", {}, {});
    im.File(root, "one.txt", "/one.txt", {1}, {{0, "x"}});
    im.File(root, "block.bin", "/block.bin", {2048}, {{0, Pattern(1, 2048)}});
    // Two extents three blocks apart: the second starts where the first ends in the file.
    im.File(root, "split.bin", "/split.bin", {4096, 1000}, {{0, Pattern(2, 4096)}, {4096, Pattern(3, 1000)}}, 3);
    // Over 1 GiB in one extent: two allocation descriptors; marks at both ends and where
    // the second begins.
    im.File(root, "big.bin", "/big.bin", {MaxPiece + 12345},
            {{0, "HEAD"}, {MaxPiece, "MID!"}, {MaxPiece + 12341, "TAIL"}});
    // 300 one-block extents apart: more descriptors than a File Entry holds, so an
    // Allocation Extent Descriptor follows. libisofs never fragments a file like this,
    // so the size-only tail bound does not count its block: one extra tail block.
    // 7-Zip lists it but does not follow allocation extents, so it cannot read it.
    {
      std::vector<uint64_t> sizes(300, 2048);
      sizes.back() = 100;
      std::vector<std::pair<uint64_t, QByteArray>> pieces;
      for (int i = 0; i < 300; ++i) pieces.emplace_back(uint64_t(i) * 2048, Pattern(i, i == 299 ? 100 : 2048));
      im.File(root, "fragments.bin", "/fragments.bin", sizes, pieces, 1, false);
    }
    TNode& names = im.Folder(root, "names");
    const auto named = [&](const QByteArray& given, const std::string& expected, int seed) {
      const QByteArray content = Pattern(seed, 10 + seed);
      im.File(names, given.toStdString(), "/names/" + expected, {uint64_t(content.size())}, {{0, content}});
    };
    named("café.txt", "café.txt", 10);
    named("日本語.txt", "日本語.txt", 11);
    named("😀 smile.txt", "😀 smile.txt", 12);
    named(a300 + ".txt", std::string(250, 'a') + ".txt", 13);
    named(cjk + ".txt", QString(123, QChar(0x65E5)).toStdString() + ".txt", 14);
    named(a300 + "1.dat", a249 + "0.dat", 15);
    named(a300 + "2.dat", a249 + "1.dat", 16);
    named("bad\xff.txt", "bad" + fffd + "0.txt", 17);
    named("bad\xfe.txt", "bad" + fffd + "1.txt", 18);
    TNode& deep = im.Folder(im.Folder(im.Folder(root, "deep"), "a"), "b");
    im.File(deep, "file.txt", "/deep/a/b/file.txt", {5}, {{0, "deep!"}});
    im.Folder(root, "empty folder");
    QVERIFY(im.Write(1));

    for (const char* folder : {"/names", "/deep", "/deep/a", "/deep/a/b", "/empty folder"})
      Expected.Entries[folder] = "D";
    for (const TContent& c : im.Contents)
      Expected.Entries[FromUtf8(c.Path)] = QString("%1 %2").arg(c.Size).arg(Md5Of(c));
  }

  // Guards against a tree a reader cannot walk or sees differently: names, folders, sizes.
  void listing_data() {
    QTest::addColumn<QString>("reader");
    QTest::newRow("7-Zip") << "7z";
    QTest::newRow("libudfread") << "libudfread";
    QTest::newRow("pycdlib") << "pycdlib";
  }
  void listing() {
    QFETCH(QString, reader);
    const QString image = Image->Path;
    const TUdfView seen =
        reader == "7z" ? SevenZip(image, false) : reader == "libudfread" ? Udfread(image) : Pycdlib(image);
    // Contents are contents()'s: pycdlib reads no more than a file's first extent.
    const QString difference = ViewDifference(Expected, SizesOnly(seen));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (reader == "libudfread") QCOMPARE(seen.Volume, QString("PELLWYN READERS"));
  }

  // Guards against pieces in the wrong order or place, lengths cut wrong at a
  // descriptor's end, and allocation extents not followed: every byte as written.
  void contents_data() {
    QTest::addColumn<QString>("reader");
    QTest::newRow("7-Zip") << "7z";
    QTest::newRow("libudfread") << "libudfread";
  }
  void contents() {
    QFETCH(QString, reader);
    QSet<QString> unread;
    TUdfView expected = Expected;
    for (const TContent& c : Image->Contents)
      if (reader == "7z" && !c.AllReaders) {
        unread.insert(FromUtf8(c.Path));
        expected.Entries[FromUtf8(c.Path)] = QString("%1 -").arg(c.Size);
      }
    const TUdfView seen = reader == "7z" ? SevenZip(Image->Path, true, unread) : Udfread(Image->Path);
    QVERIFY2(seen.Error.isEmpty() && seen.Entries == expected.Entries, qPrintable(ViewDifference(expected, seen)));
  }

  // Guards against descriptors a checking tool rejects: label, counts, nothing broken.
  void udfinfo() {
    const QMap<QString, QString> info = UdfInfo(Image->Path);
    const QString out = info["output"];
    QVERIFY2(info["exit"] == "0", qPrintable(out));
    QVERIFY2(info["label"] == "PELLWYN READERS", qPrintable(out));
    QVERIFY2(info["numfiles"] == QString::number(Image->Contents.size()), qPrintable(out));
    QVERIFY2(info["numdirs"] == "6", qPrintable(out));
    QVERIFY2(info["integrity"] == "closed", qPrintable(out));
    // The partition reaches over the whole session by design; anything else is a fault.
    for (const QString& line : out.split('\n'))
      QVERIFY2(!line.contains("rror") && (!line.contains("Warning") || line.contains("overlaps")), qPrintable(line));
  }

  // NetBSD's UDF code: the volume, and the entries of folders whose names are ASCII (it
  // shows others in a form of its own) with their sizes, modes and owners.
  void udfclient_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("root") << "/";
    QTest::newRow("deep") << "/deep/a/b";
  }
  void udfclient() {
    QFETCH(QString, folder);
    const TUdfView seen = UdfClient(Image->Path, folder);
    QVERIFY2(seen.Error.isEmpty(), qPrintable(seen.Error));
    QVERIFY2(seen.Volume.contains("PELLWYN READERS"), qPrintable(seen.Volume));
    TUdfView expected;
    const QString prefix = folder == "/" ? "/" : folder + "/";
    for (auto it = Expected.Entries.begin(); it != Expected.Entries.end(); ++it)
      if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains('/'))
        expected.Entries.insert(it.key(), it.value());
    const QString difference = ViewDifference(expected, seen);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    for (auto it = seen.Attributes.begin(); it != seen.Attributes.end(); ++it)
      QCOMPARE(it.value(), QString(seen.Entries[it.key()] == "D" ? "dr-xr-xr-x -1 -1" : "-r--r--r-- -1 -1"));
  }

  // A folder of 3,000 entries whose identifiers, of every length, fill its blocks to each
  // end: no identifier crosses a block, and every reader finds every name.
  void wideFolder() {
    TImage im(Dir.filePath("wide.img"), 272);
    TNode& wide = im.Folder(im.Root, "wide");
    TUdfView expected;
    expected.Entries["/wide"] = "D";
    for (int i = 0; i < 3000; ++i) {
      const std::string name = std::string(size_t(1 + i * 7 % 240), char('a' + i % 26)) + std::to_string(i);
      im.File(wide, name, "/wide/" + name, {}, {});
      expected.Entries[FromUtf8("/wide/" + name)] = "0 -";
    }
    QVERIFY(im.Write());
    for (const QString reader : {"7z", "libudfread", "pycdlib"}) {
      const TUdfView seen =
          reader == "7z" ? SevenZip(im.Path, false) : reader == "libudfread" ? Udfread(im.Path) : Pycdlib(im.Path);
      const QString difference = ViewDifference(expected, SizesOnly(seen));
      QVERIFY2(seen.Error.isEmpty() && difference.isEmpty(), qPrintable(reader + ": " + seen.Error + difference));
    }
    const QMap<QString, QString> info = UdfInfo(im.Path);
    QVERIFY2(info["exit"] == "0" && info["numfiles"] == "3000" && info["numdirs"] == "2", qPrintable(info["output"]));
    for (const QString& line : info["output"].split('\n'))
      QVERIFY2(!line.contains("rror") && (!line.contains("Warning") || line.contains("overlaps")), qPrintable(line));
  }

  // A file so large that, as libisofs lays it out, its descriptors overflow the File
  // Entry: sizes only, the image is sparse.
  void hugeFile() {
    TImage im(Dir.filePath("huge.img"), 272);
    const uint64_t size = 240 * MaxPiece + 777;
    std::vector<uint64_t> sections;
    for (uint64_t left = size; left > 0; left -= std::min<uint64_t>(left, 0xFFFFF800))
      sections.push_back(std::min<uint64_t>(left, 0xFFFFF800));
    im.File(im.Root, "huge.bin", "/huge.bin", sections, {{0, "HEAD"}, {size - 4, "TAIL"}});
    im.File(im.Root, "after.txt", "/after.txt", {6}, {{0, "after\n"}});
    QVERIFY(im.Write());
    const TUdfView seven = SevenZip(im.Path, false);
    QVERIFY2(seven.Error.isEmpty(), qPrintable(seven.Error));
    QCOMPARE(seven.Entries, (QMap<QString, QString>{{"/huge.bin", QString("%1 -").arg(size)}, {"/after.txt", "6 -"}}));
    const QMap<QString, QString> info = UdfInfo(im.Path);
    QVERIFY2(info["exit"] == "0" && info["numfiles"] == "2" && info["numdirs"] == "1", qPrintable(info["output"]));
    QFile::remove(im.Path);
  }

 private:
  QTemporaryDir Dir;
  std::unique_ptr<TImage> Image;
  TUdfView Expected;  // every folder, and every file's size and MD5
};

QTEST_GUILESS_MAIN(TUdfReadersTest)
#include "tst_udf_readers.moc"
