// The medium's blocks against an image file's, block by block: what a burn of the image
// is verified by. Differing runs are named by the files the image's own tree places
// there, as libisofs imports it.
#include "disc/burnia/blocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace burnia {

namespace {

bool ReadBlocks(burn_drive* drive, int64_t lba, int count, char* into) {
  off_t got = 0;
  // bit1: no message for a read error, which the report names; bit2: no retry of
  // libburn's own, the caller retries block by block.
  return burn_read_data(drive, off_t(lba) * kBlockBytes, into, off_t(count) * kBlockBytes, &got, 2 | 4) > 0 &&
         got == off_t(count) * kBlockBytes;
}

// The medium holds something to read; raises why not.
void NeedReadable(const TDrive& drive) {
  const auto status = isoburn_disc_get_status(drive.Get());
  if (status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL) return;
  if (status == BURN_DISC_BLANK) throw TDiscException(BlankMediumText(drive.Recorder().Address));
  FailUnusable(drive);
}

// The blocks the medium can be asked for: READ CAPACITY, or the file's size.
int64_t ReadableBlocks(const TDrive& drive, int64_t otherwise) {
  int capacity = 0;
  return burn_get_read_capacity(drive.Get(), &capacity, 0) > 0 ? int64_t(capacity) : otherwise;
}

// Names the files of each run.
void NameFiles(const TFileMap& map, std::vector<TBlockExtent>& runs) {
  for (TBlockExtent& run : runs) run.Files = map.FilesIn(run.First, run.Count);
}

// The image file, read in the medium's chunks; its last block padded with zeros.
class TImageFile {
 public:
  explicit TImageFile(const std::string& path) : FPath(path), FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (FFd.Get() < 0 || ::fstat(FFd.Get(), &st) != 0) Fail();
    FBytes = S_ISREG(st.st_mode) ? int64_t(st.st_size) : int64_t(::lseek(FFd.Get(), 0, SEEK_END));
    if (FBytes < 0) Fail();
  }
  int64_t Blocks() const { return (FBytes + kBlockBytes - 1) / kBlockBytes; }
  void Read(int64_t lba, int count, char* into) const {
    std::memset(into, 0, size_t(count) * kBlockBytes);
    const int64_t from = lba * kBlockBytes;
    const int64_t want = std::min<int64_t>(int64_t(count) * kBlockBytes, FBytes - from);
    for (int64_t done = 0; done < want;) {
      const ssize_t got = ::pread(FFd.Get(), into + done, size_t(want - done), off_t(from + done));
      if (got <= 0) Fail();
      done += got;
    }
  }

 private:
  [[noreturn]] void Fail() const {
    throw TDiscException("Cannot read the image file " + FPath + ": " + std::strerror(errno ? errno : EIO));
  }
  std::string FPath;
  TFd FFd;
  int64_t FBytes = 0;
};

}  // namespace

uint32_t ReadChunk(burn_drive* drive, int64_t lba, int count, char* into, int retries) {
  if (ReadBlocks(drive, lba, count, into)) return 0;
  if (retries < 0) {
    std::memset(into, 0, size_t(count) * kBlockBytes);
    return count >= 32 ? ~uint32_t(0) : (uint32_t(1) << count) - 1;
  }
  uint32_t bad = 0;
  for (int b = 0; b < count; ++b) {
    char* at = into + size_t(b) * kBlockBytes;
    // The first read alone finds the blocks that fail; the retries are for those only.
    bool read = false;
    for (int t = 0; t <= retries && !read; ++t) read = ReadBlocks(drive, lba + b, 1, at);
    if (read) continue;
    std::memset(at, 0, kBlockBytes);
    bad |= uint32_t(1) << b;
  }
  return bad;
}

void AddBlocks(std::vector<TBlockExtent>& runs, int64_t first, int64_t count) {
  if (count <= 0) return;
  if (!runs.empty() && runs.back().First + runs.back().Count == first) {
    runs.back().Count += count;
    return;
  }
  TBlockExtent run;
  run.First = first;
  run.Count = count;
  runs.push_back(run);
}

int64_t BlocksIn(const std::vector<TBlockExtent>& runs) {
  int64_t n = 0;
  for (const TBlockExtent& r : runs) n += r.Count;
  return n;
}

void TFileMap::Build(IsoImage* image) {
  Walk(iso_image_get_root(image), "");
  std::sort(FExtents.begin(), FExtents.end(), [](const TExtent& a, const TExtent& b) { return a.Start < b.Start; });
  FMaxEnd.clear();
  int64_t furthest = 0;
  for (const TExtent& e : FExtents) FMaxEnd.push_back(furthest = std::max(furthest, e.End));
}

