// The UDF descriptors, read back by a small parser of this test's own: every tag, every
// address, the tree and its names, for trees of every shape.
#include <QtTest>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include "udf/volume.h"

using namespace udf;

namespace {

// Section is 4 GiB - 2048, the largest section the tree builder gives a file; MaxPiece is 2^30 -
// 2048, the largest length the 30-bit length field of an allocation descriptor takes in whole
// blocks.
constexpr uint64_t Section = 0xFFFFF800;  // what libisofs puts in one section of a file
constexpr uint64_t MaxPiece = 0x3FFFF800;

// Little-endian, as every UDF number read here.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }
uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t(Get32(p + 4)) << 32; }

// CRC with polynomial 0x1021, starting from 0, most significant bit first; the tag's CRC field is
// checked against it.
uint16_t Crc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// A CS0 identifier as text.
QString Cs0(const uint8_t* p, size_t n) {
  // The first byte selects the compression: 8 gives one Latin-1 byte per character, 16 big-endian
  // 16-bit units, so n must then be odd.
  if (n == 0) return {};
  if (p[0] == 8) return QString::fromLatin1(reinterpret_cast<const char*>(p + 1), qsizetype(n - 1));
  if (p[0] != 16 || n % 2 != 1) return QStringLiteral("<bad CS0>");
  QString s;
  for (size_t i = 1; i < n; i += 2) s.append(QChar(char16_t(p[i] << 8 | p[i + 1])));
  return s;
}

// The last byte of a dstring field holds the length of its used part, compression byte included.
QString DString(const uint8_t* p, size_t size) { return Cs0(p, p[size - 1]); }

struct TFound {  // a node as read back
  QString Name;
  QByteArray Identifier;
  bool Folder = false;
  uint64_t Size = 0;
  uint64_t UniqueId = 0;
  std::vector<std::pair<uint32_t, uint64_t>> Pieces;  // absolute block, bytes
  std::vector<TFound> Children;
};

// Reads the volume from the blocks the writer produced, failing on the first fault.
class TReader {
 public:
  TReader(const TBlocks& blocks, const TPlace& place) : Blocks(blocks), Place(place) {}

  // A missing block ends the read; each block fetched is recorded in Visited for the
  // unreached-blocks check.
  const uint8_t* Block(uint32_t n) {
    const auto it = Blocks.find(n);
    if (it == Blocks.end()) Fail(QStringLiteral("block %1 was not written").arg(n));
    Visited.insert(n);
    return it->second.data();
  }

  // Checks the tag of the descriptor at p: id, version, checksum, CRC over `length`.
  void Tag(const uint8_t* p, uint16_t id, uint32_t location, size_t length, const QString& what) {
    // The checksum is the byte sum, mod 256, of the 16 tag bytes without byte 4, which holds it.
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = uint8_t(sum + p[i]);
    if (Get16(p) != id) Fail(what + QStringLiteral(": tag id %1, not %2").arg(Get16(p)).arg(id));
    if (Get16(p + 2) != 2) Fail(what + ": tag version");
    if (sum != p[4]) Fail(what + ": tag checksum");
    // The CRC length field counts the descriptor without its 16-byte tag.
    if (Get16(p + 10) != length - 16) Fail(what + QStringLiteral(": CRC length %1, descriptor %2").arg(Get16(p + 10)).arg(length));
    if (Crc(p + 16, length - 16) != Get16(p + 8)) Fail(what + ": CRC");
    // Descriptors inside the partition carry their logical block here, so callers pass logical
    // numbers for them.
    if (Get32(p + 12) != location) Fail(what + QStringLiteral(": tag location %1, not %2").arg(Get32(p + 12)).arg(location));
  }

  uint32_t Absolute(uint32_t logical, uint64_t bytes, const QString& what) {
    // Bytes round up to blocks, and the extent must end within the partition: 2049 bytes at
    // logical 10 take 2 blocks and need PartitionLength >= 12.
    const uint64_t blocks = (bytes + 2047) / 2048;
    if (uint64_t(logical) + blocks > PartitionLength) Fail(what + ": outside the partition");
    return PartitionStart + logical;
  }

