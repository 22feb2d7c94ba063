#include "udf/volume.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "udf/fields.h"
#include "udf/names.h"

namespace udf {

using namespace detail;

namespace {

constexpr uint32_t MaxPieceBytes = 0x3FFFF800;  // the most one allocation descriptor holds, in whole blocks
constexpr uint64_t SectionBytes = 0xFFFFF800;   // the most libisofs puts in one section of a file
constexpr size_t EntryHeaderSize = 176;
constexpr size_t ExtentHeaderSize = 24;
constexpr size_t ShortAdSize = 8;
constexpr size_t EntryRoom = (BlockSize - EntryHeaderSize) / ShortAdSize;      // 234 descriptors
constexpr size_t ExtentRoom = (BlockSize - ExtentHeaderSize) / ShortAdSize;    // 253 descriptors
constexpr uint32_t NextExtentType = 3u << 30;
constexpr uint64_t FirstUniqueId = 16;  // 0 is the root's, 1 to 15 are reserved
constexpr uint32_t SequenceBlocks = 16;
constexpr uint32_t MainSequence = 32, ReserveSequence = 48, Integrity = 64, AnchorBlock = 256;
constexpr uint32_t FixedAnchor = 256;  // where readers of image files and rewritable media look

enum TFileType : uint8_t { ftFolder = 4, ftFile = 5 };
enum TCharacteristics : uint8_t { fcFolder = 0x02, fcParent = 0x08 };
constexpr uint32_t ReadOnly = 0x1084;        // r--r--r--: read for owner, group, others
constexpr uint32_t ReadAndSearch = 0x14A5;   // r-xr-xr-x

uint32_t BlocksFor(uint64_t bytes) { return uint32_t((bytes + BlockSize - 1) / BlockSize); }
size_t IdentifierSize(size_t nameBytes, size_t useBytes = 0) { return (38 + useBytes + nameBytes + 3) & ~size_t(3); }

// Implementation use in an identifier begins with the entity identifier of its writer.
constexpr size_t LeastUseBytes = 32;

// Where a folder's identifiers go (the parent's first, with no name): no identifier may
// cross a block, as readers take each block by itself. The one before a block's end is
// lengthened by implementation use to reach it; where the room left is less than an
// entity identifier, the one before that reaches the block's end and the last one moves
// on too. Answers each identifier's implementation use bytes and the folder's size.
std::vector<uint16_t> IdentifierPadding(const std::vector<std::vector<uint8_t>>& names, uint64_t* bytes) {
  const size_t count = names.size() + 1;
  const auto plainSize = [&](size_t i) { return IdentifierSize(i == 0 ? 0 : names[i - 1].size()); };
  std::vector<uint16_t> padding(count, 0);
  uint64_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = plainSize(i);
    const size_t room = BlockSize - size_t(at % BlockSize);
    if (size > room) {
      // A block holds several identifiers (each at most 296 bytes), so the one that does
      // not fit has one before it in the block; where that one must move too, it has one
      // before it as well.
      if (room >= LeastUseBytes) {
        padding[i - 1] = uint16_t(room);
      } else {
        padding[i - 2] = uint16_t(room + plainSize(i - 1));
        at += plainSize(i - 1);
      }
      at += room;
    }
    at += size;
  }
  *bytes = at;
  return padding;
}

// A piece of a file as one allocation descriptor records it: absolute block, bytes.
struct TPiece {
  uint32_t Block = 0;
  uint32_t Bytes = 0;
};

// Allocation extent blocks that `pieces` descriptors need beyond the entry's room: the
// entry and each full extent give their last slot to the pointer to the next extent.
uint32_t ExtentBlocksFor(size_t pieces) {
  if (pieces <= EntryRoom) return 0;
  size_t left = pieces - (EntryRoom - 1);
  uint32_t blocks = 1;
  for (; left > ExtentRoom; left -= ExtentRoom - 1) ++blocks;
  return blocks;
}

// A file's pieces from what libisofs reports (sections of up to 4 GiB - 2048 bytes):
// adjacent sections joined, then cut to what one descriptor holds.
std::vector<TPiece> Pieces(const std::vector<TExtent>& extents) {
  std::vector<TExtent> runs;
  for (const TExtent& e : extents) {
    if (e.Bytes == 0) continue;
    if (!runs.empty()) {
      TExtent& run = runs.back();
      if (run.Bytes % BlockSize == 0 && run.Block + run.Bytes / BlockSize == e.Block) {
        run.Bytes += e.Bytes;
        continue;
      }
    }
    runs.push_back(e);
  }
  std::vector<TPiece> pieces;
  for (TExtent run : runs) {
    while (run.Bytes > 0) {
      const uint32_t bytes = uint32_t(std::min<uint64_t>(run.Bytes, MaxPieceBytes));
      pieces.push_back({run.Block, bytes});
      run.Block += bytes / BlockSize;
      run.Bytes -= bytes;
    }
  }
  return pieces;
}

// How many pieces a file of `size` bytes takes at most when laid out by libisofs.
size_t PieceBound(uint64_t size) {
  const uint64_t perSection = (SectionBytes + MaxPieceBytes - 1) / MaxPieceBytes;
  const uint64_t rest = size % SectionBytes;
  return size_t(size / SectionBytes * perSection + (rest + MaxPieceBytes - 1) / MaxPieceBytes);
}

void CheckExtents(const TNode& file, const TPlace& place) {
  uint64_t total = 0;
  for (size_t i = 0; i < file.Extents.size(); ++i) {
    const TExtent& e = file.Extents[i];
    if (e.Bytes == 0) continue;
    if (i + 1 < file.Extents.size() && e.Bytes % BlockSize != 0)
      throw std::invalid_argument("UDF: '" + file.Name + "' has an extent of part of a block before its last");
    if (e.Block < place.PartitionStart || uint64_t(e.Block) + BlocksFor(e.Bytes) > place.End)
      throw std::invalid_argument("UDF: '" + file.Name + "' lies outside the partition");
    total += e.Bytes;
  }
  if (total != file.Size) throw std::invalid_argument("UDF: the extents of '" + file.Name + "' do not add up to its size");
}

void CheckPlace(const TPlace& p) {
  const uint64_t s = p.SessionStart;
  const bool sound = p.RecognitionBlock >= s + 16 && p.RecognitionBlock + 3 <= s + MainSequence &&
                     p.HeadEnd > s + AnchorBlock && p.PartitionStart <= p.TailStart && p.HeadEnd <= p.TailStart &&
                     p.TailStart < p.End;
  if (!sound) throw std::invalid_argument("UDF: the volume's place is not sound");
}

// One File Entry of the tail: where its blocks go. Its Allocation Extent Descriptors
// follow its entry and a folder's identifiers follow those. What the descriptors hold
// (a file's pieces, a folder's identifiers) is worked out again when they are made: a
// tree of many small files would otherwise hold all of it at once, twice over.
struct TEntry {
  const TNode* Node = nullptr;
  uint32_t Block = 0;         // its File Entry
  uint32_t ExtentBlocks = 0;  // how many Allocation Extent Descriptors follow it
  uint64_t DataBytes = 0;     // folders: the size of their identifiers
  uint32_t Parent = 0;
  uint32_t After = 0;         // the first entry past its subtree: its next sibling, if any

