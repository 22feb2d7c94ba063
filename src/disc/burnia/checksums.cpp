// The medium's newest session read against the MD5 sums libisofs records in it: each
// file's content against its own sum, the session's blocks against the session's. No
// source folder is needed, so a disc can be checked years after its burn. Sessions
// Pellwyn wrote with UDF carry a sum of ours over all their blocks as well, which the
// same read of the session checks. The files of the session are summed from the
// same read, on a second thread; files kept from earlier sessions are read apart.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "disc/burnia/library.h"
#include "disc/burnia/session_pass.h"
#include "disc/burnia/session_sum.h"
#include "udf/volume.h"

namespace burnia {
namespace {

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
    // The range libisofs's image of the session takes comes with its file sums; the sum
    // of that range only where libisofs recorded one (zeros where only the files have).
    static const char None[16] = {};
    FRangeKnown = iso_image_get_session_md5(FImage.get(), &FStart, &FEnd, FSessionSum, 0) == 1 && FEnd > FStart;
    FSessionRecorded = FRangeKnown && std::memcmp(FSessionSum, None, 16) != 0;
    FOwnRecorded = FindOwnSum();
    CollectFiles(iso_image_get_root(FImage.get()), "");
    if (!FSessionRecorded && !FOwnRecorded && !FOwnDamaged && FFiles.empty()) return FReport;  // coNoChecksums
    FReport.SessionRecorded = FSessionRecorded || FOwnRecorded || FOwnDamaged;
    // Our sum takes in every block libisofs's does (and its tags): a second MD5 over the
    // same blocks would find nothing the first does not, at the cost of a whole pass.
    if (FOwnRecorded && FSessionRecorded && FStart >= FOwn.Start && FEnd <= FOwn.Start + FOwn.Blocks)
      FSessionRecorded = false;
    if (FOwnRecorded) {
      // One read of the session for both sums.
      if (!FSessionRecorded) FStart = FEnd = FOwn.Start;  // [FStart, FEnd): libisofs's sum
      FReadFrom = std::min(FStart, FOwn.Start);
      FReadTo = std::max(FEnd, FOwn.Start + FOwn.Blocks);
    } else {
      FReadFrom = FStart;
      FReadTo = FEnd;
    }
    // What is read: the session's blocks, and the files that are read apart. Files the
    // read of the session sums are in its blocks, counted once.
    FTotal = FReport.SessionRecorded ? int64_t(FReadTo - FReadFrom) * 2048 : 0;
    if (!FReport.SessionRecorded)
      for (const TFile& f : FFiles) FTotal += f.Size;
    FBuffer.resize(kChunk);
    if (FReport.SessionRecorded && !CheckSession()) return Cancelled();
    for (TFile& f : FFiles)
      if (f.Verdict == TPassFile::vUndecided && !CheckFile(f)) return Cancelled();
    Report();
    const bool equal = (!FReport.SessionRecorded || FReport.SessionEqual) && FReport.Mismatches.empty() &&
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
    TPassFile::TVerdict Verdict = TPassFile::vUndecided;
    bool Readable = true;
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
        TFile f{file, childPath, int64_t(iso_file_get_size(file)), {}, TPassFile::vUndecided, true};
        if (iso_file_get_md5(FImage.get(), file, f.Sum, 0) == 1)
          FFiles.push_back(f);
        else
          ++FReport.FilesWithoutSum;
      }
    }
  }

  bool Tell(const std::string& path) {
    TChecksumProgress p;
    p.DoneBytes = FDone;
    p.TotalBytes = FTotal;
    p.Path = path;
    return FProgress && FProgress(p);
  }

  bool ReadBlock(uint32_t lba, uint8_t* into) {
    off_t count = 0;
    return burn_read_data(FDrive.Get(), off_t(lba) * 2048, reinterpret_cast<char*>(into), 2048, &count, 2) > 0 &&
           count == 2048;
  }

  // Our sum of the newest session, found from its start through either of the head's
  // two pointers to it: damage to one of them must not hide the sum.
  bool FindOwnSum() {
    const TTocDiscPtr toc(isoburn_toc_drive_get_disc(FDrive.Get()));
    if (!toc) return false;
    int sessions = 0;
    isoburn_toc_session** s = isoburn_toc_disc_get_sessions(toc.get(), &sessions);
    if (sessions < 1 || !s) return false;
    int tracks = 0;
    isoburn_toc_track** t = isoburn_toc_session_get_tracks(s[sessions - 1], &tracks);
    if (tracks < 1 || !t) return false;
    burn_toc_entry entry {};
    isoburn_toc_track_get_entry(t[0], &entry);
    if (!(entry.extensions_valid & 1) || entry.start_lba < 0) return false;
    const uint32_t start = uint32_t(entry.start_lba);
    int firstTracks = 0;
    isoburn_toc_track** first = isoburn_toc_session_get_tracks(s[0], &firstTracks);
    burn_toc_entry firstEntry {};
    if (firstTracks >= 1 && first) isoburn_toc_track_get_entry(first[0], &firstEntry);
    FFirstStart = (firstEntry.extensions_valid & 1) && firstEntry.start_lba >= 0 ? uint32_t(firstEntry.start_lba) : 0;
    bool found = OwnSumAt(start);
    // An image saved from a disc whose newest session is another program's, without
    // libisofs's sums: block 0 leads past the end of the session whose sum is found
    // there, so the tree read is not that session's.
    int volume = 0;
    if (found && !FRangeKnown && isoburn_needs_emulation(FDrive.Get()) == 1 &&
        isoburn_read_iso_head(FDrive.Get(), int(start), &volume, nullptr, 0) > 0 &&
        int64_t(start) + volume > int64_t(FOwn.Start) + FOwn.Blocks) {
      TakeMessages();
      FOwn = TSessionSum();
      return false;
    }
    // An image saved from a disc whose first session starts at block 0 is one session
    // to libisoburn, while block 0 leads to the newest, whose head ends where libisofs's
    // image of it begins.
    const uint32_t head = TSessionSum::Pointers[1] + 1;
    if (found && isoburn_needs_emulation(FDrive.Get()) == 1 && FRangeKnown && FStart >= start + FOwn.Blocks &&
        FStart >= head)
      return OwnSumAt(FStart - head);
    return found;
  }

  // The sum of the session at start; false when it has none or it cannot be found.
  bool OwnSumAt(uint32_t start) {
    // Two blocks of the head say where the sum is: damage to one leaves the other.
    uint8_t block[2048];
    bool expected = false, found = false;  // a block of ours says the session has a sum
    for (const uint32_t pointer : TSessionSum::Pointers) {
      if (found || !ReadBlock(start + pointer, block) || !TSessionSum::Marked(block)) continue;
      expected = true;
      TSessionSum at;
      if (!at.Decode(block, start + pointer, start, false) || !ReadBlock(at.SumBlock, block)) continue;
      found = FOwn.Decode(block, at.SumBlock, start, true) && FOwn.Blocks == at.Blocks;
    }
    TakeMessages();  // a block that cannot be read means no sum of ours
    // A sum of ours that is announced but cannot be found is damage like any other.
    FOwnDamaged = expected && !found;
    return found;
  }

  // On media read as one session (image files, overwriteable discs) readers reach the
  // newest session through blocks outside it, which the write rewrote after it: block
  // 0's ISO 9660 descriptors and UDF recognition sequence, the newest session's with
  // sizes counted from block 0; the first session's Anchor at 256 and, at its
  // partition's start, the file set. Whether they are sound and lead to this session.
  bool ActivationSound() {
    if (isoburn_needs_emulation(FDrive.Get()) != 1) return true;
    const uint32_t start = FOwn.Start;
    udf::TBlock zero {}, own {};
    bool terminated = false;
    // The recognition sequence is left out where an earlier session's files lie in its
    // blocks: then none of the three is there.
    bool recognitionEqual = true, recognitionAbsent = true;
    for (uint32_t b = 16, recognition = 0; b < 32 && recognition < 3; ++b) {
      if (!ReadBlock(b, zero.data()) || !ReadBlock(start + b, own.data())) return false;
      if (terminated) {
        ++recognition;  // BEA01, NSR02, TEA01, as the session has them
        recognitionEqual = recognitionEqual && zero == own;
        recognitionAbsent = recognitionAbsent && std::memcmp(zero.data() + 1, own.data() + 1, 5) != 0;
        continue;
      }
      if (own[0] == 255) {
        terminated = true;
      } else if (own[0] == 1 || own[0] == 2) {
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(own[80 + i]) << (8 * i);
        size += start;
        for (int i = 0; i < 4; ++i) own[80 + i] = own[87 - i] = uint8_t(size >> (8 * i));
      }
      if (zero != own) return false;
    }
    if (!terminated || !(recognitionEqual || recognitionAbsent)) return false;
    // The session's own partition start says whether the medium had a UDF volume before
    // it: then the write pointed that volume's Anchor and file set at this session;
    // without one the partition starts at the first session, and readers find this
    // session's volume through its own last block.
    udf::TBlock block {};
    uint32_t partition = 0;
    bool described = false;
    for (uint32_t b = start + 32; b < start + 48 && !described; ++b)
      described = ReadBlock(b, block.data()) && udf::ReadPartitionStart(block, b, &partition);
    uint32_t main = 0;
    const bool sound = described && (partition == FFirstStart ||
                                     (ReadBlock(256, block.data()) && udf::ReadAnchor(block, 256, &main) &&
                                      main == start + 32 && ReadBlock(partition, block.data()) &&
                                      udf::IsSoundDescriptor(block, 256, 0) && ReadBlock(partition + 1, block.data()) &&
                                      udf::IsSoundDescriptor(block, 8, 1)));
    TakeMessages();
    return sound;
  }

  // Adds the blocks of the chunk that lie in [from, to) to md5.
  static void AddRange(TMd5& md5, const TSessionPass::TChunk& c, uint32_t from, uint32_t to) {
    const uint32_t first = std::max(c.Lba, from), last = std::min(c.Lba + uint32_t(c.Blocks), to);
    if (first < last) md5.Add(c.Data + size_t(first - c.Lba) * 2048, int(last - first) * 2048);
  }

  // The extents of the files a pass over the session may sum: plain content, as
  // libisofs reads it from the medium (a filtered stream's data differ from its blocks).
  std::vector<TPassFile> PassFiles() const {
    std::vector<TPassFile> files(FFiles.size());
    for (size_t i = 0; i < FFiles.size(); ++i) {
      IsoStream* stream = iso_file_get_stream(FFiles[i].File);
      int count = 0;
      struct iso_file_section* sections = nullptr;
      if (FFiles[i].Size <= 0 || !stream || iso_stream_get_input_stream(stream, 0) ||
          iso_file_get_old_image_sections(FFiles[i].File, &count, &sections, 0) < 0)
        continue;
      const TMalloced<struct iso_file_section> held(sections);
      uint64_t bytes = 0;
      for (int k = 0; k < count; ++k) {
        files[i].Extents.push_back({sections[k].block, sections[k].size});
        bytes += sections[k].size;
      }
      if (bytes != uint64_t(FFiles[i].Size)) files[i].Extents.clear();
      std::memcpy(files[i].Sum, FFiles[i].Sum, 16);
    }
    return files;
  }

  // One read of the session: its sums on this thread, the sums of its files on another.
  // False when a cancel was asked for.
  bool CheckSession() {
    TMd5 md5, own;
    std::vector<TPassFile> files = PassFiles();
    TSessionPass pass(files, FReadFrom, FReadTo, kChunk / 2048);
    const int64_t sessionBytes = int64_t(FReadTo - FReadFrom) * 2048;
    for (size_t i = 0; i < files.size(); ++i)
      if (!pass.Takes(i)) FTotal += FFiles[i].Size;
    const auto read = [&](TSessionPass::TChunk& c) {
      const int file = pass.FileAt(c.Lba);
      FDone = int64_t(c.Lba - FReadFrom) * 2048;
      if (Tell(file < 0 ? "" : FFiles[size_t(file)].Path)) return TSessionPass::rCancel;
      off_t count = 0;
      return burn_read_data(FDrive.Get(), off_t(c.Lba) * 2048, reinterpret_cast<char*>(c.Data),
                            off_t(c.Blocks) * 2048, &count, 2) > 0
                 ? TSessionPass::rRead
                 : TSessionPass::rUnreadable;
    };
    const auto sum = [&](TSessionPass::TChunk& c) { SumChunk(c, md5, own); };
    if (!pass.Run(read, sum)) return false;
    FDone = sessionBytes;
    for (size_t i = 0; i < files.size(); ++i) {
      FFiles[i].Verdict = files[i].Verdict;
      // A file the pass was to sum but could not (a block it could not read) is read
      // apart after all.
      if (pass.Takes(i) && files[i].Verdict == TPassFile::vUndecided) FTotal += FFiles[i].Size;
    }
    FReport.SessionEqual = pass.Readable() && !FOwnDamaged && (!FSessionRecorded || md5.Matches(FSessionSum)) &&
                           (!FOwnRecorded || (own.Matches(FOwn.Md5) && ActivationSound()));
    TakeMessages();  // a read error is reported as the session's mismatch
    return true;
  }

  void SumChunk(TSessionPass::TChunk& c, TMd5& md5, TMd5& own) {
    if (FSessionRecorded) AddRange(md5, c, FStart, FEnd);
    if (FOwnRecorded) {
      // The sum counts its own bytes as zeros.
      const uint32_t at = FOwn.SumBlock;
      if (at >= c.Lba && at < c.Lba + uint32_t(c.Blocks))
        std::memset(c.Data + size_t(at - c.Lba) * 2048 + TSessionSum::SumOffset, 0, 16);
      AddRange(own, c, FOwn.Start, FOwn.Start + FOwn.Blocks);
    }
  }

  bool CheckFile(TFile& f) {
    const int64_t end = FDone + f.Size;
    if (Tell(f.Path)) return false;
    bool readable = false, equal = false;
    if (const TOpenStreamPtr stream = OpenFileStream(f.File)) {
      TMd5 md5;
      int64_t left = f.Size;
      readable = true;
      while (left > 0) {
        const int got = iso_stream_read(stream.get(), FBuffer.data(), size_t(std::min<int64_t>(kChunk, left)));
        if (got <= 0) {
          readable = false;
          break;
        }
        md5.Add(FBuffer.data(), got);
        left -= got;
        FDone += got;
        if (Tell(f.Path)) return false;
      }
      equal = readable && md5.Matches(f.Sum);
    }
    FDone = end;
    TakeMessages();
    f.Readable = readable;
    f.Verdict = equal ? TPassFile::vEqual : TPassFile::vDifferent;
    return true;
  }

  // The files' verdicts in the tree's order, however they were read.
  void Report() {
    for (const TFile& f : FFiles) {
      if (!f.Readable)
        FReport.Unreadable.push_back(f.Path);
      else if (f.Verdict == TPassFile::vDifferent)
        FReport.Mismatches.push_back(f.Path);
      ++FReport.FilesChecked;
    }
  }

  TChecksumReport Cancelled() {
    FReport.Outcome = coCancelled;
    return FReport;
  }

  const TDrive& FDrive;
  const TChecksumSink& FProgress;
  TIsoImagePtr FImage;
  bool FRangeKnown = false, FSessionRecorded = false;
  uint32_t FStart = 0, FEnd = 0;
  bool FOwnRecorded = false, FOwnDamaged = false;
  TSessionSum FOwn;
  uint32_t FFirstStart = 0;
  uint32_t FReadFrom = 0, FReadTo = 0;
  char FSessionSum[16] = {};
  std::vector<TFile> FFiles;
  std::vector<char> FBuffer;
  int64_t FDone = 0, FTotal = 0;
  TChecksumReport FReport;
};

}  // namespace

TChecksumReport CheckChecksums(const TDrive& drive, const TChecksumSink& progress) {
  CheckNewestSessionWhole(drive);
  return TChecksumReader(drive, progress).Run();
}

}  // namespace burnia