  void Volume() {
    // The three recognition descriptors sit in consecutive blocks, their identifier at byte 1.
    const char* recognition[] = {"BEA01", "NSR02", "TEA01"};
    for (uint32_t i = 0; i < 3; ++i)
      if (memcmp(Block(Place.RecognitionBlock + i) + 1, recognition[i], 5) != 0) Fail("volume recognition");
    // One Anchor at session + 256, one in the volume's last block.
    const uint32_t anchor = Place.SessionStart + 256;
    Anchor(anchor);
    Anchor(Place.End - 1);
    // Both sequences are read before the integrity and file set because they set IntegrityAt,
    // FileSet and the partition bounds used below.
    Sequence(Place.SessionStart + 32);
    Sequence(Place.SessionStart + 48);
    // The integrity sequence: closed, then terminated.
    const uint8_t* lvid = Block(IntegrityAt);
    // The integrity descriptor's length depends on its partition count and implementation-use
    // size.
    const uint32_t partitions = Get32(lvid + 72), implementationUse = Get32(lvid + 76);
    Tag(lvid, 9, IntegrityAt, 80 + 8 * partitions + implementationUse, "integrity");
    if (Get32(lvid + 28) != 1) Fail("integrity not closed");
    NextUniqueId = Get64(lvid + 40);
    // Counts of files and folders sit in the implementation use, after two tables of 4 bytes per
    // partition.
    Files = Get32(lvid + 80 + 8 * partitions + 32);
    Folders = Get32(lvid + 80 + 8 * partitions + 36);
    Tag(Block(IntegrityAt + 1), 8, IntegrityAt + 1, 512, "integrity terminator");

    // The file set is found by its partition-relative block, and its tag carries that logical
    // number.
    const uint8_t* fsd = Block(Absolute(FileSet, 2048, "file set"));
    Tag(fsd, 256, FileSet, 512, "file set");
    Tag(Block(Absolute(FileSet + 1, 2048, "file set terminator")), 8, FileSet + 1, 512, "file set terminator");
    FileSetName = DString(fsd + 304, 32);
    // The root's ICB must be one block long.
    if (Get32(fsd + 400) != 2048) Fail("root ICB length");
    Root = Entry(Get32(fsd + 404), true);
  }

  void Anchor(uint32_t at) {
    const uint8_t* p = Block(at);
    Tag(p, 2, at, 512, QStringLiteral("anchor at %1").arg(at));
    // Each Anchor must point at the main and reserve sequences, with the main extent at least 16
    // blocks long.
    if (Get32(p + 20) != Place.SessionStart + 32 || Get32(p + 28) != Place.SessionStart + 48 || Get32(p + 16) < 16 * 2048)
      Fail("anchor's sequences");
  }

  void Sequence(uint32_t start) {
    // At most 16 descriptors; a terminator (8) ends the sequence, and any unknown id fails.
    for (uint32_t at = start; at < start + 16; ++at) {
      const uint8_t* p = Block(at);
      const uint16_t id = uint16_t(Get16(p));
      const QString what = QStringLiteral("descriptor %1 at %2").arg(id).arg(at);
      switch (id) {
        case 1:
          Tag(p, 1, at, 512, what);
          // A single volume, whose maximum interchange level is 3 (UDF 1.02 2.2.2.2).
          if (Get16(p + 60) != 2 || Get16(p + 62) != 3) Fail("interchange levels");
          PrimaryName = DString(p + 24, 32);
          VolumeSet = DString(p + 72, 128);
          break;
        case 4:
          Tag(p, 4, at, 512, what);
          if (memcmp(p + 21, "*UDF LV Info", 12) != 0) Fail("implementation use identifier");
          break;
        case 5:
          Tag(p, 5, at, 512, what);
          // The partition must hold NSR02 contents with access type 1, and gives the partition
          // start and length.
          if (memcmp(p + 25, "+NSR02", 6) != 0 || Get32(p + 184) != 1) Fail("partition contents or access");
          PartitionStart = Get32(p + 188);
          PartitionLength = Get32(p + 192);
          break;
        case 6: {
          // The partition map table's length decides the descriptor length, 440 + mapBytes.
          const uint32_t mapBytes = Get32(p + 264);
          Tag(p, 6, at, 440 + mapBytes, what);
          if (Get32(p + 212) != 2048 || memcmp(p + 217, "*OSTA UDF Compliant", 19) != 0 || Get16(p + 240) != 0x0102)
            Fail("logical volume: block size or domain");
          // One partition map, of type 1 and 6 bytes.
          if (Get32(p + 268) != 1 || p[440] != 1 || p[441] != 6) Fail("partition map");
          if (Get32(p + 248) != 2048) Fail("file set address length");
          FileSet = Get32(p + 252);
          IntegrityAt = Get32(p + 436);
          LogicalName = DString(p + 84, 128);
          break;
        }
        case 7:
          // 24 bytes plus 8 per extent listed.
          Tag(p, 7, at, 24 + 8 * Get32(p + 20), what);
          break;
        case 8:
          Tag(p, 8, at, 512, what);
          return;
        default:
          Fail(what + ": unexpected");
      }
    }
    Fail("sequence without terminator");
  }