  uint32_t Data() const { return Block + 1 + ExtentBlocks; }  // folders: their identifiers
};

// Nodes in the tree, the root included.
size_t NodeCount(const TNode& node) {
  size_t count = 1;
  for (const TNode& child : node.Children) count += NodeCount(child);
  return count;
}

// The tail's blocks, given out in one deterministic order: File Set Descriptor, its
// Terminating Descriptor, then depth first for every node its entry, its allocation
// extents and (folders) its identifiers. Without a place the files' pieces are the bound
// their sizes give; with one they are their extents.
class TTail {
 public:
  TTail(const TNode& root, uint32_t start, const TPlace* place) : Place(place), Next(start) {
    FileSet = Next++;
    Next++;  // its Terminating Descriptor
    Entries.reserve(NodeCount(root));
    Add(root, 0);
  }

  // An entry's unique id: 0 for the root, then in the order entries are given out.
  static uint64_t UniqueId(size_t index) { return index == 0 ? 0 : FirstUniqueId + index - 1; }

  const TPlace* Place;
  uint32_t FileSet = 0;
  uint32_t Next = 0;  // the first block not given out
  std::vector<TEntry> Entries;  // [0] is the root; a folder's children follow it, each with its subtree

 private:
  void Add(const TNode& node, size_t parent) {
    const size_t index = Entries.size();
    Entries.emplace_back();
    {
      TEntry& e = Entries.back();
      e.Node = &node;
      e.Parent = uint32_t(index == 0 ? 0 : parent);
      e.Block = Next++;
      size_t pieces = 0;
      if (node.Folder) {
        IdentifierPadding(FolderIdentifiers(node.Children), &e.DataBytes);
        pieces = size_t((e.DataBytes + MaxPieceBytes - 1) / MaxPieceBytes);
      } else if (Place) {
        CheckExtents(node, *Place);
        pieces = Pieces(node.Extents).size();
      } else {
        pieces = PieceBound(node.Size);
      }
      e.ExtentBlocks = ExtentBlocksFor(pieces);
      Next += e.ExtentBlocks;
      if (node.Folder) Next += BlocksFor(e.DataBytes);
    }
    for (const TNode& child : node.Children) Add(child, index);
    Entries[index].After = uint32_t(Entries.size());
  }
};

void Count(const TNode& node, TTreeCounts* counts, bool root = true) {
  if (node.Folder)
    ++counts->Folders;
  else
    ++counts->Files;
  if (!root) ++counts->NextUniqueId;
  for (const TNode& child : node.Children) Count(child, counts, false);
}

// Fills a fresh block through `fill`, which returns the descriptor's length, and seals it.
template <typename F>
TBlock Descriptor(TTagId id, uint32_t location, F fill) {
  TBlock block{};
  TFields f(block.data());
  const size_t length = fill(f);
  f.Seal(id, length, location);
  return block;
}

class TVolume {
 public:
  explicit TVolume(const TPlace& place) : Place(place), Name(DecodeUtf8(place.VolumeName)) { CheckPlace(place); }

