#pragma once
// A UDF 1.02 volume laid over file data another writer has placed: the ISO 9660
// session leaves its head and its tail blocks free, and the descriptors go there, so
// that readers which know UDF only (Windows, macOS) read the same files, stored once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace udf {

constexpr uint32_t BlockSize = 2048;
using TBlock = std::array<uint8_t, BlockSize>;
using TBlocks = std::map<uint32_t, TBlock>;  // absolute block -> contents

// Where a piece of a file lies: its first absolute block and its length in bytes.
struct TExtent {
  uint32_t Block = 0;
  uint64_t Bytes = 0;
};

struct TNode {
  std::string Name;  // UTF-8, as the file system had it; empty for the root
  bool Folder = false;
  uint64_t Size = 0;             // files
  std::vector<TExtent> Extents;  // files, in file order; none for an empty file
  int64_t Modified = 0;          // Unix seconds
  int64_t Accessed = 0;
  int64_t Changed = 0;
  std::vector<TNode> Children;
};

// Where the volume goes. Every field is an absolute block number.
struct TPlace {
  uint32_t SessionStart = 0;      // S: the session's first block
  uint32_t RecognitionBlock = 0;  // the first free block after the ISO 9660 descriptor set terminator
  uint32_t HeadEnd = 0;           // the first block the ISO 9660 image uses; beyond S + 256
  uint32_t PartitionStart = 0;    // logical block 0: the same in every session of a medium, before all data
  uint32_t TailStart = 0;         // the first of the tail blocks the ISO 9660 image left zero
  uint32_t End = 0;               // the first block after the session
  std::string VolumeName;         // UTF-8
  int64_t Recorded = 0;           // Unix seconds
};

// How many tail blocks the tree needs, from its names and sizes alone (its extents are
// learnt only once the ISO 9660 metadata is written): an upper bound, the Anchor in the
// session's last block included. It takes each file's extents to be as libisofs lays
// them out, sections of 4 GiB - 2048 bytes but the last; a file in more pieces than that
// may need more allocation extent blocks.
uint32_t TailBlocksNeeded(const TNode& root);

// What the head needs of a tree: its files and folders, counted.
struct TTreeCounts {
  uint32_t Files = 0;
  uint32_t Folders = 0;
  uint64_t NextUniqueId = 16;  // 0 is the root's, 1 to 15 are reserved
};
TTreeCounts CountsOf(const TNode& root);

// The head: the volume recognition sequence at RecognitionBlock, the main and reserve
// volume descriptor sequences at S + 32 and S + 48, the integrity descriptor at S + 64,
// the Anchor at S + 256, and the file set at PartitionStart when it lies in the head.
// Needs the tree's counts only, which a writer may keep in place of the tree.
TBlocks HeadBlocks(const TTreeCounts& counts, const TPlace& place);
inline TBlocks HeadBlocks(const TNode& root, const TPlace& place) { return HeadBlocks(CountsOf(root), place); }

// The tail: file set descriptor, file entries, folders' identifiers, and the Anchor in
// the last block. Needs every file's extents. Throws std::runtime_error when the tail is
// too small, std::invalid_argument when the place or a file's extents are not sound
// (outside the partition, or not adding up to the file's size).
TBlocks TailBlocks(const TNode& root, const TPlace& place);

// The same tail block by block, for a stream that should not hold all of it at once (a
// file entry per file: 200,000 files make 400 MB of blocks). root and place must outlive
// it; blocks are asked for in increasing order.
class TTailStream {
 public:
  TTailStream(const TNode& root, const TPlace& place);
  ~TTailStream();
  TTailStream(const TTailStream&) = delete;
  TTailStream& operator=(const TTailStream&) = delete;
  // Fills `out` with absolute block `block` (zeros where nothing goes); answers whether
  // a descriptor goes there.
  bool Block(uint32_t block, TBlock& out);

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// What a later session rewrites in the first session's head on media that readers see
// as one session: the Anchor at block `at` pointing at this session's descriptors, and
// the file set at PartitionStart.
TBlock AnchorAt(uint32_t at, const TPlace& place);
TBlocks FileSetAtPartitionStart(const TNode& root, const TPlace& place);

// Whether `block`, read from absolute block `at`, is a sound Anchor; if so, where its
// main descriptor sequence starts.
bool ReadAnchor(const TBlock& block, uint32_t at, uint32_t* mainSequence = nullptr);
// Whether `block` holds a descriptor of tag `tagId` whose tag and CRC are sound, recorded
// for location `at` (absolute, or within the partition for the file set's descriptors).
bool IsSoundDescriptor(const TBlock& block, uint16_t tagId, uint32_t at);
// Whether `block`, read from absolute block `at`, is a sound Primary Volume Descriptor
// that this program wrote.
bool IsOurPrimary(const TBlock& block, uint32_t at);
// Whether `block`, read from absolute block `at`, is a sound Partition Descriptor (of
// any writer); if so, the absolute block where its partition starts.
bool ReadPartitionStart(const TBlock& block, uint32_t at, uint32_t* start);
// Whether `block` is a sound File Set Descriptor at its partition's first block.
bool IsFileSetAtPartitionStart(const TBlock& block);
// Whether `block`, read from absolute block `at`, is a sound Logical Volume Descriptor;
// if so, the block of its file set within the partition.
bool ReadFileSetLocation(const TBlock& block, uint32_t at, uint32_t* logicalBlock);
// A descriptor recorded for another location, all else as it is: a session's own Anchor
// and file set, as they lead readers of its image to it from the first session's head.
TBlock MovedTo(const TBlock& descriptor, uint32_t location);

}  // namespace udf
