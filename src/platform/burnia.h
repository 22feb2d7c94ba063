#pragma once
// Small owners and helpers over libburn/libisofs/libisoburn shared by the backend's
// files. The include order is the one the three headers compile in.
#include <stdint.h>
#include <sys/types.h>
#include <time.h>
#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
using namespace burn;
#include <libisoburn/libisoburn.h>

#include <cstdint>
#include <memory>
#include <string>

#include "disc_backend.h"

namespace burnia {

// Starts the libraries once per process; raises when they cannot be started.
void Initialize();

// Empties the message queue and answers the text of its most severe message of at
// least SORRY ("" when there is none). Noise of blank media is passed over.
std::string DrainMessages();
// Like DrainMessages, but also waits (at most timeoutMs) for a message that begins
// with marker.
std::string DrainMessagesUntil(const char* marker, int timeoutMs);
// Empties the queue without looking.
void DiscardMessages();
// Text of a libisofs error code.
std::string IsoErrorText(int code);

// Raises E with the most severe queued message, or with fallback when none is queued.
template <class E>
[[noreturn]] void Fail(const std::string& fallback) {
  std::string text = DrainMessages();
  throw E(text.empty() ? fallback : text);
}

struct TRecorder {
  std::string Product;
  std::string Address;       // device path or image file path
  std::string LibAddress;    // what libburn acquires: the device, or "stdio:" + path
  bool Image = false;
  int64_t CapacitySectors = -1;
};

// One acquired drive; released (never ejected) when it goes. Acquiring an image
// file that is held already for writing, or acquiring for writing one that is held
// at all, is refused: libburn would let two handles write over each other.
class TDrive {
 public:
  enum TMode { dmRead, dmWrite };
  // flags: extra isoburn_drive_aquire bits (bit0 loads the tray).
  TDrive(const TRecorder& recorder, TMode mode, int flags = 0);
  ~TDrive();
  TDrive(const TDrive&) = delete;
  TDrive& operator=(const TDrive&) = delete;

  burn_drive* Get() const { return FDrive; }
  // Releases now, opening the tray when eject is set (a no-op on image files).
  void Release(bool eject);

 private:
  burn_drive_info* FInfo = nullptr;
  burn_drive* FDrive = nullptr;
  std::string FKey;
  TMode FMode;
};

// Drives held at the moment; scanning is refused while any is.
int HeldDrives();

struct TIsoImageUnref {
  void operator()(IsoImage* image) const { iso_image_unref(image); }
};
using TIsoImagePtr = std::unique_ptr<IsoImage, TIsoImageUnref>;

// Imports the medium's newest session (an empty image on a blank medium).
TIsoImagePtr ReadImage(burn_drive* drive);

}  // namespace burnia