  uint32_t Logical(uint32_t absolute) const { return absolute - Place.PartitionStart; }
  uint32_t Session(uint32_t offset) const { return Place.SessionStart + offset; }
  uint32_t FileSet() const { return Place.TailStart; }
  uint32_t Root() const { return Place.TailStart + 2; }

  TBlock Anchor(uint32_t at) const {
    return Descriptor(tiAnchor, at, [&](TFields& f) {
      f.ExtentAd(16, SequenceBlocks * BlockSize, Session(MainSequence));
      f.ExtentAd(24, SequenceBlocks * BlockSize, Session(ReserveSequence));
      return 512;
    });
  }

  TBlock Terminating(uint32_t location) const {
    return Descriptor(tiTerminating, location, [](TFields&) { return 512; });
  }

  TBlock Primary(uint32_t at) const {
    // The volume set identifier starts with 16 hex digits meant to differ between volumes.
    char unique[17];
    std::snprintf(unique, sizeof unique, "%016llX",
                  static_cast<unsigned long long>((uint64_t(Place.Recorded) << 16) ^ NameHash()));
    std::u32string volumeSet(unique, unique + 16);
    volumeSet += Name;
    return Descriptor(tiPrimary, at, [&](TFields& f) {
      f.U32(16, 0);  // sequence number
      f.U32(20, 0);  // primary descriptor number
      f.DString(24, 32, Name);
      f.U16(56, 1);  // volume 1 of 1
      f.U16(58, 1);
      f.U16(60, 2);  // interchange level: a single volume
      f.U16(62, 3);  // the most it may be
      f.U32(64, 1);  // character set list: CS0
      f.U32(68, 1);
      f.DString(72, 128, volumeSet);
      f.Charspec(200);
      f.Charspec(264);
      f.Timestamp(376, Place.Recorded);
      f.ImplementationId(388);
      return 512;
    });
  }

