#pragma once
// How far a medium read as one session (image files, overwriteable discs) is in use:
// every block that a reader or a firmware goes to, whatever put it there. The ISO 9660
// volume's own size leaves out what hybrid and UDF-only images keep after it.
#include <cstdint>

#include "disc/burnia/image_file.h"

namespace burnia {

// The end (one past the last block) of what the medium's content points at: the ISO
// 9660 volume as block 0 counts it, the partitions of an MBR or GPT (and GPT's backup
// header), the UDF volume's partition, descriptor sequences, integrity extent and its
// last Anchor, and the El Torito boot images. Nothing at or past limit counts (a
// pointer past the medium's end is no block of it); 0 when the medium holds none of
// them.
int64_t UsedAreaEnd(const TBlockReader& read, int64_t limit);
// The same on the acquired drive's medium, up to what it can hold.
int64_t UsedAreaEnd(burn_drive* drive);

}  // namespace burnia
