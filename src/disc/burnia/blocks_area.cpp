// The medium's recorded area read as a reader mounts it, every session, into a file or
// nowhere (a readability scan). Blocks that stay unreadable read as zeros and are
// reported with the files of the medium's newest tree that lie there. A file has no
// table of contents: the image of a disc of several sessions leads its readers to the
// newest one as an image file that Pellwyn appends to does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disc/burnia/activation.h"
#include "disc/burnia/blocks.h"
#include "disc/burnia/used_area.h"

namespace burnia {

namespace {

// Where the recorded area ends, and where in it the sessions lie: blocks outside them
// (the gaps between sessions of a medium with a table of contents) read as the drive
// gives them, and a gap that cannot be read is zeros and no loss.
struct TArea {
  int64_t End = 0;
  std::vector<TBlockRange> Sessions;  // empty: all of it is one
  bool InGap(int64_t first, int64_t end) const {
    if (Sessions.empty()) return false;
    return std::none_of(Sessions.begin(), Sessions.end(),
                        [&](const TBlockRange& s) { return s.Start < end && first < s.End; });
  }
};

// The volume a reader mounts on media read as one session (image files, overwriteable
// discs): block 0's descriptors count it from block 0, and the newest session's own
// count from its start; 0 when neither is ISO 9660.
// Blu-ray drives write whole 64 KiB clusters: the newest session's last one, padded
// behind the volume, is part of what was written (our sessions repeat the UDF Anchor
// in its last block).
int64_t EmulatedVolumeEnd(burn_drive* drive) {
  int64_t end = 0;
  int blocks = 0, start = 0;
  if (isoburn_read_iso_head(drive, 0, &blocks, nullptr, 0) > 0) end = blocks;
  if (isoburn_disc_get_msc1(drive, &start) > 0 && start > 0 && isoburn_read_iso_head(drive, start, &blocks, nullptr, 0) > 0)
    end = std::max<int64_t>(end, int64_t(start) + blocks);
  int profile = 0;
  char name[80] = "";
  if (end > 0 && burn_disc_get_profile(drive, &profile, name) == 1 && profile >= 0x40 && profile <= 0x43)
    end = start + (end - start + 31) / 32 * 32;
  return end;
}

TArea RecordedArea(const TDrive& drive) {
  burn_drive* d = drive.Get();
  TArea area;
  int capacity = 0;
  const bool capacityKnown = burn_get_read_capacity(d, &capacity, 0) > 0;
  // libisoburn calls an overwriteable medium that holds no ISO 9660 volume (a UDF-only
  // image) unsuitable (-1): it is still read as one session.
  if (isoburn_needs_emulation(d) != 0) {
    // A volume that runs past what the medium holds is cut short: its missing blocks
    // are unreadable, and reported.
    // What lies after the volume and is pointed at (a hybrid image's partitions, a UDF
    // volume's last Anchor) is part of what the medium holds.
    area.End = std::max(EmulatedVolumeEnd(d), UsedAreaEnd(d));
    // An image file holds all it is: what nothing points at (a maker's padding) too.
    struct stat file {};
    if (drive.Recorder().Image && ::stat(drive.Recorder().Address.c_str(), &file) == 0)
      area.End = std::max<int64_t>(area.End, (file.st_size + kBlockBytes - 1) / kBlockBytes);
    if (area.End == 0 && capacityKnown) area.End = capacity;
  } else {
    // Each session as its table of contents has it; its volume alone is what a reader
    // reads, so the rest of it (CD's run-out blocks) counts with the gaps.
    for (const TSessionSpan& s : SessionsOf(d)) {
      int blocks = 0;
      const bool volume = isoburn_read_iso_head(d, s.Start, &blocks, nullptr, 0) > 0 && blocks > 0 && blocks <= s.Blocks;
      area.Sessions.push_back({s.Start, int64_t(s.Start) + (volume ? blocks : s.Blocks)});
      area.End = int64_t(s.Start) + s.Blocks;
    }
    // The end of the last track that READ CAPACITY leaves out is no data.
    if (capacityKnown) area.End = std::min<int64_t>(area.End, capacity);
  }
  TakeMessages();
  if (area.End <= 0)
    throw TDiscException("Cannot tell where the data on the medium in " + drive.Recorder().Address + " ends");
  return area;
}

// The file the area goes into: made new, never through a link, and removed again
// unless the read went to its end.
class TOutFile {
 public:
  explicit TOutFile(const std::string& path) : FPath(path) {
    if (path.empty()) return;
    // O_EXCL refuses an existing name, a link included, dangling or not.
    FFd = TFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (FFd.Get() < 0 && errno == EEXIST)
      throw TDiscException(path + " exists already: Pellwyn does not overwrite it; remove it or name another file");
    struct stat st {};
    if (FFd.Get() < 0 || ::fstat(FFd.Get(), &st) != 0) Fail();
    FDev = st.st_dev;
    FIno = st.st_ino;
  }
  ~TOutFile() {
    if (FFd.Get() < 0 || FKeep) return;
    struct stat now {};
    // Only the file made here: never one that took its name meanwhile.
    if (::stat(FPath.c_str(), &now) == 0 && now.st_dev == FDev && now.st_ino == FIno) ::unlink(FPath.c_str());
  }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  void Write(const char* data, size_t bytes) {
    if (FFd.Get() < 0) return;
    while (bytes > 0) {
      const ssize_t put = ::write(FFd.Get(), data, bytes);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) Fail();
      data += put;
      bytes -= size_t(put);
    }
  }
  bool ReadAt(uint32_t block, std::vector<uint8_t>& into) const {
    return FFd.Get() >= 0 && ::pread(FFd.Get(), into.data(), into.size(), off_t(block) * kBlockBytes) == ssize_t(into.size());
  }
  void WriteAt(uint32_t block, const std::vector<uint8_t>& data) {
    if (::pwrite(FFd.Get(), data.data(), data.size(), off_t(block) * kBlockBytes) != ssize_t(data.size())) Fail();
  }
  void Keep() {
    if (FFd.Get() >= 0 && ::fsync(FFd.Get()) != 0) Fail();
    FKeep = true;
  }