  TBlock ImplementationUse(uint32_t at) const {
    return Descriptor(tiImplementationUse, at, [&](TFields& f) {
      f.U32(16, 1);
      f.UdfId(20, "*UDF LV Info");
      f.Charspec(52);
      f.DString(116, 128, Name);
      f.ImplementationId(352);
      return 512;
    });
  }

  TBlock Partition(uint32_t at) const {
    return Descriptor(tiPartition, at, [&](TFields& f) {
      f.U32(16, 2);
      f.U16(20, 1);  // allocated
      f.U16(22, 0);  // partition number
      f.PlainId(24, "+NSR02");
      f.U32(184, 1);  // read-only
      f.U32(188, Place.PartitionStart);
      f.U32(192, Place.End - Place.PartitionStart);
      f.ImplementationId(196);
      return 512;
    });
  }

  TBlock LogicalVolume(uint32_t at) const {
    return Descriptor(tiLogicalVolume, at, [&](TFields& f) {
      f.U32(16, 3);
      f.Charspec(20);
      f.DString(84, 128, Name);
      f.U32(212, BlockSize);
      f.DomainId(216);
      f.LongAd(248, BlockSize, Logical(FileSet()));
      f.U32(264, 6);  // one type 1 map of 6 bytes
      f.U32(268, 1);
      f.ImplementationId(272);
      f.ExtentAd(432, 2 * BlockSize, Session(Integrity));
      f.U8(440, 1);
      f.U8(441, 6);
      f.U16(442, 1);  // volume sequence number
      f.U16(444, 0);  // partition number
      return 446;
    });
  }

  TBlock UnallocatedSpace(uint32_t at) const {
    return Descriptor(tiUnallocatedSpace, at, [&](TFields& f) {
      f.U32(16, 4);
      f.U32(20, 0);
      return 24;
    });
  }

  TBlock IntegrityDescriptor(const TTreeCounts& counts) const {
    return Descriptor(tiIntegrity, Session(Integrity), [&](TFields& f) {
      f.Timestamp(16, Place.Recorded);
      f.U32(28, 1);  // closed
      f.U64(40, counts.NextUniqueId);
      f.U32(72, 1);  // partitions
      f.U32(76, 46);
      f.U32(80, 0);  // free space
      f.U32(84, Place.End - Place.PartitionStart);
      f.ImplementationId(88);
      f.U32(120, counts.Files);
      f.U32(124, counts.Folders);
      f.U16(128, UdfRevision);
      f.U16(130, UdfRevision);
      f.U16(132, UdfRevision);
      return 134;
    });
  }

  TBlock FileSetDescriptor(uint32_t at) const {
    return Descriptor(tiFileSet, Logical(at), [&](TFields& f) {
      f.Timestamp(16, Place.Recorded);
      f.U16(28, 3);  // interchange level
      f.U16(30, 3);
      f.U32(32, 1);
      f.U32(36, 1);
      f.Charspec(48);
      f.DString(112, 128, Name);
      f.Charspec(240);
      f.DString(304, 32, Name);
      f.LongAd(400, BlockSize, Logical(Root()));
      f.DomainId(416);
      return 512;
    });
  }

  void Sequence(uint32_t start, TBlocks* out) const {
    (*out)[start] = Primary(start);
    (*out)[start + 1] = ImplementationUse(start + 1);
    (*out)[start + 2] = Partition(start + 2);
    (*out)[start + 3] = LogicalVolume(start + 3);
    (*out)[start + 4] = UnallocatedSpace(start + 4);
    (*out)[start + 5] = Terminating(start + 5);
  }

  void FileSetPair(uint32_t at, TBlocks* out) const {
    (*out)[at] = FileSetDescriptor(at);
    (*out)[at + 1] = Terminating(Logical(at + 1));
  }

  // The File Entry and its Allocation Extent Descriptors: the entry holds the first
  // pieces, the extents the rest.
  void Entry(const TEntry& e, uint64_t uniqueId, TBlocks* out) const {
    const std::vector<TPiece> pieces = e.Node->Folder ? Pieces({{e.Data(), e.DataBytes}}) : Pieces(e.Node->Extents);
    const size_t count = pieces.size();
    const size_t inEntry = count > EntryRoom ? EntryRoom - 1 : count;
    FileEntry(e, uniqueId, pieces, inEntry, out);
    AllocationExtents(e, pieces, inEntry, out);
  }