  // The allocation descriptors of the entry at p, through its allocation extents.
  std::vector<std::pair<uint32_t, uint64_t>> Pieces(const uint8_t* p, uint32_t logical) {
    std::vector<std::pair<uint32_t, uint64_t>> pieces;
    // The allocation descriptors follow the extended attributes: they start at 176 + L_EA and run
    // L_AD bytes.
    size_t at = 176 + Get32(p + 168);
    size_t end = at + Get32(p + 172);
    if (end > 2048) Fail("allocation descriptors overrun the entry");
    for (int extents = 0;; ++extents) {
      bool followed = false;
      for (; at < end; at += 8) {
        const uint32_t length = Get32(p + at), position = Get32(p + at + 4);
        // Type 3 in the top two bits points to the next allocation extent, and only the last slot
        // may hold it.
        if (length >> 30 == 3) {
          if (at + 8 != end) Fail("a pointer to more descriptors before the last slot");
          const uint8_t* aed = Block(Absolute(position, 2048, "allocation extent"));
          Tag(aed, 258, position, 24 + Get32(aed + 20), "allocation extent");
          // Each allocation extent must name the entry or extent that pointed to it, so the chain
          // links back.
          if (Get32(aed + 16) != logical) Fail("allocation extent's previous location");
          logical = position;
          p = aed;
          // Reading goes on inside the allocation extent, after its 24-byte header.
          at = 24;
          end = 24 + Get32(aed + 20);
          followed = true;
          break;
        }
        // Only type 0, recorded and allocated, is accepted.
        if (length >> 30 != 0) Fail("unrecorded extent");
        if (length == 0 || length > MaxPiece) Fail(QStringLiteral("piece of %1 bytes").arg(length));
        // Only the last piece may end inside a block.
        if (!pieces.empty() && pieces.back().second % 2048 != 0) Fail("a piece of part of a block before the last");
        pieces.emplace_back(Absolute(position, length, "piece"), length);
      }
      if (!followed) break;
      // Bounds the walk if a chain of extents leads back on itself.
      if (extents > 100000) Fail("allocation extents loop");
    }
    return pieces;
  }

  TFound Entry(uint32_t logical, bool folder) {
    const uint8_t* p = Block(Absolute(logical, 2048, "entry"));
    // The entry tag's length covers the extended attributes and allocation descriptors.
    Tag(p, 261, logical, 176 + Get32(p + 168) + Get32(p + 172), "file entry");
    TFound node;
    // File type 4 is a folder and 5 a file; it must agree with what the parent's identifier said.
    node.Folder = p[27] == 4;
    if (node.Folder != folder || (!folder && p[27] != 5)) Fail("file type");
    // Strategy 4, and short allocation descriptors (type 0 in the low three bits of the flags).
    if (Get16(p + 20) != 4 || (Get16(p + 34) & 7) != 0) Fail("strategy or descriptor type");
    // Each kind has one fixed permissions word.
    if (Get32(p + 44) != (folder ? 0x14A5u : 0x1084u)) Fail("permissions");
    node.Size = Get64(p + 56);
    node.UniqueId = Get64(p + 160);
    // Unique ids must be distinct across the volume and below the integrity's next id.
    if (!UniqueIds.insert(node.UniqueId).second) Fail("unique id used twice");
    if (node.UniqueId >= NextUniqueId) Fail("unique id beyond the integrity's next");
    node.Pieces = Pieces(p, logical);
    uint64_t total = 0, blocks = 0;
    for (const auto& piece : node.Pieces) {
      total += piece.second;
      blocks += (piece.second + 2047) / 2048;
    }
    if (total != node.Size) Fail("pieces do not add up to the size");
    // The recorded block count is each piece rounded up and summed: pieces of 2048 and 1 bytes
    // give 2.
    if (Get64(p + 64) != blocks) Fail("logical blocks recorded");
    if (!folder) {
      ++FoundFiles;
      return node;
    }
    ++FoundFolders;
    uint32_t subfolders = 0;
    QByteArray data;
    std::vector<uint32_t> blockOf;  // logical block of each 2048 bytes of the data
    // A folder's data is joined block by block, keeping each block's logical number for its
    // identifiers' tag locations.
    for (const auto& [block, bytes] : node.Pieces)
      for (uint32_t b = 0; b < (bytes + 2047) / 2048; ++b) {
        data.append(reinterpret_cast<const char*>(Block(block + b)), 2048);
        blockOf.push_back(block + b - PartitionStart);
      }
    // Cut to the information length, so the padding after the last identifier is not parsed.
    data.truncate(qsizetype(node.Size));
    std::set<QByteArray> names;
    for (qsizetype at = 0; at < data.size();) {
      const uint8_t* fid = reinterpret_cast<const uint8_t*>(data.constData()) + at;
      const size_t use = Get16(fid + 36);
      // 38 bytes plus implementation use plus name, rounded up to 4: use 0 and a 10-byte name give
      // (38 + 10 + 3) & ~3 = 48.
      const size_t length = (38 + use + fid[19] + 3) & ~size_t(3);
      // Readers take a folder's blocks one at a time.
      if (at % 2048 + qsizetype(length) > 2048) Fail(QStringLiteral("file identifier at %1 crosses a block").arg(at));
      // Implementation use, when present, must start with a 32-byte entity identifier whose id
      // begins with '*'.
      if (use > 0 && (use < 32 || fid[39] != '*')) Fail("implementation use without its entity identifier");
      Tag(fid, 257, blockOf[size_t(at / 2048)], length, "file identifier");
      const bool parent = fid[18] & 8;
      // The parent flag (8) must be set on the first identifier and on no other.
      if (parent != (at == 0)) Fail("the parent's identifier is not first");
      if (Get32(fid + 20) != 2048) Fail("identifier's ICB length");
      const QByteArray identifier(reinterpret_cast<const char*>(fid + 38 + Get16(fid + 36)), fid[19]);
      if (!parent) {
        if (identifier.isEmpty() || identifier.size() > 255) Fail("identifier size");
        if (!names.insert(identifier).second) Fail("two children of the same name");
        // Characteristic bit 2 marks a folder; the recursion reads the whole tree depth first.
        TFound child = Entry(Get32(fid + 24), fid[18] & 2);
        // The 32 bits at byte 32 must equal the low 32 bits of the child's unique id.
        if (Get32(fid + 32) != uint32_t(child.UniqueId)) Fail("identifier's unique id");
        child.Identifier = identifier;
        child.Name = Cs0(fid + 38 + Get16(fid + 36), fid[19]);
        subfolders += child.Folder;
        node.Children.push_back(std::move(child));
      }
      at += qsizetype(length);
    }
    // A folder's link count is 1 plus its subfolders.
    if (Get16(p + 48) != 1 + subfolders) Fail("folder's link count");
    return node;
  }