void TFileMap::Walk(IsoDir* dir, const std::string& path) {
  IsoDirIter* raw = nullptr;
  if (iso_dir_get_children(dir, &raw) < 0) return;
  const TDirIterPtr iter(raw);
  IsoNode* child = nullptr;
  while (iso_dir_iter_next(iter.get(), &child) == 1) {
    const std::string childPath = path + "/" + iso_node_get_name(child);
    if (iso_node_get_type(child) == LIBISO_DIR) {
      Walk(reinterpret_cast<IsoDir*>(child), childPath);
      continue;
    }
    if (iso_node_get_type(child) != LIBISO_FILE) continue;
    int count = 0;
    iso_file_section* sections = nullptr;
    if (iso_file_get_old_image_sections(reinterpret_cast<IsoFile*>(child), &count, &sections, 0) != 1) continue;
    const TMalloced<iso_file_section> held(sections);
    FPaths.push_back(childPath);
    for (int i = 0; i < count; ++i) {
      if (sections[i].size == 0) continue;
      const int64_t start = sections[i].block;
      FExtents.push_back({start, start + (int64_t(sections[i].size) + kBlockBytes - 1) / kBlockBytes, FPaths.size() - 1});
    }
  }
}

std::vector<std::string> TFileMap::FilesIn(int64_t first, int64_t count) const {
  const int64_t end = first + count;
  // The extents that start before the run's end; of those, the ones reaching into it,
  // found backwards for as long as any earlier one reaches that far.
  size_t i = size_t(std::lower_bound(FExtents.begin(), FExtents.end(), end,
                                     [](const TExtent& e, int64_t at) { return e.Start < at; }) -
                    FExtents.begin());
  std::vector<size_t> hit;
  while (i > 0 && FMaxEnd[i - 1] > first) {
    --i;
    if (FExtents[i].End > first && std::find(hit.begin(), hit.end(), FExtents[i].Path) == hit.end())
      hit.push_back(FExtents[i].Path);
  }
  std::vector<std::string> files;
  for (auto p = hit.rbegin(); p != hit.rend(); ++p) files.push_back(FPaths[*p]);
  return files;
}

TFileMap MapOfImageFile(const std::string& path) {
  TFileMap map;
  try {
    TRecorder file;
    file.Address = path;
    file.LibAddress = "stdio:" + path;
    file.Image = true;
    const TDrive drive(file, duRead);
    const auto status = isoburn_disc_get_status(drive.Get());
    if (status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL) map.Build(ReadImage(drive.Get()).get());
  } catch (const TDiscException&) {
    // No tree to name files by: the runs go unnamed.
  }
  TakeMessages();
  return map;
}

TBlockReport CompareWithImage(const TDrive& drive, const std::string& imagePath, const TBlockSink& progress) {
  constexpr int kRetries = 2;  // each block of a failed read: three reads in all
  const TImageFile image(imagePath);
  NeedReadable(drive);
  TakeMessages();
  TBlockReport report;
  report.TotalBlocks = image.Blocks();
  // Blocks the medium does not have are different from the image's without a read.
  const int64_t readable = std::min(report.TotalBlocks, ReadableBlocks(drive, report.TotalBlocks));
  std::vector<char> medium(size_t(kChunkBlocks) * kBlockBytes), own(medium.size());
  for (int64_t lba = 0; lba < readable; lba += kChunkBlocks) {
    const int count = int(std::min<int64_t>(kChunkBlocks, readable - lba));
    const uint32_t bad = ReadChunk(drive.Get(), lba, count, medium.data(), kRetries);
    image.Read(lba, count, own.data());
    for (int b = 0; b < count; ++b) {
      const size_t at = size_t(b) * kBlockBytes;
      if (bad & (uint32_t(1) << b))
        AddBlocks(report.Unreadable, lba + b, 1);
      else if (std::memcmp(medium.data() + at, own.data() + at, kBlockBytes) != 0)
        AddBlocks(report.Different, lba + b, 1);
    }
    report.BlocksRead = lba + count;
    // Told every 1 MiB and at the end.
    if ((lba / kChunkBlocks) % 16 != 15 && report.BlocksRead < readable) continue;
    const TBlockProgress p{report.BlocksRead, report.TotalBlocks, BlocksIn(report.Different) + BlocksIn(report.Unreadable)};
    if (progress && progress(p)) {
      report.Cancelled = true;
      break;
    }
  }
  if (!report.Cancelled) AddBlocks(report.Different, readable, report.TotalBlocks - readable);
  TakeMessages();
  if (report.Different.empty() && report.Unreadable.empty()) return report;
  const TFileMap map = MapOfImageFile(imagePath);
  NameFiles(map, report.Different);
  NameFiles(map, report.Unreadable);
  return report;
}

}  // namespace burnia