  void FileEntry(const TEntry& e, uint64_t uniqueId, const std::vector<TPiece>& pieces, size_t inEntry,
                 TBlocks* out) const {
    const TNode& node = *e.Node;
    const bool spills = pieces.size() > EntryRoom;
    uint64_t recorded = 0;
    for (const TPiece& p : pieces) recorded += BlocksFor(p.Bytes);
    uint32_t links = 1;
    for (const TNode& child : node.Children) links += child.Folder ? 1 : 0;

    (*out)[e.Block] = Descriptor(tiFileEntry, Logical(e.Block), [&](TFields& f) {
      f.U32(16, 0);
      f.U16(20, 4);  // strategy 4: a single direct entry
      f.U16(22, 0);
      f.U16(24, 1);
      f.U8(27, node.Folder ? ftFolder : ftFile);
      f.U16(34, 0);  // short_ad
      f.U32(36, 0xFFFFFFFF);
      f.U32(40, 0xFFFFFFFF);
      f.U32(44, node.Folder ? ReadAndSearch : ReadOnly);
      f.U16(48, uint16_t(std::min<uint32_t>(links, 0xFFFF)));
      f.U64(56, node.Folder ? e.DataBytes : node.Size);
      f.U64(64, recorded);
      f.Timestamp(72, node.Accessed);
      f.Timestamp(84, node.Modified);
      f.Timestamp(96, node.Changed);
      f.U32(108, 1);  // checkpoint
      f.ImplementationId(128);
      f.U64(160, uniqueId);
      size_t at = EntryHeaderSize;
      for (size_t i = 0; i < inEntry; ++i, at += ShortAdSize)
        f.ShortAd(at, pieces[i].Bytes, Logical(pieces[i].Block));
      if (spills) {
        f.ShortAd(at, NextExtentType | BlockSize, Logical(e.Block + 1));
        at += ShortAdSize;
      }
      f.U32(172, uint32_t(at - EntryHeaderSize));
      return at;
    });
  }

  void AllocationExtents(const TEntry& e, const std::vector<TPiece>& pieces, size_t inEntry, TBlocks* out) const {
    const size_t count = pieces.size();
    size_t next = inEntry;
    uint32_t previous = e.Block;
    for (uint32_t k = 0; k < e.ExtentBlocks; ++k) {
      const uint32_t block = e.Block + 1 + k;
      const bool last = k + 1 == e.ExtentBlocks;
      const size_t here = last ? count - next : ExtentRoom - 1;
      if (here > ExtentRoom || (last && here == 0)) throw std::logic_error("UDF: allocation extents miscounted");
      (*out)[block] = Descriptor(tiAllocationExtent, Logical(block), [&](TFields& f) {
        f.U32(16, Logical(previous));
        size_t at = ExtentHeaderSize;
        for (size_t i = 0; i < here; ++i, at += ShortAdSize)
          f.ShortAd(at, pieces[next + i].Bytes, Logical(pieces[next + i].Block));
        if (!last) {
          f.ShortAd(at, NextExtentType | BlockSize, Logical(block + 1));
          at += ShortAdSize;
        }
        f.U32(20, uint32_t(at - ExtentHeaderSize));
        return at;
      });
      next += here;
      previous = block;
    }
  }

