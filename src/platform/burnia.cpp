#include "burnia.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <map>
#include <mutex>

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

int Severity(const char* name) {
  int sev = 0;
  burn_text_to_sev(const_cast<char*>(name), &sev, 0);
  return sev;
}

}  // namespace

void SetQueueLevel(const char* level) {
  burn_msgs_set_severities(const_cast<char*>(level), const_cast<char*>("NEVER"), const_cast<char*>("pellwyn: "));
}

void Initialize() {
  std::call_once(InitOnce, DoInitialize);
  if (!InitError.empty()) throw TDiscException(InitError);
}

TQueued DrainQueue(const char* marker, int timeoutMs) {
  const int floor = Severity("SORRY");
  int best = -1;
  TQueued found, generic;
  bool seen = marker == nullptr;
  int code = 0, os_errno = 0;
  char msg[BURN_MSGS_MESSAGE_LEN];
  char sev[80];
  for (int waited = 0;; waited += 20) {
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, msg, &os_errno, sev) > 0) {
      if (marker && std::strncmp(msg, marker, std::strlen(marker)) == 0) seen = true;
      const int s = Severity(sev);
      if (s < floor) continue;
      if (std::strstr(msg, "no recognizable data")) continue;
      // The system's reason is what the user can act on ("No space left on device").
      if (os_errno != 0 && found.Errno == 0) found.Errno = os_errno;
      // The generic closing word of a failed run says less than what led to it.
      if (std::strcmp(msg, "Burn run failed") == 0) {
        generic.Text = msg;
        continue;
      }
      if (s <= best) continue;
      best = s;
      found.Text = msg;
    }
    if (seen || waited >= timeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The marker is sent a moment before its thread leaves libburn's books.
  if (marker && seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (found.Text.empty()) found.Text = generic.Text;
  return found;
}

std::string DrainMessages() { return DrainQueue().Text; }

void DiscardMessages() {
  int code = 0, os_errno = 0;
  char msg[BURN_MSGS_MESSAGE_LEN];
  char sev[80];
  while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, msg, &os_errno, sev) > 0) {
  }
}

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

TDrive::TDrive(const TRecorder& recorder, TMode mode, int flags) : FKey(recorder.Address), FMode(mode) {
  {
    std::lock_guard<std::mutex> lock(HeldLock);
    if (Writers[FKey] > 0 || (mode == dmWrite && Readers[FKey] > 0))
      throw TDiscRecorderException("The recorder " + recorder.Address + " is in use");
    (mode == dmWrite ? Writers : Readers)[FKey]++;
  }
  // Reading shares the device, so that a desktop automount does not lock us out.
  burn_preset_device_open(mode == dmWrite ? 1 : 0, 0, 0);
  // bits 5 and 6: no ACLs or extended attributes from the source file system.
  const int r = isoburn_drive_aquire(&FInfo, const_cast<char*>(recorder.LibAddress.c_str()), flags | 32 | 64);
  burn_preset_device_open(1, 0, 0);
  if (r <= 0 || !FInfo || !FInfo[0].drive) {
    if (FInfo) burn_drive_info_free(FInfo);
    FInfo = nullptr;
    {
      std::lock_guard<std::mutex> lock(HeldLock);
      (FMode == dmWrite ? Writers : Readers)[FKey]--;
    }
    const TQueued why = DrainQueue();
    if (why.Errno == EBUSY)
      throw TDiscRecorderException("The recorder " + recorder.Address + " is in use by another program");
    throw TDiscRecorderException("Cannot open the recorder " + recorder.Address +
                                 (why.Text.empty() ? "" : ": " + why.Text) +
                                 (why.Errno ? " (" + std::string(std::strerror(why.Errno)) + ")" : ""));
  }
  FDrive = FInfo[0].drive;
}

