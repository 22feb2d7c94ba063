// What an erase overwrites on media that libisoburn's emulation gives sessions:
// overwriteable discs and image files, where no drive command blanks anything.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/burnia/library.h"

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
// recorded area of a disc, in whole clusters.
int64_t Limit(const TDrive& drive) {
  const TRecorder& recorder = drive.Recorder();
  struct stat st {};
  if (recorder.Image && ::stat(recorder.Address.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return (int64_t(st.st_size) + BlockBytes - 1) / BlockBytes;
  int lba = 0, nwa = 0;
  if (isoburn_disc_track_lba_nwa(drive.Get(), nullptr, 0, &lba, &nwa) != 1 || nwa < 0) nwa = 0;
  return std::max<int64_t>((int64_t(nwa) + Cluster - 1) / Cluster * Cluster, HeadBlocks);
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
  for (size_t i = 0; i < areas.size(); ++i) {
    for (int64_t at = areas[i].Start; at < areas[i].End;) {
      const int64_t count = std::min(PieceBlocks, areas[i].End - at);
      // The drive's buffer is flushed once, with the last piece.
      const bool last = i + 1 == areas.size() && at + count == areas[i].End;
      if (burn_random_access_write(drive.Get(), off_t(at * BlockBytes), zeros.data(), off_t(count * BlockBytes),
                                   last ? 1 : 0) <= 0)
        Fail<TDiscEraseException>("Cannot overwrite block " + std::to_string(at) + " of the medium in " +
                                  drive.Recorder().Address);
      at += count;
      done += count;
      if (progress) progress(done, total);
    }
  }
}

}  // namespace burnia