  // A folder's File Identifier Descriptors, the parent's first, each within a block.
  void Identifiers(const TTail& tail, size_t index, TBlocks* out) const {
    const TEntry& folder = tail.Entries[index];
    const std::vector<std::vector<uint8_t>> names = FolderIdentifiers(folder.Node->Children);
    uint64_t bytes = 0;
    const std::vector<uint16_t> padding = IdentifierPadding(names, &bytes);
    if (bytes != folder.DataBytes) throw std::logic_error("UDF: a folder's identifiers miscounted");
    std::vector<uint8_t> data(size_t(BlocksFor(folder.DataBytes)) * BlockSize, 0);
    size_t offset = 0;
    const auto put = [&](uint8_t characteristics, const std::vector<uint8_t>& name, size_t target, uint16_t use) {
      const size_t size = IdentifierSize(name.size(), use);
      if (offset % BlockSize + size > BlockSize) throw std::logic_error("UDF: an identifier crosses a block");
      TFields f(data.data() + offset);
      f.U16(16, 1);  // file version
      f.U8(18, characteristics);
      f.U8(19, uint8_t(name.size()));
      f.LongAd(20, BlockSize, Logical(tail.Entries[target].Block), uint32_t(TTail::UniqueId(target)));
      f.U16(36, use);
      if (use > 0) f.ImplementationId(38);
      f.Bytes(38 + use, name);
      f.Seal(tiFileIdentifier, size, Logical(folder.Data() + uint32_t(offset / BlockSize)));
      offset += size;
    };
    put(fcFolder | fcParent, {}, folder.Parent, padding[0]);
    size_t i = 0;
    for (size_t child = index + 1; child < folder.After; child = tail.Entries[child].After, ++i)
      put(tail.Entries[child].Node->Folder ? fcFolder : 0, names[i], child, padding[i + 1]);
    for (uint32_t b = 0; b < BlocksFor(folder.DataBytes); ++b) {
      TBlock& block = (*out)[folder.Data() + b];
      std::copy_n(data.begin() + b * BlockSize, BlockSize, block.begin());
    }
  }

 private:
  uint64_t NameHash() const {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : Place.VolumeName) h = (h ^ c) * 1099511628211ULL;
    return h & 0xFFFF;
  }

  const TPlace& Place;
  const std::u32string Name;
};

}  // namespace

uint32_t TailBlocksNeeded(const TNode& root) {
  const TTail tail(root, 0, nullptr);
  return tail.Next + 1;  // and the Anchor
}

TTreeCounts CountsOf(const TNode& root) {
  TTreeCounts counts;
  counts.NextUniqueId = FirstUniqueId;
  Count(root, &counts);
  return counts;
}

TBlocks HeadBlocks(const TTreeCounts& counts, const TPlace& place) {
  const TVolume volume(place);
  TBlocks out;
  const char* recognition[] = {"BEA01", "NSR02", "TEA01"};
  for (uint32_t i = 0; i < 3; ++i) {
    TBlock block{};
    TFields f(block.data());
    f.Text(1, recognition[i]);
    f.U8(6, 1);
    out[place.RecognitionBlock + i] = block;
  }
  volume.Sequence(volume.Session(MainSequence), &out);
  volume.Sequence(volume.Session(ReserveSequence), &out);
  out[volume.Session(Integrity)] = volume.IntegrityDescriptor(counts);
  out[volume.Session(Integrity) + 1] = volume.Terminating(volume.Session(Integrity) + 1);
  out[volume.Session(AnchorBlock)] = volume.Anchor(volume.Session(AnchorBlock));
  // A first session that does not start at 0 (libisoburn puts it at 32 on image files)
  // has absolute block 256 in its head, where readers of image files look.
  if (FixedAnchor >= place.RecognitionBlock + 3 && FixedAnchor < place.HeadEnd && !out.count(FixedAnchor))
    out[FixedAnchor] = volume.Anchor(FixedAnchor);
  // Readers that take the file set from the partition's first block find it there.
  if (volume.Session(AnchorBlock) < place.PartitionStart && place.PartitionStart + 1 < place.HeadEnd)
    volume.FileSetPair(place.PartitionStart, &out);
  return out;
}

struct TTailStream::TState {
  TState(const TNode& root, const TPlace& place) : Volume(place), Tail(root, place.TailStart, &place), Place(place) {}
  TVolume Volume;
  TTail Tail;
  const TPlace& Place;
  size_t NextEntry = 0;
  TBlocks Pending;  // blocks of the entries made so far that were not asked for yet
};

TTailStream::TTailStream(const TNode& root, const TPlace& place) : F(new TState(root, place)) {
  if (uint64_t(F->Tail.Next) + 1 > place.End)
    throw std::runtime_error("UDF: the tree needs " + std::to_string(F->Tail.Next + 1 - place.TailStart) +
                             " tail blocks, the session leaves " + std::to_string(place.End - place.TailStart));
  F->Volume.FileSetPair(F->Tail.FileSet, &F->Pending);
}