  // Throwing stops the read at the first fault; callers turn the message into a test failure.
  [[noreturn]] void Fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

  // References only: the blocks and place must outlive the reader.
  const TBlocks& Blocks;
  const TPlace& Place;
  std::set<uint32_t> Visited;
  std::set<uint64_t> UniqueIds;
  uint32_t PartitionStart = 0, PartitionLength = 0, FileSet = 0, IntegrityAt = 0;
  uint64_t NextUniqueId = 0;
  uint32_t Files = 0, Folders = 0, FoundFiles = 0, FoundFolders = 0;
  QString PrimaryName, LogicalName, FileSetName, VolumeSet;
  TFound Root;
};

// Trees as the ISO 9660 writer leaves them: every file's data in sections of at most
// 4 GiB - 2048 bytes, after the head; `gaps` leaves a block between sections.
struct TTree {
  TNode Root;
  // Tests start it at 300, past the head's blocks.
  uint32_t Next = 0;  // the next free data block
  bool Gaps = false;

  TNode File(const std::string& name, uint64_t size) {
    TNode f;
    f.Name = name;
    f.Size = size;
    f.Modified = 1700000000;
    for (uint64_t left = size; left > 0;) {
      // Each extent holds at most one Section: 2 * Section + 5000 bytes give extents of Section,
      // Section and 5000.
      const uint64_t bytes = std::min(left, Section);
      f.Extents.push_back({Next, bytes});
      // Gaps leaves one free block after each section, so Joined cannot merge the extents.
      Next += uint32_t((bytes + 2047) / 2048) + (Gaps ? 1 : 0);
      left -= bytes;
    }
    return f;
  }
  static TNode Folder(const std::string& name, std::vector<TNode> children = {}) {
    TNode f;
    f.Name = name;
    f.Folder = true;
    f.Children = std::move(children);
    return f;
  }
};

// Recognition starts at session + 19, the head runs 300 blocks, and the tail starts at the data's
// end or the head's end, whichever is later.
TPlace PlaceFor(uint32_t session, uint32_t partitionStart, uint32_t dataEnd, uint32_t tailBlocks) {
  TPlace p;
  p.SessionStart = session;
  p.RecognitionBlock = session + 19;
  p.HeadEnd = session + 300;
  p.PartitionStart = partitionStart;
  p.TailStart = std::max(dataEnd, p.HeadEnd);
  p.End = p.TailStart + tailBlocks;
  p.VolumeName = "PELLWYN TEST";
  p.Recorded = 1700000000;
  return p;
}

// The pieces of a file as the extents gave them, adjacent ones joined.
std::vector<std::pair<uint32_t, uint64_t>> Joined(std::vector<std::pair<uint32_t, uint64_t>> in) {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  for (const auto& [block, bytes] : in) {
    // Joined only when the previous piece fills whole blocks and ends where this one starts: (300,
    // 4096) and (302, 10) give (300, 4106).
    if (!out.empty() && out.back().second % 2048 == 0 && out.back().first + out.back().second / 2048 == block)
      out.back().second += bytes;
    else
      out.emplace_back(block, bytes);
  }
  return out;
}

void CompareTree(const TNode& given, const TFound& found, const QString& path) {
  QCOMPARE(found.Folder, given.Folder);
  if (!given.Folder) {
    QCOMPARE(found.Size, given.Size);
    std::vector<std::pair<uint32_t, uint64_t>> extents;
    for (const TExtent& e : given.Extents) extents.emplace_back(e.Block, e.Bytes);
    // A section larger than MaxPiece is split into several pieces, so only the joined ranges are
    // compared.
    QVERIFY2(Joined(found.Pieces) == Joined(extents), qPrintable(path + ": pieces differ from the extents"));
    return;
  }
  // Children are compared in the order given, which the volume must keep.
  QCOMPARE(found.Children.size(), given.Children.size());
  for (size_t i = 0; i < given.Children.size(); ++i)
    CompareTree(given.Children[i], found.Children[i], path + "/" + QString::fromUtf8(given.Children[i].Name.c_str()));
}

