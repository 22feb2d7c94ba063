// Writing a disc image file as it is: one track, one session, from block 0 of a blank
// medium or of an overwriteable one, past libisoburn's emulation (which would put the
// image behind a session table of its own).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "disc/burn_estimate.h"
#include "disc/burnia/image_file.h"
#include "disc/burnia/write_options.h"

namespace burnia {
namespace {

constexpr int kBlock = 2048;

using TBurnSourcePtr = TOwned<burn::burn_source, burn::burn_source_free>;
using TTrackPtr = TOwned<burn_track, burn_track_free>;
using TBurnSessionPtr = TOwned<burn_session, burn_session_free>;

std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

// "1 session of 1024 blocks (2.1 MB)"
std::string SessionsText(int sessions, int64_t blocks) {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f MB", double(blocks) * kBlock / 1048576.0);
  return std::to_string(sessions) + (sessions == 1 ? " session" : " sessions") + " of " + std::to_string(blocks) +
         " blocks (" + size + ")";
}

// "the medium in /dev/sr0 (DVD+RW)", "the image file /x/disc.iso"
std::string MediumName(const TDrive& drive) {
  const std::string& address = drive.Recorder().Address;
  if (drive.Recorder().Image) return "the image file " + address;
  int profile = 0;
  char name[80] = "";
  const bool known = burn_disc_get_profile(drive.Get(), &profile, name) == 1 && name[0];
  return "the medium in " + address + (known ? std::string(" (") + name + ")" : "");
}

// The sessions of the table of contents, their size and the newest one's volume name.
std::string SessionsHeld(const TDrive& drive) {
  burn_drive* d = drive.Get();
  const TTocDiscPtr toc(isoburn_toc_drive_get_disc(d));
  int count = 0;
  isoburn_toc_session** sessions = toc ? isoburn_toc_disc_get_sessions(toc.get(), &count) : nullptr;
  const int64_t blocks = toc ? isoburn_toc_disc_get_sectors(toc.get()) : 0;
  char volume[33] = "";
  int tracks = 0, lba = 0, size = 0;
  isoburn_toc_track** t = sessions && count > 0 ? isoburn_toc_session_get_tracks(sessions[count - 1], &tracks) : nullptr;
  if (t && tracks > 0) isoburn_toc_track_get_emul(t[0], &lba, &size, volume, 0);
  // The newest session's own volume id, when the table of contents did not say.
  if (!volume[0] && isoburn_disc_get_msc1(d, &lba) > 0) isoburn_read_iso_head(d, lba, &size, volume, 1);
  return SessionsText(std::max(count, 1), blocks) + (volume[0] ? ", volume \"" + std::string(volume) + "\"" : "");
}

// The volume readers find on the medium from block 16 on.
TVolumeSeen VolumeOnDrive(const TDrive& drive) {
  const TVolumeSeen seen = SeeVolume([&drive](int64_t first, int count, char* out) {
    off_t got = 0;
    std::memset(out, 0, size_t(count) * kBlock);
    return burn_read_data(drive.Get(), off_t(first) * kBlock, out, off_t(count) * kBlock, &got, 2 | 4) > 0 &&
           got == off_t(count) * kBlock;
  });
  TakeMessages();
  return seen;
}

// What readers find on an overwriteable medium or image file: "" when nothing.
std::string WhatDriveHolds(const TDrive& drive, burn_disc_status status) {
  // An overwriteable disc that libisoburn takes for no sessions (a UDF-only volume) has
  // none to count.
  if (status == BURN_DISC_APPENDABLE && isoburn_needs_emulation(drive.Get()) >= 0) return SessionsHeld(drive);
  // Blank or unknown as libisoburn sees it: a UDF volume is data all the same.
  const TVolumeSeen seen = VolumeOnDrive(drive);
  if (seen.Found())
    return std::string(seen.Udf ? "a UDF volume" : "an ISO 9660 volume") +
           (seen.Name.empty() ? "" : " \"" + seen.Name + "\"");
  return status == BURN_DISC_FULL ? "data that is no ISO 9660 image" : "";
}

// The image file as libburn reads it: exactly the blocks inspected, from one descriptor
// opened for the write. libburn pads a source that ends early with zeros and calls the
// write good, so a file cut short ends the write here instead; the file's size, time
// and identity are checked once more after the write, as a folder's files are.
class TImageSource {
 public:
  // A burn_source that owns its TImageSource (libburn frees both with its last reference);
  // nullptr with why set when the file cannot be opened or is no longer what was inspected.
  static burn::burn_source* Open(const std::string& path, int64_t bytes, burn_drive* drive, std::string& why) {
    auto state = std::make_unique<TImageSource>(path, bytes, drive);
    why = state->Opened();
    if (!why.empty()) return nullptr;
    auto* s = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
    if (!s) return why = "Cannot read the image file " + path + ": out of memory", nullptr;
    s->refcount = 1;
    s->version = 1;
    s->data = state.release();
    s->get_size = [](burn::burn_source* self) { return off_t(Of(self)->FBytes); };
    s->set_size = [](burn::burn_source*, off_t) { return 1; };
    s->free_data = [](burn::burn_source* self) { delete Of(self); };
    s->read_xt = [](burn::burn_source* self, unsigned char* buffer, int size) { return Of(self)->Read(buffer, size); };
    return s;
  }

