// What an erase overwrites on media that libisoburn's emulation gives sessions:
// overwriteable discs and image files, where no drive command blanks anything.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/burnia/library.h"
#include "disc/burnia/used_area.h"

namespace burnia {
namespace {

constexpr int64_t BlockBytes = 2048;
// Writes in whole 64 KiB clusters, which BD writes in and DVD-RW needs (32 KiB).
constexpr int64_t Cluster = 32;
// A session's first blocks: ISO 9660 descriptors at 16, the UDF recognition sequence
// after them, the UDF head with its Anchor at 256 and the descriptors that follow it.
constexpr int64_t HeadBlocks = 512;
// A session's last blocks and the recorded area's: readers look for an Anchor in the
// last block, a few before it, and 256 before it.
constexpr int64_t TailBlocks = 512;
// One write: 1 MiB.
constexpr int64_t PieceBlocks = 512;

// Where writing must stop: the end of an image file (never grown), or the end of the
// recorded area of a disc, in whole clusters: the next writable address libisoburn
// knows, or past it what the content points at (a UDF-only volume, which libisoburn
// does not take for sessions, ends with Anchors far beyond its first blocks).
int64_t Limit(const TDrive& drive) {
  const TRecorder& recorder = drive.Recorder();
  struct stat st {};
  if (recorder.Image && ::stat(recorder.Address.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return (int64_t(st.st_size) + BlockBytes - 1) / BlockBytes;
  int lba = 0, nwa = 0;
  if (isoburn_disc_track_lba_nwa(drive.Get(), nullptr, 0, &lba, &nwa) != 1 || nwa < 0) nwa = 0;
  const int64_t used = std::max<int64_t>(nwa, UsedAreaEnd(drive.Get()));
  return std::max<int64_t>((used + Cluster - 1) / Cluster * Cluster, HeadBlocks);
}

uint32_t Le32(const std::vector<char>& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// A UDF descriptor of the given tag at block, or false.
bool ReadTagged(const TDrive& drive, int64_t block, int tag, std::vector<char>& b) {
  b.assign(BlockBytes, 0);
  off_t got = 0;
  if (burn_read_data(drive.Get(), off_t(block) * BlockBytes, b.data(), BlockBytes, &got, 2) <= 0 || got != BlockBytes)
    return false;
  return uint8_t(b[0]) == tag && b[1] == 0 && Le32(b, 12) == uint32_t(block);  // at its own place
}

// The main and reserve descriptor sequences an Anchor at block names, and the first
// blocks of each partition they describe (the file set and the root's entries): a
// volume's sequences may lie anywhere, and a reader that finds one Anchor left, or
// that scans for descriptors, finds them.
void AddSequencesOf(const TDrive& drive, int64_t block, std::vector<TBlockRange>& areas) {
  std::vector<char> b;
  if (!ReadTagged(drive, block, 2, b)) return;
  for (size_t at : {size_t(16), size_t(24)}) {
    const int64_t bytes = Le32(b, at), start = Le32(b, at + 4);
    if (bytes <= 0) continue;
    const int64_t end = start + std::min<int64_t>((bytes + BlockBytes - 1) / BlockBytes, 64);
    areas.push_back({start, end});
    std::vector<char> d;
    for (int64_t n = start; n < end; ++n)
      if (ReadTagged(drive, n, 5, d)) areas.push_back({Le32(d, 188), int64_t(Le32(d, 188)) + HeadBlocks});
  }
}

}  // namespace

std::vector<TBlockRange> AreasToWipe(const TDrive& drive, bool everything) {
  const int64_t limit = Limit(drive);
  std::vector<TBlockRange> areas;
  if (everything) {
    areas.push_back({0, limit});
    return areas;
  }
  areas.push_back({0, HeadBlocks});
  areas.push_back({limit - TailBlocks, limit});
  // The Anchors at 256, N - 256 and N of a volume read from block 0, N its last block or
  // the recorded area's.
  const int64_t used = UsedAreaEnd(drive.Get());
  for (const int64_t anchor : {int64_t(256), used - 257, used - 1, limit - 257, limit - 1})
    if (anchor >= 0) AddSequencesOf(drive, anchor, areas);
  // Every session the emulation knows of, each with its own descriptors and Anchors.
  if (const TTocDiscPtr disc {isoburn_toc_drive_get_disc(drive.Get())}) {
    int sessionCount = 0;
    isoburn_toc_session** sessions = isoburn_toc_disc_get_sessions(disc.get(), &sessionCount);
    for (int i = 0; sessions && i < sessionCount; ++i) {
      int trackCount = 0;
      isoburn_toc_track** tracks = isoburn_toc_session_get_tracks(sessions[i], &trackCount);
      for (int t = 0; tracks && t < trackCount; ++t) {
        int start = 0, blocks = 0;
        char volume[33];
        if (isoburn_toc_track_get_emul(tracks[t], &start, &blocks, volume, 0) != 1) {
          burn_toc_entry entry {};
          isoburn_toc_track_get_entry(tracks[t], &entry);
          if (!(entry.extensions_valid & 1)) continue;
          start = entry.start_lba;
          blocks = entry.track_blocks;
        }
        if (start < 0 || blocks <= 0) continue;
        areas.push_back({start, int64_t(start) + std::min<int64_t>(blocks, HeadBlocks)});
        areas.push_back({int64_t(start) + blocks - std::min<int64_t>(blocks, TailBlocks), int64_t(start) + blocks});
      }
    }
  }
  // In whole clusters, inside the limit, in order and without overlaps.
  for (TBlockRange& a : areas) {
    a.Start = std::clamp<int64_t>(a.Start / Cluster * Cluster, 0, limit);
    a.End = std::clamp<int64_t>((a.End + Cluster - 1) / Cluster * Cluster, 0, limit);
  }
  std::sort(areas.begin(), areas.end(), [](const TBlockRange& a, const TBlockRange& b) { return a.Start < b.Start; });
  std::vector<TBlockRange> merged;
  for (const TBlockRange& a : areas) {
    if (a.End <= a.Start) continue;
    if (!merged.empty() && a.Start <= merged.back().End)
      merged.back().End = std::max(merged.back().End, a.End);
    else
      merged.push_back(a);
  }
  return merged;
}

void WipeAreas(const TDrive& drive, const std::vector<TBlockRange>& areas,
               const std::function<void(int64_t, int64_t)>& progress) {
  int64_t total = 0;
  for (const TBlockRange& a : areas) total += a.End - a.Start;
  std::vector<char> zeros(size_t(PieceBlocks * BlockBytes), 0);
  int64_t done = 0;
  // From the last block to the first: a wipe that is stopped leaves the medium's first
  // blocks, which tell Pellwyn and every reader that it holds data, until nothing after
  // them leads a reader to a volume.
  for (size_t i = areas.size(); i-- > 0;) {
    for (int64_t end = areas[i].End; end > areas[i].Start;) {
      const int64_t count = std::min(PieceBlocks, end - areas[i].Start);
      const int64_t at = end - count;
      // The drive's buffer is flushed once, with the last piece.
      const bool last = i == 0 && at == areas[i].Start;
      if (burn_random_access_write(drive.Get(), off_t(at * BlockBytes), zeros.data(), off_t(count * BlockBytes),
                                   last ? 1 : 0) <= 0)
        Fail<TDiscEraseException>("Cannot overwrite block " + std::to_string(at) + " of the medium in " +
                                  drive.Recorder().Address);
      end = at;
      done += count;
      if (progress) progress(done, total);
    }
  }
}

}  // namespace burnia
