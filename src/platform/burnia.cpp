#include "burnia.h"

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

std::string DrainMessagesUntil(const char* marker, int timeoutMs) {
  const int floor = Severity("SORRY");
  int best = -1;
  std::string text, generic;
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
      // The generic closing word of a failed run says less than what led to it.
      if (std::strcmp(msg, "Burn run failed") == 0) {
        generic = msg;
        continue;
      }
      if (s <= best) continue;
      best = s;
      text = msg;
    }
    if (seen || waited >= timeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The marker is sent a moment before its thread leaves libburn's books.
  if (marker && seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return text.empty() ? generic : text;
}

std::string DrainMessages() { return DrainMessagesUntil(nullptr, 0); }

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
    Fail<TDiscRecorderException>("Cannot open the recorder " + recorder.Address);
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