  static TImageSource* Of(burn::burn_source* s) { return static_cast<TImageSource*>(s->data); }

  TImageSource(std::string path, int64_t bytes, burn_drive* drive)
      : FPath(std::move(path)), FBytes(bytes), FDrive(drive) {}

  // Why the write of the file cannot be trusted: it was cut short or changed while it was
  // read, or it is no longer the file it was ("" when it is as it was).
  std::string Changed() {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      if (!FFault.empty()) return FFault;
    }
    struct stat now {}, named {};
    if (::fstat(FFd.Get(), &now) != 0 || now.st_size != FOpened.st_size ||
        now.st_mtim.tv_sec != FOpened.st_mtim.tv_sec || now.st_mtim.tv_nsec != FOpened.st_mtim.tv_nsec)
      return "Image file changed during the write: " + FPath;
    if (::stat(FPath.c_str(), &named) != 0 || named.st_dev != FOpened.st_dev || named.st_ino != FOpened.st_ino)
      return "Image file replaced during the write: " + FPath;
    return "";
  }

 private:
  std::string Opened() {
    FFd = TFd(::open(FPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (FFd.Get() < 0 || ::fstat(FFd.Get(), &FOpened) != 0)
      return "Cannot read the image file " + FPath + ": " + std::strerror(errno);
    // Inspected a moment ago at one size, now another: it is being written meanwhile.
    if (S_ISREG(FOpened.st_mode) && FOpened.st_size != FBytes) return "Image file changed during the write: " + FPath;
    return "";
  }

  // libburn's fifo thread: the next bytes, 0 at the end, -1 (the write cancelled) when
  // the file holds fewer than it did.
  int Read(unsigned char* buffer, int size) {
    const int64_t want = std::min<int64_t>(size, FBytes - FAt);
    int64_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(FFd.Get(), buffer + got, size_t(want - got), off_t(FAt + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(n == 0 ? "Image file cut short during the write: " + FPath
                                     : "Cannot read the image file " + FPath + ": " + std::strerror(errno));
      got += n;
    }
    FAt += got;
    return int(got);
  }

  int Fail(const std::string& why) {
    {
      const std::lock_guard<std::mutex> lock(FLock);
      if (FFault.empty()) FFault = why;
    }
    burn_drive_cancel(FDrive);  // nothing after this point would be the image
    return -1;
  }

  const std::string FPath;
  const int64_t FBytes;
  burn_drive* const FDrive;
  TFd FFd;
  struct stat FOpened {};
  int64_t FAt = 0;  // libburn's fifo thread alone
  std::mutex FLock;
  std::string FFault;
};

// One write of an image file, in the order it happens: refuse what cannot be, check
// the medium (asking before data is overwritten), format, check the space, write and
// poll, finish. A cancel or failure leaves an image recorder's file at its old length,
// and says what a medium holds when the write changed it.
class TImageFileWriter {
 public:
  TImageFileWriter(TDrive& drive, TImageHold* hold, const TImageFileRequest& request, const TWriteSink& progress)
      : FDrive(drive), FHold(hold), FRequest(request), FProgress(progress) {}

  void Run() {
    if (Start()) FCancelled = PollWrite(Drive(), FCancelled, FEscaped, Progress());
    Finish();
  }

  // Everything up to the write, which it starts: answers whether it did (false: a
  // cancel at the last moment, which Finish reports). Raises why it cannot be.
  bool Start() {
    TakeMessages();  // what earlier calls left is not this write's
    RefuseItself();
    FInfo = InspectImage(FRequest.ImagePath);
    FEstimate = TBurnEstimate(FInfo.Bytes, 0, Rates());
    CheckMedium();
    try {
      if (FPolicy.FormatFirst) Format();
      CheckSpace();
    } catch (const std::exception& e) {
      if (!FFormatted || FHandlerThrew) throw;
      throw TDiscMediumChangedException(std::string(e.what()) + ". " + Capitalized(MediumName()) +
                                        " is now formatted; nothing else was written to it");
    }
    return StartWrite();
  }

  // What the poll of the write tells.
  std::function<bool(TWriteAction, int)> Progress() {
    return [this](TWriteAction action, int sector) {
      if (sector > 0) FDone = std::max<int64_t>(FDone, sector);
      return Deliver(action, FDone);
    };
  }
  burn_drive* Drive() const { return FDrive.Get(); }

  // After the poll: the image file keeps the write, or what went wrong is raised.
  void Finish(bool cancelled, const std::exception_ptr& escaped) {
    FCancelled = FCancelled || cancelled;
    if (!FEscaped) FEscaped = escaped;
    Finish();
  }

 private:
  const std::string& Address() const { return FDrive.Recorder().Address; }
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(); }

  std::string MediumName() const { return burnia::MediumName(FDrive); }

  TBurnEstimate::TRates Rates() const {
    TBurnEstimate::TRates rates;
    // kB/s of 1000 bytes; an image file has none worth the name.
    if (!FDrive.Recorder().Image) rates.WriteBytesPerSecond = 1000.0 * burn_drive_get_write_speed(Drive());
    return rates;
  }

  // Writing the image onto itself would destroy it as it is read.
  void RefuseItself() const {
    if (!FDrive.Recorder().Image) return;
    const std::string& image = FRequest.ImagePath;
    const std::string real = RealPath(image);
    bool same = image == Address() || (!real.empty() && real == RealPath(Address()));
    struct stat st {};
    if (FHold && ::stat(image.c_str(), &st) == 0 && FHold->IsHeldFile(st.st_dev, st.st_ino)) same = true;
    if (same)
      throw TDiscWriteException("The image file " + image + " is the recorder " + Address() +
                                " itself: it cannot be burnt onto itself");
  }

  void CheckMedium() {
    const auto status = isoburn_disc_get_status(Drive());
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) FailUnusable(FDrive);
    // A simulation changes nothing: refused before anything would be formatted.
    if (FRequest.Simulate) CheckCanSimulate(FDrive);
    const TMediumFacts facts = FactsOf(FDrive);
    FPolicy = PolicyFor(facts);
    FEmulated = facts.Emulated || FDrive.Recorder().Image;
    if (!FEmulated) {
      // Sequential media take an image only while blank: it starts at block 0.
      if (status == BURN_DISC_FULL && FPolicy.Erase == evRefuse)
        throw TDiscWriteException(ClosedRefusal(Address(), facts));
      if (status != BURN_DISC_BLANK) {
        const std::vector<TSessionSpan> spans = SessionsOf(Drive());
        int64_t blocks = 0;
        for (const TSessionSpan& s : spans) blocks += s.Blocks;
        throw TDiscWriteException(Capitalized(MediumName()) + " holds " + SessionsText(int(spans.size()), blocks) +
                                  (status == BURN_DISC_FULL ? " and is closed" : "") +
                                  ": an image needs a blank medium or an overwriteable one; erase it first");
      }
      return;
    }
    // A file that holds no disc image is the user's own, whatever they named it for.
    if (FDrive.Recorder().Image && HoldsNoDiscImage(FDrive))
      throw TDiscWriteException(Address() + " holds no disc image: it is left as it is");
    const std::string held = WhatItHolds(status);
    FOverwrites = !held.empty();
    if (FOverwrites && !FRequest.OverwriteConfirmed && !FRequest.Simulate)
      throw TDiscOverwriteException(Capitalized(MediumName()) + " holds " + held +
                                    ". Burning the image overwrites all of it. Overwrite it?");
  }

  std::string WhatItHolds(burn_disc_status status) const { return WhatDriveHolds(FDrive, status); }

  // Formatted first where the medium comes unformatted (BD-RE, DVD-RAM).
  void Format() {
    const std::exception_ptr after = FormatToDefaultSize(FDrive, [this] { return Deliver(waFormattingMedia, 0); });
    FFormatted = true;
    if (after) std::rethrow_exception(after);
  }

  // Exact, in blocks: from block 0 on media written so, else from the next writable one.
  void CheckSpace() {
    int64_t free = 0;
    if (FEmulated) {
      const TWriteOptsPtr options(burn_write_opts_new(Drive()));
      if (!options) Fail<TDiscWriteException>("Cannot make write options");
      burn_write_opts_set_start_byte(options.get(), 0);
      free = int64_t(burn_disc_available_space(Drive(), options.get()) / kBlock);
      if (FDrive.Recorder().CapacitySectors >= 0) free = std::min(free, FDrive.Recorder().CapacitySectors);
    } else {
      free = FreeSectorsOf(FDrive);
    }
    if (FInfo.Blocks > free)
      throw TDiscWriteException("The image needs " + std::to_string(FInfo.Blocks) + " blocks but the medium has only " +
                                std::to_string(free) + " free");
  }

  // The image file as one data track of one session, read ahead by libburn's fifo.
  void MakeDisc() {
    std::string why;
    FSource = TBurnSourcePtr(TImageSource::Open(FRequest.ImagePath, FInfo.Bytes, Drive(), why));
    if (!FSource) throw TDiscWriteException(why);
    FFifo = TBurnSourcePtr(burn_fifo_source_new(FSource.get(), kBlock, 2048, 1));  // 4 MiB, large reads
    const TTrackPtr track(burn_track_create());
    const TBurnSessionPtr session(burn_session_create());
    FDisc = TBurnDiscPtr(burn_disc_create());
    if (!FFifo || !track || !session || !FDisc) Fail<TDiscWriteException>("Cannot prepare the write");
    // A last block the file fills in part is padded with zeros.
    burn_track_define_data(track.get(), 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(track.get(), FFifo.get()) != BURN_SOURCE_OK ||
        burn_session_add_track(session.get(), track.get(), BURN_POS_END) != 1 ||
        burn_disc_add_session(FDisc.get(), session.get(), BURN_POS_END) != 1)
      Fail<TDiscWriteException>("Cannot prepare the write");
  }

  TWriteOptsPtr WriteOptions() {
    TWriteOptsPtr options(burn_write_opts_new(Drive()));
    if (!options) Fail<TDiscWriteException>("Cannot make write options");
    burn_write_opts* o = options.get();
    // An image is a whole volume: nothing can follow it, so write-once media are
    // closed. Overwriteable media and image files have nothing to close.
    burn_write_opts_set_multi(o, 0);
    burn_write_opts_set_underrun_proof(o, 1);
    // Stream recording on Blu-ray, the speed and a simulation as a folder's burn sets them.
    ApplyWriteOptions(FDrive, o, FRequest.Simulate);
    burn_write_opts_set_stdio_fsync(o, 1);
    if (FEmulated) burn_write_opts_set_start_byte(o, 0);
    char reasons[BURN_REASONS_LEN] = "";
    if (burn_write_opts_auto_write_type(o, FDisc.get(), reasons, 0) == BURN_WRITE_NONE)
      throw TDiscWriteException(std::string("The medium cannot take this write: ") + reasons);
    return options;
  }

  bool StartWrite() {
    MakeDisc();
    const TWriteOptsPtr options = WriteOptions();
    // The last moment at which a cancel leaves the medium as it was.
    if (Deliver(waValidatingMedia, 0)) throw TDiscWriteException("Write cancelled");
    FWriting = true;
    burn_disc_write(options.get(), FDisc.get());
    return true;
  }

  void Finish() {
    // A source that changed under the write fails it, whatever libburn made of it.
    if (FSource && !FCancelled) FChanged = TImageSource::Of(FSource.get())->Changed();
    if (FCancelled || !FChanged.empty() || !burn_drive_wrote_well(Drive())) GiveUp();
    TakeMessages();
    // Nothing was recorded: an image file is left as it was.
    if (FHold && !FRequest.Simulate) {
      // A longer image the file held before would follow the new one.
      struct stat st {};
      const off_t length = off_t(FInfo.Blocks) * kBlock;
      if (::stat(Address().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > length &&
          ::truncate(Address().c_str(), length) != 0)
        throw TDiscWriteException("Cannot cut " + Address() + " to the image's length: " + std::strerror(errno));
      FHold->Keep();
    }
    Deliver(waCompleted, FInfo.Blocks);
  }

  [[noreturn]] void GiveUp() {
    const TQueued queued = TakeMessagesOfEndedRun(burn_drive_wrote_well(Drive()) ? 0 : 4000);
    TakeMessages();
    if (FEscaped) std::rethrow_exception(FEscaped);
    std::string why = FCancelled        ? "Write cancelled"
                      : !FChanged.empty() ? FChanged
                      : queued.Errno    ? "Cannot write " + Address() + ": " + std::strerror(queued.Errno)
                                        : "Writing to " + Address() + " failed" +
                                           (queued.Text.empty() ? "" : ": " + queued.Text);
    const std::string left = WhatWasLeft();
    if (left.empty()) throw TDiscWriteException(why);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    throw TDiscMediumChangedException(why + ". " + left);
  }

  // What the medium holds after a write that did not end well, "" when it is as it was.
  std::string WhatWasLeft() {
    // Written to the end, from a file that changed meanwhile: whole, but not the image.
    const bool whole = !FChanged.empty() && burn_drive_wrote_well(Drive());
    if (whole && !(FDrive.Recorder().Image && !FOverwrites))
      return Capitalized(MediumName()) + " holds what was read of the image while it changed, which is not the image";
    if (FEmulated) {
      if (FDone == 0 && !FOverwrites) return "";
      if (FDrive.Recorder().Image && !FOverwrites) return "";  // the hold gives the file back its old length
      return FOverwrites ? Capitalized(MediumName()) + " was overwritten in part: what it held before cannot be read now"
                         : Capitalized(MediumName()) + " holds the start of the image, which cannot be read whole";
    }
    try {
      FDrive.Reassess();
      CloseOpenTrack(FDrive);
    } catch (const std::exception&) {
      return Capitalized(MediumName()) + " cannot be read now; it may hold an incomplete session";
    }
    const auto status = isoburn_disc_get_status(Drive());
    if (status == BURN_DISC_EMPTY) return MediumGoneText(Address());
    if (status == BURN_DISC_BLANK) return "";
    if (status == BURN_DISC_FULL)
      return Capitalized(MediumName()) + " was closed with an incomplete session on it, which cannot be read";
    return Capitalized(MediumName()) + " now holds an incomplete session, which cannot be read";
  }

  // One progress event; answers whether a cancel is asked for.
  bool Deliver(TWriteAction action, int64_t done) {
    const double now = Seconds();
    FReport.CurrentAction = action;
    FReport.ElapsedTime = int32_t(now);
    FReport.SectorCount = int32_t(std::min<int64_t>(FInfo.Blocks, INT32_MAX));
    FReport.LastReadLba = FReport.LastWrittenLba = int32_t(std::min<int64_t>(done, INT32_MAX));
    if (FWriting) FEstimate.Writing(now, FInfo.Blocks, done);
    FReport.TotalTime = FEstimate.Total(now, action == waCompleted);
    FReport.RemainingTime = FReport.TotalTime - FReport.ElapsedTime;
    int size = 0, free = 0;
    char* text = nullptr;
    if (FFifo && burn_fifo_inquire_status(FFifo.get(), &size, &free, &text) >= 0) {
      FReport.TotalSystemBuffer = size;
      FReport.FreeSystemBuffer = free;
      FReport.UsedSystemBuffer = size - free;
    }
    TJobEvent event;
    try {
      return FProgress ? FProgress(FReport) : false;
    } catch (...) {
      FHandlerThrew = true;
      throw;
    }
  }

  TDrive& FDrive;
  TImageHold* FHold;
  const TImageFileRequest& FRequest;
  const TWriteSink& FProgress;
  const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  TImageFileInfo FInfo;
  TBurnEstimate FEstimate{0, 0};
  TWriteProgress FReport;
  TMediumPolicy FPolicy;
  bool FEmulated = false;   // written from block 0 as it stands: overwriteable media, image files
  bool FOverwrites = false; // it held data, which the user agreed to overwrite
  bool FFormatted = false;
  bool FWriting = false;
  bool FCancelled = false;
  bool FHandlerThrew = false;
  std::exception_ptr FEscaped;
  int64_t FDone = 0;        // blocks written so far
  std::string FChanged;     // the image file changed during the write
  TBurnSourcePtr FSource;   // the file as read; before the fifo, which holds it
  TBurnSourcePtr FFifo;     // declared before the disc, which holds it
  TBurnDiscPtr FDisc;
};

}  // namespace

std::string MediumHoldings(const TDrive& drive) {
  const auto status = isoburn_disc_get_status(drive.Get());
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) return "";
  const TMediumFacts facts = FactsOf(drive);
  const bool emulated = drive.Recorder().Image || facts.Emulated || OverwriteableProfile(facts.Profile);
  // Sequential media keep a table of contents: blank means nothing on them.
  if (!emulated && status == BURN_DISC_BLANK) return "";
  const std::string held = emulated ? WhatDriveHolds(drive, status) : SessionsHeld(drive);
  return held.empty() ? "" : Capitalized(MediumName(drive)) + " holds " + held;
}

bool HoldsNoDiscImage(const TDrive& drive) {
  return HoldsForeignData(drive.Get()) && !VolumeOnDrive(drive).Found();
}

void WriteImageFile(TDrive& drive, TImageHold* hold, const TImageFileRequest& request, const TWriteSink& progress) {
  TImageFileWriter(drive, hold, request, progress).Run();
}

std::vector<std::exception_ptr> WriteImageFileCopies(const std::vector<TCopyTarget>& copies,
                                                     const TImageFileRequest& request, const TCopySink& progress) {
  // Each drive reads the file through a source of its own (the page cache reads it from
  // the disk once), at its own speed.
  std::vector<std::exception_ptr> outcomes(copies.size());
  std::vector<TWriteSink> sinks;
  for (size_t i = 0; i < copies.size(); ++i)
    sinks.push_back([&progress, i](const TWriteProgress& p) { return progress ? progress(i, p) : false; });
  std::vector<std::unique_ptr<TImageFileWriter>> writers;
  std::vector<size_t> started;
  std::vector<burn_drive*> drives;
  for (size_t i = 0; i < copies.size(); ++i) {
    writers.push_back(std::make_unique<TImageFileWriter>(*copies[i].Drive, copies[i].Hold, request, sinks[i]));
    try {
      if (!writers[i]->Start()) continue;
      started.push_back(i);
      drives.push_back(copies[i].Drive->Get());
    } catch (...) {
      outcomes[i] = std::current_exception();
    }
  }
  std::exception_ptr escaped;
  std::vector<std::function<bool(TWriteAction, int)>> each;
  for (size_t i : started) each.push_back(writers[i]->Progress());
  const bool cancelled =
      PollWrites(drives, false, escaped, [&](size_t k, TWriteAction action, int sector) { return each[k](action, sector); });
  for (size_t i : started) {
    try {
      writers[i]->Finish(cancelled, escaped);
    } catch (...) {
      outcomes[i] = std::current_exception();
    }
  }
  if (escaped) std::rethrow_exception(escaped);
  return outcomes;
}

}  // namespace burnia
