#include "disc/burnia/activation.h"

#include <algorithm>
#include <cstring>

namespace burnia {
namespace {

constexpr uint32_t BlockBytes = 2048;

uint8_t* BlockOf(std::vector<uint8_t>& v, uint32_t b) { return v.data() + size_t(b) * BlockBytes; }

bool ReadOne(const TPatchReader& read, uint32_t at, udf::TBlock& into) {
  std::vector<uint8_t> block(BlockBytes);
  if (!read(at, block)) return false;
  std::copy(block.begin(), block.end(), into.begin());
  return true;
}

bool Zero(const uint8_t* d) { return std::all_of(d, d + BlockBytes, [](uint8_t c) { return !c; }); }

// A partition from block 0 (another program's first session without UDF): pycdlib reads
// the file set at its first block, which the system area leaves free unless it holds a
// boot record. Free: zero, or the file set an earlier session of ours put there (which
// libisofs carries over with the system area).
bool FileSetAtBlockZero(const TActivation& a, std::vector<uint8_t>& made, std::vector<uint8_t>& old) {
  if (a.PartitionStart + 1 >= kIsoHeadBlocks || a.FileSet.size() != 2) return false;
  const auto free = [&](const uint8_t* d, uint32_t b) {
    udf::TBlock block {};
    std::memcpy(block.data(), d, BlockBytes);
    return Zero(d) || (b == a.PartitionStart ? udf::IsFileSetAtPartitionStart(block)
                                             : udf::IsSoundDescriptor(block, 8, b - a.PartitionStart));
  };
  for (const auto& [b, data] : a.FileSet)
    if (b >= kIsoHeadBlocks || a.Used.count(b) || !free(BlockOf(made, b), b) || !free(BlockOf(old, b), b))
      return false;
  return true;
}

// Block 0's 64 KiB as libisoburn's activation makes them: read first, and changed only
// where libisofs put the system area, the volume descriptors and its checksum tag,
// and, after them, where the UDF recognition sequence goes. An earlier session's
// blocks there (another program's first session starts at 0) stay as they are.
TPatch BlockZero(const TActivation& a, const TPatchReader& read) {
  TPatch p;
  p.Old.resize(a.Overwrite.size());
  if (!read(0, p.Old)) Fail<TDiscWriteException>("Cannot read the medium's first blocks");
  p.New = a.FirstSessionStart == a.Start ? std::vector<uint8_t>(a.Overwrite.size()) : p.Old;
  std::vector<uint8_t> made = a.Overwrite;
  uint32_t recognition = 16;
  while (recognition < kIsoHeadBlocks && std::memcmp(BlockOf(made, recognition) + 1, "CD001", 5) == 0 &&
         BlockOf(made, recognition)[0] != 255)
    ++recognition;
  ++recognition;
  const uint32_t udfEnd = a.Udf ? std::min(recognition + 3, kIsoHeadBlocks) : recognition;
  const bool fileSet = a.Udf && a.LateAnchor && FileSetAtBlockZero(a, made, p.Old);
  bool udfFree = !a.LateAnchor || fileSet;
  for (uint32_t b = recognition; b < udfEnd; ++b) udfFree = udfFree && !a.Used.count(b);
  for (uint32_t b = 0; b < kIsoHeadBlocks; ++b) {
    const uint8_t* m = BlockOf(made, b);
    const bool iso = b < recognition || (b >= udfEnd && std::any_of(m, m + BlockBytes, [](uint8_t c) { return c; }));
    if (fileSet && a.FileSet.count(b)) {
      std::memcpy(BlockOf(p.New, b), a.FileSet.at(b).data(), BlockBytes);
      continue;
    }
    if (iso || (b < udfEnd && udfFree)) std::memcpy(BlockOf(p.New, b), m, BlockBytes);
    if (a.Used.count(b) && std::memcmp(BlockOf(p.New, b), BlockOf(p.Old, b), BlockBytes) != 0)
      Fail<TDiscWriteException>("Cannot complete the session: files of an earlier session lie where the medium's "
                                "volume descriptors go");
  }
  return p;
}

// Where readers of media seen as one session find the UDF volume: the Anchor at 256
// and (pycdlib) the file set at the partition's first block, rewritten where the
// medium's volume has them, in whole 64 KiB clusters, which BD writes in.
std::vector<TPatch> UdfPointers(const TActivation& a, const TPatchReader& read) {
  udf::TBlocks blocks;
  udf::TBlock old {};
  if (256 < a.Start && ReadOne(read, 256, old) && udf::ReadAnchor(old, 256)) blocks[256] = a.Anchor;
  if (a.PartitionStart + 1 < a.Start && ReadOne(read, a.PartitionStart, old) && udf::IsFileSetAtPartitionStart(old))
    for (const auto& [b, data] : a.FileSet) blocks[b] = data;
  std::vector<TPatch> patches;
  for (const auto& [b, data] : blocks) {
    if (a.Used.count(b) || b < kIsoHeadBlocks) continue;
    const uint32_t cluster = b / 32 * 32;
    if (patches.empty() || patches.back().From != cluster) {
      TPatch p;
      p.From = cluster;
      p.Old.resize(size_t(std::min(cluster + 32, a.Start) - cluster) * BlockBytes);
      if (!read(cluster, p.Old)) Fail<TDiscWriteException>("Cannot read the first session's head");
      p.New = p.Old;
      patches.push_back(std::move(p));
    }
    std::memcpy(patches.back().New.data() + size_t(b - cluster) * BlockBytes, data.data(), BlockBytes);
  }
  return patches;
}

// The newest session's UDF pointers as it holds them itself: its Anchor at S + 256 and
// its file set, each moved to where the first session's head has them.
bool ReadUdfPointers(const TPatchReader& read, TActivation* a) {
  const uint32_t anchorAt = a->Start + 256;
  udf::TBlock block {};
  uint32_t main = 0, logical = 0;
  if (!ReadOne(read, anchorAt, block) || !udf::ReadAnchor(block, anchorAt, &main)) return false;
  a->Anchor = udf::MovedTo(block, 256);
  bool partition = false, volume = false;
  for (uint32_t b = main; b < main + 16 && !(partition && volume); ++b) {
    if (!ReadOne(read, b, block)) return false;
    partition = partition || udf::ReadPartitionStart(block, b, &a->PartitionStart);
    volume = volume || udf::ReadFileSetLocation(block, b, &logical);
  }
  udf::TBlock fileSet {}, terminating {};
  if (!partition || !volume || !ReadOne(read, a->PartitionStart + logical, fileSet) ||
      !ReadOne(read, a->PartitionStart + logical + 1, terminating) ||
      !udf::IsSoundDescriptor(fileSet, 256, logical) || !udf::IsSoundDescriptor(terminating, 8, logical + 1))
    return false;
  a->FileSet[a->PartitionStart] = udf::MovedTo(fileSet, 0);
  a->FileSet[a->PartitionStart + 1] = udf::MovedTo(terminating, 1);
  return true;
}

}  // namespace

std::vector<TPatch> ActivationPatches(const TActivation& a, const TPatchReader& read) {
  std::vector<TPatch> patches = a.Udf ? UdfPointers(a, read) : std::vector<TPatch>();
  patches.push_back(BlockZero(a, read));
  return patches;
}

std::set<uint32_t> FileBlocksBelow(const udf::TNode& tree, uint32_t limit) {
  std::set<uint32_t> blocks;
  std::vector<const udf::TNode*> folders {&tree};
  while (!folders.empty()) {
    const udf::TNode* folder = folders.back();
    folders.pop_back();
    for (const udf::TNode& child : folder->Children) {
      if (child.Folder) folders.push_back(&child);
      for (const udf::TExtent& e : child.Extents)
        for (uint64_t b = e.Block; b < std::min<uint64_t>(limit, e.Block + (e.Bytes + BlockBytes - 1) / BlockBytes); ++b)
          blocks.insert(uint32_t(b));
    }
  }
  return blocks;
}

uint32_t UsedLimit(uint32_t partitionStart) { return std::max(partitionStart + 2, 512u); }

uint32_t SetVolumeSpaceSize(uint8_t* head, uint32_t blocks, uint32_t size) {
  for (uint32_t b = 16; b < blocks; ++b) {
    uint8_t* d = head + size_t(b) * BlockBytes;
    if (std::memcmp(d + 1, "CD001", 5) != 0) return 0;
    if (d[0] == 255) return b + 1;
    if (d[0] == 1 || d[0] == 2) {
      for (int i = 0; i < 4; ++i) {
        d[80 + i] = uint8_t(size >> (8 * i));
        d[87 - i] = uint8_t(size >> (8 * i));
      }
    }
  }
  return 0;
}

bool NewestSessionActivation(burn_drive* drive, const TPatchReader& read, TActivation* into) {
  const std::vector<TSessionSpan> sessions = SessionsOf(drive);
  if (sessions.size() < 2) return false;
  TActivation a;
  a.Start = uint32_t(sessions.back().Start);
  a.FirstSessionStart = uint32_t(sessions.front().Start);
  // Its head is what the write gave block 0, but for the sizes, which block 0's copy
  // counts from block 0 (as libisofs makes it for an activation).
  int blocks = 0;
  a.Overwrite.resize(size_t(kIsoHeadBlocks) * BlockBytes);
  const bool iso = isoburn_read_iso_head(drive, int(a.Start), &blocks, nullptr, 0) > 0 && blocks > 0 &&
                   read(a.Start, a.Overwrite) &&
                   SetVolumeSpaceSize(a.Overwrite.data(), kIsoHeadBlocks, a.Start + uint32_t(blocks)) > 0;
  TakeMessages();
  if (!iso) return false;
  a.Udf = ReadUdfPointers(read, &a);
  if (!a.Udf) a.PartitionStart = 0;
  try {
    a.Used = FileBlocksBelow(RootOf(ReadImage(drive).get(), true), UsedLimit(a.PartitionStart));
  } catch (const std::exception&) {
    // Without the tree nothing says where its files lie: readers keep the first session.
    TakeMessages();
    return false;
  }
  TakeMessages();
  *into = std::move(a);
  return true;
}

}  // namespace burnia