void TDrive::Release(bool eject) {
  if (!FDrive) return;
  isoburn_drive_release(FDrive, eject ? 1 : 0);
  burn_drive_info_free(FInfo);
  FDrive = nullptr;
  FInfo = nullptr;
  std::lock_guard<std::mutex> lock(HeldLock);
  (FMode == dmWrite ? Writers : Readers)[FKey]--;
}

TDrive::~TDrive() { Release(false); }

TImageHold::TImageHold(const TRecorder& recorder) : FPath(recorder.Address) {
  if (!recorder.Image) return;
  struct stat st {};
  FExisted = ::stat(FPath.c_str(), &st) == 0;
  FFd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (FFd < 0)
    throw TDiscRecorderException("Cannot write the image file " + FPath + ": " + std::strerror(errno));
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(FFd);
    FFd = -1;
    if (err == EWOULDBLOCK)
      throw TDiscRecorderException("The image file " + FPath + " is in use by another program");
    throw TDiscRecorderException("Cannot lock the image file " + FPath + ": " + std::strerror(err));
  }
  if (::fstat(FFd, &st) == 0) {
    FRegular = S_ISREG(st.st_mode);
    FLength = st.st_size;
    FDev = st.st_dev;
    FIno = st.st_ino;
  }
}

TImageHold::~TImageHold() {
  if (FFd < 0) return;
  if (!FKeep && FRegular) {
    struct stat now {};
    // Only the file this hold opened: never one that took its name meanwhile.
    const bool same = ::stat(FPath.c_str(), &now) == 0 && now.st_dev == FDev && now.st_ino == FIno;
    if (same && !FExisted) {
      ::unlink(FPath.c_str());
    } else if (same && now.st_size > FLength) {
      // The old sessions end where the file ended; what lies beyond is the failed one.
      [[maybe_unused]] const int cut = ::ftruncate(FFd, FLength);
    }
  }
  ::close(FFd);  // releases the lock
}

bool HoldsForeignData(burn_drive* drive) {
  if (isoburn_disc_get_status(drive) != BURN_DISC_FULL) return false;
  int blocks = 0;
  return isoburn_read_iso_head(drive, 0, &blocks, nullptr, 0) <= 0;
}

void CheckNewestSession(burn_drive* drive, const TRecorder& recorder) {
  if (isoburn_disc_get_status(drive) != BURN_DISC_APPENDABLE || isoburn_needs_emulation(drive) <= 0) return;
  int start = 0, blocks = 0, readable = 0;
  if (isoburn_disc_get_msc1(drive, &start) <= 0) return;
  if (burn_get_read_capacity(drive, &readable, 0) <= 0) return;
  const int head = isoburn_read_iso_head(drive, start, &blocks, nullptr, 0);
  DiscardMessages();
  if (head <= 0 || int64_t(start) + blocks > readable)
    throw TDiscWriteException("The newest session on " + recorder.Address +
                              " cannot be read whole (the medium is damaged or cut short): nothing was written");
}

TIsoImagePtr ReadImage(burn_drive* drive) {
  isoburn_read_opts* ropts = nullptr;
  if (isoburn_ropt_new(&ropts, 0) <= 0) Fail<TDiscException>("Cannot make image read options");
  struct TRoptFree {
    isoburn_read_opts*& o;
    ~TRoptFree() { isoburn_ropt_destroy(&o, 0); }
  } roptFree{ropts};
  // Set explicitly: the default includes "pretend blank", which would hide every
  // earlier session.
  isoburn_ropt_set_extensions(ropts, isoburn_ropt_noiso1999 | isoburn_ropt_noaaip | isoburn_ropt_noacl |
                                         isoburn_ropt_noea | isoburn_ropt_nomd5);
  isoburn_ropt_set_input_charset(ropts, nullptr);
  IsoImage* image = nullptr;
  if (isoburn_read_image(drive, ropts, &image) <= 0 || !image)
    Fail<TDiscException>("Cannot read the file system on the medium");
  return TIsoImagePtr(image);
}

}  // namespace burnia
