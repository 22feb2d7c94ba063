#pragma once
// The medium's blocks read back as they lie: against an image file, or into one.
#include <cstdint>
#include <string>
#include <vector>

#include "disc/burnia/library.h"

namespace burnia {

// One read: 64 KiB, what libburn asks the drive for at once.
constexpr int kChunkBlocks = 32;
constexpr int64_t kBlockBytes = 2048;

// Reads count (at most kChunkBlocks) blocks from lba into `into`. When the read fails,
// each block is read alone, and again up to retries more times; what stays unreadable
// reads as zeros and is answered (bit i: block lba + i). retries below 0: a failed read
// is not narrowed, and every block of it is zeros and answered.
uint32_t ReadChunk(burn_drive* drive, int64_t lba, int count, char* into, int retries);

// Adds a run of blocks to runs kept in order, joining it to the last one it touches.
void AddBlocks(std::vector<TBlockExtent>& runs, int64_t first, int64_t count);

// The blocks of all the runs.
int64_t BlocksIn(const std::vector<TBlockExtent>& runs);

// Where the files of a tree have their data, for naming what lies in a run of blocks.
class TFileMap {
 public:
  // Every file of the image's tree, from the extents its import found.
  void Build(IsoImage* image);
  // The files with data in [first, first + count), in the order of their first block.
  std::vector<std::string> FilesIn(int64_t first, int64_t count) const;

 private:
  struct TExtent {
    int64_t Start = 0;
    int64_t End = 0;
    size_t Path = 0;  // into FPaths
  };
  void Walk(IsoDir* dir, const std::string& path);
  std::vector<std::string> FPaths;
  std::vector<TExtent> FExtents;  // by start
  std::vector<int64_t> FMaxEnd;   // the furthest end of the extents up to each
};

// The tree of an image file's newest session as a map; empty when it has none that
// libisoburn can import (a UDF-only image, say).
TFileMap MapOfImageFile(const std::string& path);

// The acquired drive's blocks from 0 against every block of the image file.
TBlockReport CompareWithImage(const TDrive& drive, const std::string& imagePath, const TBlockSink& progress);

// The acquired drive's recorded area into outPath ("" only reads it).
TBlockReport ReadRecordedArea(const TDrive& drive, const std::string& outPath, int retries, const TBlockSink& progress);

}  // namespace burnia
