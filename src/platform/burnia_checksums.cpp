// The medium's newest session read against the MD5 sums libisofs records in it: each
// file's content against its own sum, the session's blocks against the session's. No
// source folder is needed, so a disc can be checked years after its burn.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/burnia.h"

namespace burnia {
namespace {

// One MD5 computation; disposed of on every way out.
class TMd5 {
 public:
  TMd5() {
    // A failed start throws before any context exists, so the destructor has nothing to end.
    if (iso_md5_start(&FContext) != 1) throw TDiscException("Cannot start an MD5 computation");
  }
  ~TMd5() {
    // A context still open, after a throw or a return before Matches, is ended here and its sum is
    // thrown away.
    if (!FContext) return;
    char ignored[16];
    iso_md5_end(&FContext, ignored);
  }
  TMd5(const TMd5&) = delete;
  TMd5& operator=(const TMd5&) = delete;
  void Add(char* data, int length) { iso_md5_compute(FContext, data, length); }
  // Whether what was added has the sum recorded.
  bool Matches(char recorded[16]) {
    // Ending the computation consumes the context, so Matches is called at most once and no Add
    // follows it.
    char sum[16];
    iso_md5_end(&FContext, sum);
    return iso_md5_match(sum, recorded) != 0;
  }

 private:
  void* FContext = nullptr;
};

// 1 MiB holds 512 blocks of 2048 bytes.
constexpr int kChunk = 1 << 20;  // a multiple of the block size

class TChecksumReader {
 public:
  TChecksumReader(const TDrive& drive, const TChecksumSink& progress) : FDrive(drive), FProgress(progress) {}

  TChecksumReport Run() {
    const auto status = isoburn_disc_get_status(FDrive.Get());
    if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
      Fail<TDiscException>("No readable medium in " + FDrive.Recorder().Address);
    TakeMessages();
    FImage = ReadImage(FDrive.Get(), true);
    // The recorded session sum counts only when the call returns 1 and covers at least one block.
    FSessionRecorded = iso_image_get_session_md5(FImage.get(), &FStart, &FEnd, FSessionSum, 0) == 1 && FEnd > FStart;
    CollectFiles(iso_image_get_root(FImage.get()), "");
    // With neither a session sum nor any file sum, the report goes back as it was built by
    // default, without reading anything.
    if (!FSessionRecorded && FFiles.empty()) return FReport;  // coNoChecksums
    FReport.SessionRecorded = FSessionRecorded;
    // A recorded session of 1000 blocks adds 2,048,000 bytes, and the file sizes are added to it,
    // so progress spans both passes.
    FTotal = FSessionRecorded ? int64_t(FEnd - FStart) * 2048 : 0;
    for (const TFile& f : FFiles) FTotal += f.Size;
    FBuffer.resize(kChunk);
    // The session is read before the files; a cancel returns what was gathered so far, marked
    // coCancelled.
    if (FSessionRecorded && !CheckSession()) return Cancelled();
    for (TFile& f : FFiles)
      if (!CheckFile(f)) return Cancelled();
    // A missing session sum does not count against equality; any file mismatch or unreadable file
    // does.
    const bool equal = (!FSessionRecorded || FReport.SessionEqual) && FReport.Mismatches.empty() &&
                       FReport.Unreadable.empty();
    FReport.Outcome = equal ? coEqual : coDifferent;
    return FReport;
  }

 private:
  struct TFile {
    IsoFile* File;
    std::string Path;
    int64_t Size;
    char Sum[16];
  };

  // Files with a recorded sum, depth first in the tree's order.
  void CollectFiles(IsoDir* dir, const std::string& path) {
    IsoDirIter* raw = nullptr;
    if (iso_dir_get_children(dir, &raw) < 0) return;
    const TDirIterPtr iter(raw);
    IsoNode* child = nullptr;
    while (iso_dir_iter_next(iter.get(), &child) == 1) {
      const std::string childPath = path + "/" + iso_node_get_name(child);
      if (iso_node_get_type(child) == LIBISO_DIR) {
        CollectFiles(reinterpret_cast<IsoDir*>(child), childPath);
      } else if (iso_node_get_type(child) == LIBISO_FILE) {
        IsoFile* file = reinterpret_cast<IsoFile*>(child);
        TFile f{file, childPath, int64_t(iso_file_get_size(file)), {}};
        // Sum is filled only when the call returns 1; files without it are only counted.
        if (iso_file_get_md5(FImage.get(), file, f.Sum, 0) == 1)
          FFiles.push_back(f);
        else
          ++FReport.FilesWithoutSum;
      }
    }
  }

