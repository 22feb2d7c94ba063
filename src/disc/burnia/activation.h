#pragma once
// How readers of media seen as one session (image files, overwriteable discs, and the
// image saved from a disc of several sessions) are led to the newest session: through
// blocks outside it, in the first session's head, changed as libisoburn's own
// activation would change them.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "disc/burnia/library.h"
#include "udf/volume.h"

namespace burnia {

// Block 0's descriptors and what follows them: the blocks the activation may rewrite there.
constexpr uint32_t kIsoHeadBlocks = 32;

// What the newest session puts outside itself.
struct TActivation {
  uint32_t Start = 0;  // the newest session's first block
  uint32_t FirstSessionStart = 0;
  bool Udf = false;                // it carries a UDF volume of ours
  std::vector<uint8_t> Overwrite;  // block 0's 32 blocks as it has them, sizes counted from block 0
  uint32_t PartitionStart = 0;     // its UDF partition's first block
  udf::TBlock Anchor {};           // what the Anchor at 256 becomes
  udf::TBlocks FileSet;            // what the file set at PartitionStart becomes
  std::set<uint32_t> Used;         // its tree's file blocks there: never changed
  // Block 256 cannot lead to it (another program's first session without UDF holds it):
  // the session has its second Anchor at N - 256, and UDF readers are led to it only
  // when its file set can go at the partition's first block, as pycdlib needs it.
  bool LateAnchor = false;
};

// Blocks outside the new session that the activation changes: what they hold, what
// they get.
struct TPatch {
  uint32_t From = 0;
  std::vector<uint8_t> Old, New;
};

// Reads into.size() bytes from block `from` on; false when it cannot.
using TPatchReader = std::function<bool(uint32_t from, std::vector<uint8_t>& into)>;

// The patches in the order they go: the UDF pointers first, block 0's descriptors (what
// ISO 9660 readers follow) last. Raises TDiscWriteException when the blocks cannot be
// read or an earlier session's files lie where the descriptors go.
std::vector<TPatch> ActivationPatches(const TActivation& a, const TPatchReader& read);

// The blocks of the tree's files below `limit`; the activation leaves those of its
// own first blocks alone.
std::set<uint32_t> FileBlocksBelow(const udf::TNode& tree, uint32_t limit);
uint32_t UsedLimit(uint32_t partitionStart);

// The ISO 9660 volume descriptors in a head, from block 16 to the set terminator:
// sets their volume space size; answers the block after the terminator (0 if none).
uint32_t SetVolumeSpaceSize(uint8_t* head, uint32_t blocks, uint32_t size);

// A session's tree on the UDF side (session.cpp); with extents, where an imported
// image's files lie.
udf::TNode RootOf(IsoImage* image, bool extents);

// On media with a table of contents and more than one session, the activation of the
// newest session as its own blocks (read by `read`, an image of the medium) hold it;
// false when there is none to lead to (one session, no ISO 9660 head, no tree).
bool NewestSessionActivation(burn_drive* drive, const TPatchReader& read, TActivation* into);

}  // namespace burnia