struct TCounted {
  uint32_t Files = 0, Folders = 0;
};
void CountTree(const TNode& n, TCounted* c) {
  // The root counts as a folder, as in the integrity's count.
  ++(n.Folder ? c->Folders : c->Files);
  for (const TNode& child : n.Children) CountTree(child, c);
}

// Reads the whole volume a tree and a place give; the head and tail functions' blocks
// must each stay in their place and every one of them must be reached.
TReader* ReadVolume(const TNode& root, const TPlace& place, TBlocks* all) {
  // Head and tail are built separately, each block checked against its own region, then merged; a
  // block number in both fails.
  const TBlocks head = HeadBlocks(root, place);
  const TBlocks tail = TailBlocks(root, place);
  for (const auto& [n, b] : head)
    if (n < place.RecognitionBlock || n >= place.HeadEnd) throw std::runtime_error("head block out of place");
  for (const auto& [n, b] : tail)
    if (n < place.TailStart || n >= place.End) throw std::runtime_error("tail block out of place");
  *all = head;
  for (const auto& [n, b] : tail)
    if (!all->emplace(n, b).second) throw std::runtime_error("head and tail overlap");
  // The caller owns the reader, which refers to *all and place, so both must outlive it.
  auto* reader = new TReader(*all, place);
  reader->Volume();
  return reader;
}

}  // namespace

// Registered so that trees and places can be test data columns.
Q_DECLARE_METATYPE(TNode)
Q_DECLARE_METATYPE(TPlace)

class TUdfDescriptorsTest : public QObject {
  Q_OBJECT