 private:
  [[noreturn]] void Fail() const {
    throw TDiscException("Cannot write " + FPath + ": " + std::strerror(errno ? errno : EIO));
  }
  std::string FPath;
  TFd FFd;
  dev_t FDev = 0;
  ino_t FIno = 0;
  bool FKeep = false;
};

// The medium's newest tree as a map; empty when it cannot be imported.
TFileMap MapOfMedium(const TDrive& drive) {
  TFileMap map;
  try {
    map.Build(ReadImage(drive.Get()).get());
  } catch (const TDiscException&) {
    // The runs go unnamed.
  }
  TakeMessages();
  return map;
}

// The image of a medium with a table of contents and several sessions: its first
// session's head is changed as an activation of the newest session changes it, so that
// a reader of the file, which starts at block 0, mounts what a reader of the disc does.
void LeadToNewestSession(const TDrive& drive, TOutFile& out) {
  const TPatchReader read = [&](uint32_t from, std::vector<uint8_t>& into) { return out.ReadAt(from, into); };
  TActivation activation;
  if (!NewestSessionActivation(drive.Get(), read, &activation)) return;
  for (const TPatch& patch : ActivationPatches(activation, read)) out.WriteAt(patch.From, patch.New);
}

}  // namespace

TBlockReport ReadRecordedArea(const TDrive& drive, const std::string& outPath, int retries, const TBlockSink& progress) {
  const auto status = isoburn_disc_get_status(drive.Get());
  if (status == BURN_DISC_BLANK) throw TDiscException(BlankMediumText(drive.Recorder().Address));
  if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) FailUnusable(drive);
  TakeMessages();
  const TArea area = RecordedArea(drive);
  TOutFile out(outPath);
  TBlockReport report;
  report.TotalBlocks = area.End;
  std::vector<char> buffer(size_t(kChunkBlocks) * kBlockBytes);
  for (int64_t lba = 0; lba < area.End; lba += kChunkBlocks) {
    const int count = int(std::min<int64_t>(kChunkBlocks, area.End - lba));
    // A gap is read once, as the drive gives it.
    const bool gap = area.InGap(lba, lba + count);
    const uint32_t bad = ReadChunk(drive.Get(), lba, count, buffer.data(), gap ? 0 : retries);
    for (int b = 0; b < count; ++b)
      if ((bad & (uint32_t(1) << b)) && !area.InGap(lba + b, lba + b + 1)) AddBlocks(report.Unreadable, lba + b, 1);
    out.Write(buffer.data(), size_t(count) * kBlockBytes);
    report.BlocksRead = lba + count;
    if ((lba / kChunkBlocks) % 16 != 15 && report.BlocksRead < area.End) continue;
    const TBlockProgress p{report.BlocksRead, report.TotalBlocks, BlocksIn(report.Unreadable)};
    if (progress && progress(p)) {
      report.Cancelled = true;
      return report;  // the partial file goes
    }
  }
  if (!outPath.empty() && area.Sessions.size() > 1) LeadToNewestSession(drive, out);
  out.Keep();
  TakeMessages();
  if (report.Unreadable.empty()) return report;
  const TFileMap map = MapOfMedium(drive);
  for (TBlockExtent& run : report.Unreadable) run.Files = map.FilesIn(run.First, run.Count);
  return report;
}

}  // namespace burnia
