#include "disc/burnia/library.h"
#include "disc/burnia/used_area.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>

#include "disc/program.h"

namespace burnia {
void SetQueueLevel(const char* level);
namespace {

std::once_flag InitOnce;
std::string InitError;

void Finish() { isoburn_finish(); }

void DoInitialize() {
  char msg[1024] = "";
  if (isoburn_initialize(msg, 0) <= 0) {
    InitError = std::string("Cannot start libisoburn: ") + msg;
    return;
  }
  if (!isoburn_is_compatible(isoburn_header_version_major, isoburn_header_version_minor,
                             isoburn_header_version_micro, 0)) {
    InitError = "libisoburn is older than the version Pellwyn was built with";
    return;
  }
  // Queue what a failure may need to tell; DEBUG would queue one line per file.
  // One queue for both libraries; its levels are set after it is shared.
  burn_set_messenger(iso_get_messenger());
  SetQueueLevel("WARNING");
  // A file that cannot be read completely is a MISHAP to libisofs, which it would
  // otherwise pad with zeros and go on: end the image there instead.
  iso_set_abort_severity(const_cast<char*>("MISHAP"));
  // File names are UTF-8 whatever the locale says; names must reach Joliet and
  // Rock Ridge unconverted by a "C" locale.
  iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
  // Under a file-size limit the kernel would kill the process in the middle of a write;
  // ignored, the write fails with EFBIG and says so.
  std::signal(SIGXFSZ, SIG_IGN);
  std::atexit(Finish);
}

std::mutex HeldLock;
std::map<std::string, int> Readers;   // address -> read handles
std::map<std::string, int> Writers;   // address -> write handles (0 or 1)
std::atomic<int64_t> Acquisitions{0};
// Raised on the thread that runs a job, read on the window's thread by a query nested in its event.
std::atomic<int> JobEventDepth{0};

// Whether a drive that libburn could not open is held exclusively by another program:
// the kernel answers a second exclusive open of an optical drive with EBUSY.
bool HeldElsewhere(const TRecorder& recorder) {
  if (recorder.Image) return false;
  const TFd fd(::open(recorder.Address.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  return fd.Get() < 0 && errno == EBUSY;
}

// Whether a drive's tray is open, as the kernel's CD-ROM layer tells it; libburn only
// says that there is no medium.
bool TrayOpen(const TRecorder& recorder) {
  if (recorder.Image) return false;
  const TFd fd(::open(recorder.Address.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  return fd.Get() >= 0 && ::ioctl(fd.Get(), CDROM_DRIVE_STATUS, CDSL_CURRENT) == CDS_TRAY_OPEN;
}

// Whether the file system on the device is mounted: a mount holds the drive as a
// burning program does, but leaves it to readers.
bool Mounted(const std::string& device) {
  const TFileHandle mounts(std::fopen("/proc/self/mounts", "re"));
  if (!mounts) return false;
  const std::string real = RealPath(device);
  const std::string resolved = real.empty() ? device : real;
  bool found = false;
  char line[4096];
  while (!found && std::fgets(line, sizeof line, mounts.get())) {
    const std::string source(line, std::strcspn(line, " \t\n"));
    found = source == device || source == resolved;
  }
  return found;
}

int Severity(const char* name) {
  int sev = 0;
  burn_text_to_sev(const_cast<char*>(name), &sev, 0);
  return sev;
}

// libburn's closing message of a failed or cancelled run ("Burn run failed"), sent by
// its write thread just before the thread ends.
constexpr int kRunFailedCode = 0x0002010b;

// The one reader of the queue. Stops early once the closing message has come when
// waitForRunEnd is set; else reads what is there.
TQueued ReadQueue(bool waitForRunEnd, int timeoutMs) {
  const int floor = Severity("SORRY");
  int best = -1;
  TQueued found;
  std::string closing;
  bool ended = !waitForRunEnd;
  int code = 0, os_errno = 0;
  char msg[BURN_MSGS_MESSAGE_LEN];
  char sev[80];
  for (int waited = 0;; waited += 20) {
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, msg, &os_errno, sev) > 0) {
      const int s = Severity(sev);
      if (s < floor) continue;
      if (std::strstr(msg, "no recognizable data")) continue;
      // The system's reason is what the user can act on ("No space left on device").
      if (os_errno != 0 && found.Errno == 0) found.Errno = os_errno;
      // The closing word of a failed run says less than what led to it.
      if (code == kRunFailedCode) {
        ended = true;
        closing = msg;
        continue;
      }
      if (s <= best) continue;
      best = s;
      found.Text = msg;
    }
    if (ended || waited >= timeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The message is sent a moment before the thread leaves libburn's books.
  if (waitForRunEnd && ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (found.Text.empty()) found.Text = closing;
  return found;
}

}  // namespace

void SetQueueLevel(const char* level) {
  const std::string prefix = std::string(ProgramName()) + ": ";
  burn_msgs_set_severities(const_cast<char*>(level), const_cast<char*>("NEVER"), const_cast<char*>(prefix.c_str()));
}

void Initialize() {
  std::call_once(InitOnce, DoInitialize);
  if (!InitError.empty()) throw TDiscException(InitError);
}

TQueued TakeMessages() {
  if (JobEventDepth > 0) return {};
  return ReadQueue(false, 0);
}

TQueued TakeMessagesOfEndedRun(int timeoutMs) { return ReadQueue(true, timeoutMs); }

TJobEvent::TJobEvent() { ++JobEventDepth; }
TJobEvent::~TJobEvent() { --JobEventDepth; }

std::string IsoErrorText(int code) {
  const char* text = iso_error_to_msg(code);
  return text ? text : "Unknown libisofs error";
}

int HeldDrives() {
  std::lock_guard<std::mutex> lock(HeldLock);
  int n = 0;
  for (auto& [k, v] : Readers) n += v;
  for (auto& [k, v] : Writers) n += v;
  return n;
}

TDrive::TDrive(const TRecorder& recorder, TDriveUse use, int flags) : FRecorder(recorder), FUse(use) {
  {
    std::lock_guard<std::mutex> lock(HeldLock);
    const std::string& key = FRecorder.Address;
    if (Writers[key] > 0 || (use == duWrite && Readers[key] > 0))
      throw TDiscBusyException("The recorder " + key + " is in use");
    (use == duWrite ? Writers : Readers)[key]++;
  }
  try {
    // Reading shares the drive, but not with a program that holds it for itself (a burn):
    // our commands would go to a drive in the middle of its write.
    if (use == duRead && HeldElsewhere(FRecorder) && !Mounted(FRecorder.Address))
      throw TDiscBusyException("The recorder " + FRecorder.Address + " is in use by another program");
    Acquire(flags);
  } catch (...) {
    std::lock_guard<std::mutex> lock(HeldLock);
    (FUse == duWrite ? Writers : Readers)[FRecorder.Address]--;
    throw;
  }
}

void TDrive::Acquire(int flags) {
  // Reading shares the device, so that a desktop automount does not lock us out.
  burn_preset_device_open(FUse == duWrite ? 1 : 0, 0, 0);
  // bits 5 and 6: no ACLs or extended attributes from the source file system.
  burn_drive_info* infos = nullptr;
  const int r = isoburn_drive_aquire(&infos, const_cast<char*>(FRecorder.LibAddress.c_str()), flags | 32 | 64);
  burn_preset_device_open(1, 0, 0);
  ++Acquisitions;
  FInfo.reset(infos);
  if (r <= 0 || !FInfo || !FInfo.get()[0].drive) {
    FInfo.reset();
    const TQueued why = TakeMessages();
    if (why.Errno == EBUSY || HeldElsewhere(FRecorder))
      throw TDiscBusyException("The recorder " + FRecorder.Address + " is in use by another program");
    throw TDiscRecorderException("Cannot open the recorder " + FRecorder.Address +
                                 (why.Text.empty() ? "" : ": " + why.Text) +
                                 (why.Errno ? " (" + std::string(std::strerror(why.Errno)) + ")" : ""));
  }
  FDrive = FInfo.get()[0].drive;
}

void TDrive::Release(bool eject) {
  if (!FDrive) return;
  isoburn_drive_release(FDrive, eject ? 1 : 0);
  FDrive = nullptr;
  FInfo.reset();
}

void TDrive::Reassess() {
  if (!FDrive) return;
  // bit8: re-assess the drive already acquired, keeping it (and the list of drives).
  burn_drive_info* infos = FInfo.get();
  if (isoburn_drive_aquire(&infos, const_cast<char*>(FRecorder.LibAddress.c_str()), 256 | 32 | 64) <= 0)
    Fail<TDiscRecorderException>("Cannot read the medium in " + FRecorder.Address);
  FDrive = FInfo.get()[0].drive;
}

void TDrive::Eject() {
  if (FRecorder.Image) return;
  Release(true);
}

void TDrive::Load() {
  if (FRecorder.Image) return;
  Release(false);
  Acquire(1);  // bit0: load the tray
}

TDrive::~TDrive() {
  Release(false);
  std::lock_guard<std::mutex> lock(HeldLock);
  (FUse == duWrite ? Writers : Readers)[FRecorder.Address]--;
}

TImageHold::TImageHold(const TRecorder& recorder) : FPath(recorder.Address) {
  if (!recorder.Image) return;
  struct stat st {};
  FExisted = ::stat(FPath.c_str(), &st) == 0;
  FFd = TFd(::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (FFd.Get() < 0)
    throw TDiscRecorderException("Cannot write the image file " + FPath + ": " + std::strerror(errno));
  if (::flock(FFd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    FFd = TFd();
    if (err == EWOULDBLOCK)
      throw TDiscBusyException("The image file " + FPath + " is in use by another program");
    throw TDiscRecorderException("Cannot lock the image file " + FPath + ": " + std::strerror(err));
  }
  if (::fstat(FFd.Get(), &st) == 0) {
    FRegular = S_ISREG(st.st_mode);
    FLength = st.st_size;
    FDev = st.st_dev;
    FIno = st.st_ino;
  }
}

TImageHold::~TImageHold() {
  if (FFd.Get() < 0) return;
  if (!FKeep && FRegular) {
    struct stat now {};
    // Only the file this hold opened: never one that took its name meanwhile.
    const bool same = ::stat(FPath.c_str(), &now) == 0 && now.st_dev == FDev && now.st_ino == FIno;
    if (same && !FExisted) {
      ::unlink(FPath.c_str());
    } else if (same && now.st_size > FLength) {
      // The old sessions end where the file ended; what lies beyond is the failed one.
      [[maybe_unused]] const int cut = ::ftruncate(FFd.Get(), FLength);
    }
  }
  // Closing the descriptor releases the lock.
}

bool HoldsForeignData(burn_drive* drive) {
  if (isoburn_disc_get_status(drive) != BURN_DISC_FULL) return false;
  int blocks = 0;
  return isoburn_read_iso_head(drive, 0, &blocks, nullptr, 0) <= 0;
}

bool OverwriteableProfile(int profile) {
  for (const int p : {0x12, 0x13, 0x1A, 0x2A, 0x43})
    if (profile == p) return true;
  return false;
}

TMediumFacts FactsOf(const TDrive& drive) {
  burn_drive* d = drive.Get();
  const bool image = drive.Recorder().Image;
  TMediumFacts facts;
  const auto status = isoburn_disc_get_status(d);
  facts.Blank = status == BURN_DISC_BLANK;
  facts.Emulated = isoburn_needs_emulation(d) > 0;
  facts.Erasable = image || isoburn_disc_erasable(d) > 0;
  if (image) return facts;
  int profile = 0;
  char name[80] = "";
  if (burn_disc_get_profile(d, &profile, name) > 0) {
    facts.Profile = profile;
    facts.ProfileName = name;
  }
  int formatStatus = 0, formats = 0;
  off_t size = 0;
  unsigned blocks = 0;
  if (burn_disc_get_formats(d, &formatStatus, &size, &blocks, &formats) > 0)
    facts.Unformatted = formatStatus == BURN_FORMAT_IS_UNFORMATTED;
  burn_multi_caps* caps = nullptr;
  if (burn_disc_get_multi_caps(d, BURN_WRITE_NONE, &caps, 0) > 0 && caps) facts.TakesMoreSessions = caps->multi_session != 0;
  if (caps) burn_disc_free_multi_caps(&caps);
  return facts;
}

void FailUnusable(const TDrive& drive, bool erasing) {
  const TRecorder& recorder = drive.Recorder();
  if (isoburn_disc_get_status(drive.Get()) == BURN_DISC_EMPTY) {
    TakeMessages();
    throw TDiscNoMediumException(TrayOpen(recorder) ? TrayOpenText(recorder.Address) : NoMediumText(recorder.Address));
  }
  const std::string fallback = "No usable medium in " + recorder.Address;
  if (erasing) Fail<TDiscEraseException>(fallback);
  Fail<TDiscRecorderException>(fallback);
}

int64_t FreeSectorsOf(const TDrive& drive) {
  burn_drive* d = drive.Get();
  const TRecorder& recorder = drive.Recorder();
  const auto status = isoburn_disc_get_status(d);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) FailUnusable(drive);
  if (status == BURN_DISC_FULL) return 0;
  int64_t sectors = int64_t(isoburn_disc_available_space(d, nullptr) / 2048);
  if (recorder.CapacitySectors >= 0) {
    // libburn cannot cap a stdio drive: the capacity is ours, less the next
    // writable address; never more than the file system can take.
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(d, nullptr, 0, &lba, &nwa) != 1) nwa = 0;
    sectors = std::min<int64_t>(sectors, recorder.CapacitySectors - nwa);
  }
  // On media read as one session the next session starts after every block the content
  // points at (a hybrid image's partitions after its volume), in whole 64 KiB, as the
  // write places it.
  if (status == BURN_DISC_APPENDABLE && isoburn_needs_emulation(d) == 1) {
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(d, nullptr, 0, &lba, &nwa) != 1) nwa = 0;
    const int64_t start = (UsedAreaEnd(d) + 31) / 32 * 32;
    if (start > nwa) sectors -= start - nwa;
  }
  return sectors < 0 ? 0 : sectors;
}

void CheckNewestSession(const TDrive& d) {
  burn_drive* drive = d.Get();
  const TRecorder& recorder = d.Recorder();
  if (isoburn_disc_get_status(drive) != BURN_DISC_APPENDABLE || isoburn_needs_emulation(drive) <= 0) return;
  int start = 0, blocks = 0, readable = 0;
  if (isoburn_disc_get_msc1(drive, &start) <= 0) return;
  if (burn_get_read_capacity(drive, &readable, 0) <= 0) return;
  const int head = isoburn_read_iso_head(drive, start, &blocks, nullptr, 0);
  if (head <= 0 || int64_t(start) + blocks > readable)
    throw TDiscWriteException("The newest session on " + recorder.Address +
                              " cannot be read whole (the medium is damaged or cut short): nothing was written");
}

std::vector<TSessionSpan> SessionsOf(burn_drive* drive) {
  std::vector<TSessionSpan> spans;
  if (isoburn_needs_emulation(drive) > 0) return spans;
  const auto status = isoburn_disc_get_status(drive);
  if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) return spans;
  const TTocDiscPtr toc(isoburn_toc_drive_get_disc(drive));
  if (!toc) return spans;
  int count = 0;
  isoburn_toc_session** sessions = isoburn_toc_disc_get_sessions(toc.get(), &count);
  for (int i = 0; sessions && i < count; ++i) {
    int tracks = 0;
    isoburn_toc_track** t = isoburn_toc_session_get_tracks(sessions[i], &tracks);
    if (!t || tracks < 1) continue;
    burn_toc_entry entry {};
    isoburn_toc_track_get_entry(t[0], &entry);
    if (!(entry.extensions_valid & 1)) continue;
    TSessionSpan span;
    span.Start = entry.start_lba;
    span.Blocks = isoburn_toc_session_get_sectors(sessions[i]);
    // The image's own size against what the session holds, and its last block read:
    // a drive that closes a short track at its reserved size reports the full size.
    int blocks = 0;
    if (isoburn_read_iso_head(drive, span.Start, &blocks, nullptr, 0) > 0 && blocks > 0 && blocks <= span.Blocks) {
      std::vector<char> block(2048);
      off_t got = 0;
      span.Whole = burn_read_data(drive, off_t(span.Start + blocks - 1) * 2048, block.data(), 2048, &got, 2 | 4) > 0 &&
                   got == 2048;
    }
    spans.push_back(span);
  }
  return spans;
}

bool CloseOpenTrack(TDrive& d) {
  burn_drive* drive = d.Get();
  if (d.Recorder().Image || isoburn_needs_emulation(drive) > 0) return false;
  if (isoburn_disc_get_status(drive) != BURN_DISC_APPENDABLE) return false;
  // The next track's start and next writable address: written blocks between them are
  // a track that was never closed.
  int lba = 0, nwa = 0;
  bool open = burn_disc_track_lba_nwa(drive, nullptr, 0, &lba, &nwa) == 1 && nwa > lba;
  // A track reserved ahead (DVD+R's first) lies in an incomplete session, and holds data
  // when its first block reads.
  TTocDiscPtr toc(open ? nullptr : isoburn_toc_drive_get_disc(drive));
  int complete = 0;
  isoburn_toc_session** sessions = toc ? isoburn_toc_disc_get_sessions(toc.get(), &complete) : nullptr;
  const int incomplete = toc ? isoburn_toc_disc_get_incmpl_sess(toc.get()) : 0;
  for (int i = complete; sessions && i < complete + incomplete && !open; ++i) {
    int tracks = 0;
    isoburn_toc_track** t = isoburn_toc_session_get_tracks(sessions[i], &tracks);
    if (!t || tracks < 1) continue;
    burn_toc_entry entry {};
    isoburn_toc_track_get_entry(t[0], &entry);
    if (!(entry.extensions_valid & 1) || entry.track_blocks <= 0) continue;
    std::vector<char> block(2048);
    off_t got = 0;
    open = burn_read_data(drive, off_t(entry.start_lba) * 2048, block.data(), 2048, &got, 2 | 4) > 0 && got == 2048;
  }
  toc.reset();
  if (!open) return false;
  TWriteOptsPtr options(burn_write_opts_new(drive));
  if (!options) return false;
  burn_write_opts_set_write_type(options.get(), BURN_WRITE_TAO, BURN_BLOCK_MODE1);
  burn_write_opts_set_multi(options.get(), 1);
  burn_write_opts_set_simulate(options.get(), 0);
  const int closed = burn_disc_close_damaged(options.get(), 1);  // bit0: whatever the damage bit says
  burn_progress p {};
  while (burn_drive_get_status(drive, &p) != BURN_DRIVE_IDLE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.Reassess();
  return closed > 0;
}

void CheckNewestSessionWhole(const TDrive& d) {
  const std::vector<TSessionSpan> spans = SessionsOf(d.Get());
  if (spans.empty() || spans.back().Whole) return;
  const bool earlier = std::any_of(spans.begin(), spans.end() - 1, [](const TSessionSpan& s) { return s.Whole; });
  const bool appendable = isoburn_disc_get_status(d.Get()) == BURN_DISC_APPENDABLE;
  throw TDiscException("The newest session on " + d.Recorder().Address +
                       " is incomplete (a write that was cancelled or failed): readers find nothing whole on it" +
                       (earlier && appendable ? "; the next burn builds on its last complete session" : ""));
}

int BaseSessionOf(const TDrive& d) {
  const std::vector<TSessionSpan> spans = SessionsOf(d.Get());
  if (spans.empty() || spans.back().Whole) return -1;
  for (auto s = spans.rbegin(); s != spans.rend(); ++s)
    if (s->Whole) return s->Start;
  throw TDiscWriteException("The newest session on " + d.Recorder().Address +
                            " is incomplete (a write that was cancelled or failed) and no earlier session on it can "
                            "be read: Pellwyn cannot add to this medium; nothing was written");
}

TIsoImagePtr ReadImage(burn_drive* drive, bool checksums, int baseLba) {
  // libisoburn imports the newest session unless told another before it reads.
  if (baseLba >= 0) {
    const std::string lba = std::to_string(baseLba);
    if (isoburn_set_msc1(drive, 3, const_cast<char*>(lba.c_str()), 0) <= 0)
      Fail<TDiscException>("Cannot read the session at block " + lba + " of the medium");
  }
  isoburn_read_opts* raw = nullptr;
  if (isoburn_ropt_new(&raw, 0) <= 0) Fail<TDiscException>("Cannot make image read options");
  TReadOptsPtr ropts(raw);
  // Set explicitly: the default includes "pretend blank", which would hide every
  // earlier session.
  // The sums live in the session's hidden attributes. Their tags are not checked:
  // a session whose sums do not hold still takes further sessions, as it always did,
  // and a damaged tree is reported by the session's sum rather than refused.
  const int sums = checksums ? isoburn_ropt_nomd5tag : isoburn_ropt_noaaip | isoburn_ropt_nomd5;
  // A session without Rock Ridge or Joliet names (a plain ISO 9660 one) is read as Linux
  // shows it, in lower case, so that the same folder burnt onto it replaces its files.
  isoburn_ropt_set_extensions(ropts.get(), isoburn_ropt_noiso1999 | isoburn_ropt_noacl | isoburn_ropt_noea |
                                               isoburn_ropt_map_lowercase | sums);
  isoburn_ropt_set_input_charset(ropts.get(), nullptr);
  IsoImage* image = nullptr;
  if (isoburn_read_image(drive, ropts.get(), &image) <= 0 || !image)
    Fail<TDiscException>("Cannot read the file system on the medium");
  return TIsoImagePtr(image);
}

}  // namespace burnia

int64_t DriveAcquisitions() { return burnia::Acquisitions; }