  // True only when a sink is set and it asks to cancel, so without a sink nothing is ever
  // cancelled.
  bool Tell(const std::string& path) {
    TChecksumProgress p;
    p.DoneBytes = FDone;
    p.TotalBytes = FTotal;
    p.Path = path;
    return FProgress && FProgress(p);
  }

  // False when a cancel was asked for.
  bool CheckSession() {
    TMd5 md5;
    bool readable = true;
    for (int64_t lba = FStart; lba < int64_t(FEnd);) {
      if (Tell("")) return false;
      // Reads at most 512 blocks (kChunk / 2048): 1300 blocks left give reads of 512, 512 and 276.
      const int blocks = int(std::min<int64_t>(kChunk / 2048, int64_t(FEnd) - lba));
      off_t count = 0;
      // A failed read stops the pass, and the session is reported as not equal.
      if (burn_read_data(FDrive.Get(), off_t(lba) * 2048, FBuffer.data(), off_t(blocks) * 2048, &count, 2) <= 0) {
        readable = false;
        break;
      }
      md5.Add(FBuffer.data(), blocks * 2048);
      lba += blocks;
      FDone += int64_t(blocks) * 2048;
    }
    FReport.SessionEqual = readable && md5.Matches(FSessionSum);
    // After an early stop the progress still moves past the whole session, so the file pass starts
    // where the total expects it.
    FDone = int64_t(FEnd - FStart) * 2048;
    TakeMessages();  // a read error is reported as the session's mismatch
    return true;
  }

  bool CheckFile(TFile& f) {
    // The end is computed before reading, so a file that stops short still moves the progress by
    // its full size.
    const int64_t end = FDone + f.Size;
    if (Tell(f.Path)) return false;
    bool readable = false, equal = false;
    if (IsoStream* stream = iso_file_get_stream(f.File)) {
      iso_stream_ref(stream);
      const TIsoStreamPtr owned(stream);
      if (iso_stream_open(stream) >= 0) {
        TMd5 md5;
        int64_t left = f.Size;
        readable = true;
        while (left > 0) {
          const int got = iso_stream_read(stream, FBuffer.data(), size_t(std::min<int64_t>(kChunk, left)));
          // A read giving nothing before Size bytes have come makes the file unreadable, not a
          // mismatch.
          if (got <= 0) {
            readable = false;
            break;
          }
          md5.Add(FBuffer.data(), got);
          left -= got;
          FDone += got;
          // A cancel in the middle of a file closes its stream and leaves the file out of every
          // count.
          if (Tell(f.Path)) {
            iso_stream_close(stream);
            return false;
          }
        }
        iso_stream_close(stream);
        equal = readable && md5.Matches(f.Sum);
      }
    }
    FDone = end;
    TakeMessages();
    // A file without a stream, or whose stream will not open, is listed as unreadable.
    if (!readable)
      FReport.Unreadable.push_back(f.Path);
    else if (!equal)
      FReport.Mismatches.push_back(f.Path);
    // Every file that was finished is counted, unreadable and mismatched ones included.
    ++FReport.FilesChecked;
    return true;
  }

  TChecksumReport Cancelled() {
    FReport.Outcome = coCancelled;
    return FReport;
  }

  const TDrive& FDrive;
  const TChecksumSink& FProgress;
  TIsoImagePtr FImage;
  bool FSessionRecorded = false;
  uint32_t FStart = 0, FEnd = 0;
  char FSessionSum[16] = {};
  std::vector<TFile> FFiles;
  std::vector<char> FBuffer;
  int64_t FDone = 0, FTotal = 0;
  TChecksumReport FReport;
};

}  // namespace

TChecksumReport CheckChecksums(const TDrive& drive, const TChecksumSink& progress) {
  return TChecksumReader(drive, progress).Run();
}

}  // namespace burnia