 private slots:
  // Guards against a tag, CRC, location or address fault anywhere in a volume, a tail
  // bound that a tree's File Entries, allocation extents or identifiers exceed, and a
  // tree read back different from the one given.
  void volume_data() {
    QTest::addColumn<TNode>("root");
    QTest::addColumn<TPlace>("place");

    // The tail gets exactly the blocks TailBlocksNeeded asks for; by default the session starts at
    // 0 and the partition at 257.
    const auto add = [](const char* name, TTree& t, uint32_t session = 0, uint32_t partitionStart = 257) {
      const uint32_t tail = TailBlocksNeeded(t.Root);
      QTest::newRow(name) << t.Root << PlaceFor(session, partitionStart, t.Next, tail);
    };
    {
      // Root is the empty-named folder and data starts at block 300.
      TTree t{TTree::Folder(""), 300};
      add("empty root", t);
    }
    {
      TTree t{TTree::Folder(""), 300};
      t.Root.Children = {t.File("empty", 0), t.File("one", 1), t.File("block", 2048), t.File("more", 2049),
                         TTree::Folder("empty folder"), TTree::Folder("folder", {t.File("inside", 0)})};
      add("small files, first session at 0", t);
      // The partition moves with the session: 32 + 257 = 289.
      add("small files, first session at 32", t, 32, 289);
    }
    {
      TTree t{TTree::Folder(""), 300};
      t.Root.Children = {t.File("three sections", 2 * Section + 5000), t.File("after", 10)};
      add("file of several sections, adjacent", t);
      t.Gaps = true;
      // Next goes back to 300, so the second tree's data starts where the first's did.
      t.Next = 300;
      t.Root.Children = {t.File("three sections", 2 * Section + 5000), t.File("after", 10)};
      add("file of several sections, apart", t);
    }
    {
      // 240 pieces: more than a File Entry holds; 150 sections apart: 750 pieces, three
      // allocation extents.
      TTree t{TTree::Folder(""), 300};
      t.Root.Children = {t.File("one extent", 240 * MaxPiece)};
      add("file needing an allocation extent", t);
      t.Gaps = true;
      t.Root.Children.push_back(t.File("several extents", 150 * Section));
      // Partition start 0 puts the partition before the session's Anchor.
      add("file needing several allocation extents", t, 0, 0);
    }
    {
      TTree t{TTree::Folder(""), 300};
      TNode* at = &t.Root;
      // 300 nested levels, each with a file and the next folder.
      for (int depth = 0; depth < 300; ++depth) {
        at->Children = {t.File("f", 100), TTree::Folder("level " + std::to_string(depth))};
        at = &at->Children.back();
      }
      add("deep", t);
    }
    {
      TTree t{TTree::Folder(""), 300};
      for (int i = 0; i < 3000; ++i)
        t.Root.Children.push_back(
            t.File(std::string(200, char('a' + i % 26)) + " " + std::to_string(i) + " 日本語 😀.txt", uint64_t(i % 3)));
      add("wide, long names", t, 1000, 0);
    }
    {
      // Identifiers of every size, so that blocks end with every room from 4 bytes up.
      TTree t{TTree::Folder(""), 300};
      for (int i = 0; i < 3000; ++i)
        t.Root.Children.push_back(t.File(std::string(size_t(1 + i * 7 % 240), char('a' + i % 26)) + std::to_string(i),
                                         1));
      add("wide, names of every length", t);
    }
    {
      TTree t{TTree::Folder(""), 300};
      for (int i = 0; i < 40; ++i)
        t.Root.Children.push_back(t.File(std::string(300, 'x') + ".dat", 1));  // all the same once cut
      add("many names colliding after the cut", t);
    }
  }
  void volume() {
    QFETCH(TNode, root);
    QFETCH(TPlace, place);
    TBlocks all;
    std::unique_ptr<TReader> reader;
    try {
      // A throw from the writer's functions or from the reader becomes a test failure with its
      // message.
      reader.reset(ReadVolume(root, place, &all));
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QCOMPARE(reader->PartitionStart, place.PartitionStart);
    // The partition runs from its start to the volume's end.
    QCOMPARE(reader->PartitionLength, place.End - place.PartitionStart);
    // The integrity sequence sits at session + 64.
    QCOMPARE(reader->IntegrityAt, place.SessionStart + 64);
    TCounted counted;
    CountTree(root, &counted);
    QCOMPARE(reader->Files, counted.Files);
    QCOMPARE(reader->Folders, counted.Folders);
    QCOMPARE(reader->FoundFiles, counted.Files);
    QCOMPARE(reader->FoundFolders, counted.Folders);
    // The root takes unique id 0.
    QCOMPARE(reader->Root.UniqueId, uint64_t(0));
    CompareTree(root, reader->Root, "");

    // Nothing written that the volume does not reach, but for the file set copy and the
    // extra Anchor, which readers find by their place alone.
    std::set<uint32_t> unreached;
    for (const auto& [n, b] : all)
      if (!reader->Visited.count(n)) unreached.insert(n);
    std::set<uint32_t> expected;
    // The file set copy at the partition start is expected unreached only where it lies after the
    // session's Anchor and inside the head: session 0 and partition 257 give {257, 258}.
    if (place.SessionStart + 256 < place.PartitionStart && place.PartitionStart + 1 < place.HeadEnd)
      expected = {place.PartitionStart, place.PartitionStart + 1};
    // A later session's extra Anchor at 256 lies between the recognition blocks and the head's
    // end: session 32 gives recognition at 51, head end 332, so 256 is expected.
    if (place.SessionStart + 256 != 256 && place.RecognitionBlock + 3 <= 256 && 256 < place.HeadEnd)
      expected.insert(256);
    QCOMPARE(unreached, expected);
  }

  // The tail bound holds with no block to spare for the Anchor: one block less is refused.
  void tailTooSmall() {
    TTree t{TTree::Folder(""), 300};
    t.Root.Children = {t.File("a", 5), TTree::Folder("b", {t.File("c", 3 * Section)})};
    // One block fewer than TailBlocksNeeded must make TailBlocks throw.
    const TPlace place = PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root) - 1);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TailBlocks(t.Root, place));
  }

  // Guards against names cut inside a character or a surrogate pair, the wrong
  // compression, an extension lost in the cut, and names left equal in a folder.
  void names_data() {
    QTest::addColumn<QByteArrayList>("given");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<int>>("compression");

    const QByteArray a300(300, 'a');
    const QString a249(249, 'a');
    // 16-bit compression holds (255 - 1) / 2 = 127 units, so 200 CJK characters become 123 plus
    // ".txt".
    const QByteArray cjk = QString(200, QChar(0x65E5)).toUtf8();  // 日 x 200
    const QByteArray emoji = QString::fromUtf8("😀").repeated(100).toUtf8();
    const QString fffd(QChar(0xFFFD));
    QTest::newRow("ASCII") << QByteArrayList{"hello.txt"} << QStringList{"hello.txt"} << QList<int>{8};
    QTest::newRow("Latin-1 stays 8 bits") << QByteArrayList{"café ß.txt"} << QStringList{"café ß.txt"} << QList<int>{8};
    QTest::newRow("CJK") << QByteArrayList{"日本語.txt"} << QStringList{"日本語.txt"} << QList<int>{16};
    QTest::newRow("outside the BMP") << QByteArrayList{"😀 smile.png"} << QStringList{"😀 smile.png"} << QList<int>{16};
    // 250 + 4 bytes plus the compression byte makes 255.
    QTest::newRow("long Latin keeps its extension")
        << QByteArrayList{a300 + ".txt"} << QStringList{QString(250, 'a') + ".txt"} << QList<int>{8};
    QTest::newRow("long CJK: 127 units") << QByteArrayList{cjk + ".txt"}
                                         << QStringList{QString(123, QChar(0x65E5)) + ".txt"} << QList<int>{16};
    // 63 emoji are 126 units; a 64th would need 128 and is dropped whole, not cut between its
    // surrogates.
    QTest::newRow("long emoji: no half pair")
        << QByteArrayList{emoji} << QStringList{QString::fromUtf8("😀").repeated(63)} << QList<int>{16};
    // Names equal once cut are numbered before the extension, with the prefix cut to 249 so 249 +
    // 1 + 4 = 254 bytes fit.
    QTest::newRow("colliding once cut")
        << QByteArrayList{a300 + "1.txt", a300 + "2.txt"} << QStringList{a249 + "0.txt", a249 + "1.txt"}
        << QList<int>{8, 8};
    // A third file already named with 0 keeps it, so the cut names take 1 and 2.
    QTest::newRow("numbers another file has are skipped")
        << QByteArrayList{a300 + "1.txt", a300 + "2.txt", (a249 + "0.txt").toUtf8()}
        << QStringList{a249 + "1.txt", a249 + "2.txt", a249 + "0.txt"} << QList<int>{8, 8, 8};
    // Replacement characters force 16-bit compression; "ok" plus U+FFFD is unique and gets no
    // number.
    QTest::newRow("invalid UTF-8 replaced, then told apart")
        << QByteArrayList{"bad\xff.txt", "bad\xfe.txt", "ok\xc3"}
        << QStringList{"bad" + fffd + "0.txt", "bad" + fffd + "1.txt", "ok" + fffd} << QList<int>{16, 16, 16};
    // Each byte of an overlong or surrogate encoding is replaced on its own: two bytes give two
    // U+FFFD, three give three.
    QTest::newRow("overlong and surrogate encodings are invalid")
        << QByteArrayList{"\xc0\xaf", "\xed\xa0\x80"} << QStringList{fffd + fffd, fffd + fffd + fffd}
        << QList<int>{16, 16};
    QByteArrayList eleven;
    QStringList elevenNumbered;
    for (int i = 0; i < 11; ++i) {
      eleven << "\xff";
      elevenNumbered << fffd + QString::asprintf("%02d", i);
    }
    // Eleven equal names take two-digit numbers, 00 to 10.
    QTest::newRow("eleven alike need two digits") << eleven << elevenNumbered << QList<int>(11, 16);
  }
  void names() {
    QFETCH(QByteArrayList, given);
    QFETCH(QStringList, expected);
    QFETCH(QList<int>, compression);
    TTree t{TTree::Folder(""), 300};
    for (const QByteArray& name : given) t.Root.Children.push_back(t.File(name.toStdString(), 1));
    const TPlace place = PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root));
    TBlocks all;
    std::unique_ptr<TReader> reader;
    try {
      reader.reset(ReadVolume(t.Root, place, &all));
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    QStringList found;
    QList<int> kinds;
    for (const TFound& child : reader->Root.Children) {
      found << child.Name;
      // The identifier's first byte is its compression id.
      kinds << uint8_t(child.Identifier[0]);
      QVERIFY(child.Identifier.size() <= 255);
    }
    QCOMPARE(found, expected);
    QCOMPARE(kinds, compression);
  }

  // The surrogate pair as bytes: readers decode UTF-16BE, so the pair's order matters.
  void surrogatePairBytes() {
    TTree t{TTree::Folder(""), 300};
    t.Root.Children = {t.File("😀", 1)};
    TBlocks all;
    std::unique_ptr<TReader> reader(ReadVolume(t.Root, PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root)), &all));
    // The compression byte 16, then the high surrogate before the low one, each high byte first.
    QCOMPARE(reader->Root.Children.at(0).Identifier, QByteArray("\x10\xd8\x3d\xde\x00", 5));
  }

  // Guards against a volume name cut inside a character or past its field.
  void volumeName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("primary");  // 31 bytes of CS0
    QTest::addColumn<QString>("logical");  // 127 bytes
    QTest::newRow("short") << "PELLWYN" << "PELLWYN" << "PELLWYN";
    // The primary field leaves 31 bytes of CS0: 30 Latin characters or 15 units; the logical
    // field's 127 bytes leave 63 units.
    QTest::newRow("long Latin") << QString(40, 'v') << QString(30, 'v') << QString(40, 'v');
    QTest::newRow("CJK") << QString(70, QChar(0x8A9E)) << QString(15, QChar(0x8A9E)) << QString(63, QChar(0x8A9E));
    // 15 units fit 7 emoji, since an 8th pair would be cut in half.
    QTest::newRow("emoji") << QString::fromUtf8("🎵").repeated(10) << QString::fromUtf8("🎵").repeated(7)
                           << QString::fromUtf8("🎵").repeated(10);
  }
  void volumeName() {
    QFETCH(QString, name);
    QFETCH(QString, primary);
    QFETCH(QString, logical);
    TTree t{TTree::Folder(""), 300};
    TPlace place = PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root));
    place.VolumeName = name.toStdString();
    TBlocks all;
    std::unique_ptr<TReader> reader(ReadVolume(t.Root, place, &all));
    QCOMPARE(reader->PrimaryName, primary);
    QCOMPARE(reader->LogicalName, logical);
    QCOMPARE(reader->FileSetName, primary);
    // The volume set starts with 16 uppercase hex digits, followed by the start of the volume
    // name.
    QVERIFY2(QRegularExpression("^[0-9A-F]{16}").match(reader->VolumeSet).hasMatch(), qPrintable(reader->VolumeSet));
    QVERIFY(reader->VolumeSet.mid(16).startsWith(name.left(8)));
  }

  // What a later session rewrites: the Anchor at 256 and the file set, both pointing at
  // that session's own descriptors.
  void rewrites() {
    TTree t{TTree::Folder(""), 2000};
    t.Root.Children = {t.File("x", 7)};
    // A session at 1500 with the partition at 289, so the Anchor at 256 belongs to an earlier
    // session's blocks.
    const TPlace place = PlaceFor(1500, 289, t.Next, TailBlocksNeeded(t.Root));
    // Rewritten for this session, the Anchor at 256 must point at its main sequence.
    const TBlock anchor = AnchorAt(256, place);
    uint32_t main = 0;
    QVERIFY(ReadAnchor(anchor, 256, &main));
    QCOMPARE(main, place.SessionStart + 32);
    // The copy is the file set and its terminator, at the partition start and the block after.
    const TBlocks fileSet = FileSetAtPartitionStart(t.Root, place);
    QCOMPARE(fileSet.size(), size_t(2));
    const TBlocks tail = TailBlocks(t.Root, place);
    const TBlock& copy = fileSet.at(place.PartitionStart);
    const TBlock& original = tail.at(place.TailStart);
    TReader reader(fileSet, place);
    try {
      // At the partition start their logical locations are 0 and 1.
      reader.Tag(copy.data(), 256, 0, 512, "file set copy");
      reader.Tag(fileSet.at(place.PartitionStart + 1).data(), 8, 1, 512, "file set copy's terminator");
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
    // The same file set but for the tag's location, checksum and CRC.
    QVERIFY(std::equal(copy.begin() + 16, copy.end(), original.begin() + 16));
  }

  // Guards against taking a stale, moved or damaged block for an Anchor or for a
  // volume of ours.
  void recognition_data() {
    QTest::addColumn<int>("which");  // 0 anchor, 1 primary
    QTest::addColumn<int>("readAt");
    QTest::addColumn<int>("flipByte");
    QTest::addColumn<bool>("sound");
    // Read at a block other than its own, the tag location no longer matches.
    QTest::newRow("anchor") << 0 << 256 << -1 << true;
    QTest::newRow("anchor read elsewhere") << 0 << 512 << -1 << false;
    // Byte 20 is past the tag, so the CRC no longer matches; byte 6 is in the tag, so the checksum
    // no longer matches.
    QTest::newRow("anchor, body damaged") << 0 << 256 << 20 << false;
    QTest::newRow("anchor, tag damaged") << 0 << 256 << 6 << false;
    QTest::newRow("primary") << 1 << 32 << -1 << true;
    QTest::newRow("primary read elsewhere") << 1 << 48 << -1 << false;
    // Byte 390 lies in the implementation identifier, so the block is no longer taken as ours.
    QTest::newRow("primary, implementation damaged") << 1 << 32 << 390 << false;
  }
  void recognition() {
    QFETCH(int, which);
    QFETCH(int, readAt);
    QFETCH(int, flipByte);
    QFETCH(bool, sound);
    TTree t{TTree::Folder(""), 300};
    const TPlace place = PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root));
    const TBlocks head = HeadBlocks(t.Root, place);
    TBlock block = head.at(which == 0 ? 256 : 32);
    if (flipByte >= 0) block[size_t(flipByte)] ^= 0x20;
    // Each block must also be refused by the other test, so neither check mistakes one descriptor
    // for the other.
    if (which == 0) {
      QCOMPARE(ReadAnchor(block, uint32_t(readAt)), sound);
      QVERIFY(!IsOurPrimary(block, uint32_t(readAt)));
    } else {
      QCOMPARE(IsOurPrimary(block, uint32_t(readAt)), sound);
      QVERIFY(!ReadAnchor(block, uint32_t(readAt)));
    }
  }

  // A primary written by another program: sound, but not ours.
  void foreignPrimary() {
    TTree t{TTree::Folder(""), 300};
    const TPlace place = PlaceFor(0, 257, t.Next, TailBlocksNeeded(t.Root));
    TBlock block = HeadBlocks(t.Root, place).at(32);
    // Only the implementation identifier changes; the CRC at bytes 8 and 9 and the checksum at
    // byte 4 are recomputed, so the block stays sound.
    memcpy(block.data() + 389, "*Other\0\0", 8);
    block[8] = uint8_t(Crc(block.data() + 16, 496));
    block[9] = uint8_t(Crc(block.data() + 16, 496) >> 8);
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum = uint8_t(sum + block[size_t(i)]);
    block[4] = sum;
    QVERIFY(!IsOurPrimary(block, 32));
  }
};

QTEST_GUILESS_MAIN(TUdfDescriptorsTest)
#include "tst_udf_descriptors.moc"