TTailStream::~TTailStream() = default;

bool TTailStream::Block(uint32_t block, TBlock& out) {
  // Each entry's blocks follow the one before's, so an entry is made once the stream
  // reaches its first block.
  const auto& entries = F->Tail.Entries;
  while (F->NextEntry < entries.size() && entries[F->NextEntry].Block <= block) {
    const size_t index = F->NextEntry++;
    F->Volume.Entry(entries[index], TTail::UniqueId(index), &F->Pending);
    if (entries[index].Node->Folder) F->Volume.Identifiers(F->Tail, index, &F->Pending);
  }
  bool found = false;
  if (block == F->Place.End - 1) {
    out = F->Volume.Anchor(block);
    found = true;
  } else if (const auto it = F->Pending.find(block); it != F->Pending.end()) {
    out = it->second;
    found = true;
  } else {
    out.fill(0);
  }
  F->Pending.erase(F->Pending.begin(), F->Pending.upper_bound(block));
  return found;
}

TBlocks TailBlocks(const TNode& root, const TPlace& place) {
  TTailStream stream(root, place);
  TBlocks out;
  TBlock block {};
  for (uint32_t b = place.TailStart; b < place.End; ++b)
    if (stream.Block(b, block)) out[b] = block;
  return out;
}

TBlock AnchorAt(uint32_t at, const TPlace& place) { return TVolume(place).Anchor(at); }

TBlocks FileSetAtPartitionStart(const TNode&, const TPlace& place) {
  TBlocks out;
  TVolume(place).FileSetPair(place.PartitionStart, &out);
  return out;
}

namespace {

uint32_t Read16(const TBlock& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t Read32(const TBlock& b, size_t at) { return Read16(b, at) | Read16(b, at + 2) << 16; }

bool SoundTag(const TBlock& b, uint16_t id, uint32_t at) {
  uint8_t sum = 0;
  for (size_t i = 0; i < TagSize; ++i)
    if (i != 4) sum = uint8_t(sum + b[i]);
  const uint32_t crcLength = Read16(b, 10);
  return Read16(b, 0) == id && sum == b[4] && Read32(b, 12) == at && crcLength <= BlockSize - TagSize &&
         Crc16(b.data() + TagSize, crcLength) == Read16(b, 8);
}

}  // namespace

bool IsSoundDescriptor(const TBlock& block, uint16_t tagId, uint32_t at) { return SoundTag(block, tagId, at); }

bool ReadAnchor(const TBlock& block, uint32_t at, uint32_t* mainSequence) {
  if (!SoundTag(block, tiAnchor, at)) return false;
  if (mainSequence) *mainSequence = Read32(block, 20);
  return true;
}

bool IsOurPrimary(const TBlock& block, uint32_t at) {
  if (!SoundTag(block, tiPrimary, at)) return false;
  TBlock ours{};
  TFields(ours.data()).ImplementationId(0);
  return std::equal(ours.begin(), ours.begin() + 24, block.begin() + 388);
}

bool ReadPartitionStart(const TBlock& block, uint32_t at, uint32_t* start) {
  if (!SoundTag(block, tiPartition, at)) return false;
  if (start) *start = Read32(block, 188);
  return true;
}

bool IsFileSetAtPartitionStart(const TBlock& block) { return SoundTag(block, tiFileSet, 0); }

bool ReadFileSetLocation(const TBlock& block, uint32_t at, uint32_t* logicalBlock) {
  if (!SoundTag(block, tiLogicalVolume, at)) return false;
  if (logicalBlock) *logicalBlock = Read32(block, 252);
  return true;
}

TBlock MovedTo(const TBlock& descriptor, uint32_t location) {
  // The location is in the tag alone, outside what the CRC covers: only the tag's
  // checksum follows it.
  TBlock moved = descriptor;
  TFields f(moved.data());
  f.U32(12, location);
  uint8_t sum = 0;
  for (size_t i = 0; i < TagSize; ++i)
    if (i != 4) sum = uint8_t(sum + moved[i]);
  f.U8(4, sum);
  return moved;
}

}  // namespace udf
