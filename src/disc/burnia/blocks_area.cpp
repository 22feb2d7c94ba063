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
#include <cstdio>
#include <cstring>
#include <random>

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

// The file the area goes into: a new file of a temporary name beside it, which takes
// the name only once the read went to its end, and is removed otherwise. A read that is
// killed leaves no file under the name that looks whole. The name is never an existing
// file nor a link: refused before a block is read, and never replaced when one took it
// meanwhile.
class TOutFile {
 public:
  explicit TOutFile(const std::string& path) : FPath(path) {
    if (path.empty()) return;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) Exists();
    if (errno != ENOENT) Fail();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // Cut so that the suffix fits within a name's 255 bytes.
    const std::string name = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 200);
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && FFd.Get() < 0; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".part-%06x", unsigned(entropy()) & 0xffffffu);
      FTemp = (slash == std::string::npos ? "" : folder) + name + suffix;
      // O_EXCL makes it new, a link at that name included.
      FFd = TFd(::open(FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
      if (FFd.Get() < 0 && errno != EEXIST) Fail();
    }
    if (FFd.Get() < 0 || ::fstat(FFd.Get(), &st) != 0) Fail();
    FDev = st.st_dev;
    FIno = st.st_ino;
  }
  ~TOutFile() {
    if (FFd.Get() < 0 || FKept) return;
    struct stat now {};
    // Only the file made here: never one that took its name meanwhile.
    if (::lstat(FTemp.c_str(), &now) == 0 && now.st_dev == FDev && now.st_ino == FIno) ::unlink(FTemp.c_str());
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
  // The file is whole: on the disk, then under its name.
  void Keep() {
    if (FFd.Get() < 0) return;
    if (::fsync(FFd.Get()) != 0) Fail();
    if (::renameat2(AT_FDCWD, FTemp.c_str(), AT_FDCWD, FPath.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) Exists();
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) Fail();
      // A file system that cannot rename without replacing: a second link, which an
      // existing name refuses as well; without links, a look just before the rename.
      if (::link(FTemp.c_str(), FPath.c_str()) == 0) {
        ::unlink(FTemp.c_str());
      } else {
        struct stat st {};
        if (errno == EEXIST || ::lstat(FPath.c_str(), &st) == 0) Exists();
        if (::rename(FTemp.c_str(), FPath.c_str()) != 0) Fail();
      }
    }
    FKept = true;
    // The new name on the disk as well.
    const size_t slash = FPath.rfind('/');
    const TFd folder(::open(slash == std::string::npos ? "." : FPath.substr(0, slash + 1).c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
  }

 private:
  [[noreturn]] void Exists() const {
    throw TDiscException(FPath + " exists already: Pellwyn does not overwrite it; remove it or name another file");
  }
  [[noreturn]] void Fail() const {
    throw TDiscException("Cannot write " + FPath + ": " + std::strerror(errno ? errno : EIO));
  }
  std::string FPath, FTemp;
  TFd FFd;
  dev_t FDev = 0;
  ino_t FIno = 0;
  bool FKept = false;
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

// A newest session without UDF (another program's) leaves the first session's UDF
// volume in the image, which UDF readers would show in place of the newest tree: the
// recognition sequence after block 16's descriptors and the Anchor at 256 go, and
// every reader takes the ISO 9660 tree that block 16 leads to.
void ForgetOlderUdf(TOutFile& out) {
  std::vector<uint8_t> block(kBlockBytes), zeros(kBlockBytes, 0);
  for (uint32_t b = 16; b < 32 && out.ReadAt(b, block); ++b)
    for (const char* id : {"BEA01", "NSR02", "NSR03", "TEA01"})
      if (std::memcmp(block.data() + 1, id, 5) == 0) out.WriteAt(b, zeros);
  if (out.ReadAt(256, block) && block[0] == 2 && block[1] == 0) out.WriteAt(256, zeros);
}

// The image of a medium with a table of contents and several sessions: its first
// session's head is changed as an activation of the newest session changes it, so that
// a reader of the file, which starts at block 0, mounts what a reader of the disc does.
void LeadToNewestSession(const TDrive& drive, TOutFile& out) {
  const TPatchReader read = [&](uint32_t from, std::vector<uint8_t>& into) { return out.ReadAt(from, into); };
  TActivation activation;
  if (!NewestSessionActivation(drive.Get(), read, &activation)) return;
  for (const TPatch& patch : ActivationPatches(activation, read)) out.WriteAt(patch.From, patch.New);
  if (!activation.Udf) ForgetOlderUdf(out);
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
  // Told before the first read: a caller may see at once that the area is more than it
  // can take (a copy's target).
  if (progress && progress(TBlockProgress{0, report.TotalBlocks, 0})) {
    report.Cancelled = true;
    return report;
  }
  std::vector<char> buffer(size_t(kChunkBlocks) * kBlockBytes);
  for (int64_t lba = 0; lba < area.End; lba += kChunkBlocks) {
    const int count = int(std::min<int64_t>(kChunkBlocks, area.End - lba));
    // A gap is read once, as the drive gives it: what of it fails is zeros and no loss.
    const bool gap = area.InGap(lba, lba + count);
    const uint32_t bad = ReadChunk(drive.Get(), lba, count, buffer.data(), gap ? -1 : retries);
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
