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

// What the queue held: the text of its most severe message of at least SORRY ("" when
// there is none; noise of blank media is passed over), and the system's error number
// that such a message carried (0 when none did).
struct TQueued {
  std::string Text;
  int Errno = 0;
};
// Empties the message queue; also waits (at most timeoutMs) for a message that begins
// with marker, when one is given.
TQueued DrainQueue(const char* marker = nullptr, int timeoutMs = 0);
// The text of DrainQueue.
std::string DrainMessages();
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

// Holds an image file for a job that writes or erases it. An exclusive lock keeps a
// second Pellwyn (two windows, a window and a script) from writing the same file at
// once, which would lose one session's data. It remembers the file's length, so that a
// write that fails can give back what it added; a drive needs no hold.
class TImageHold {
 public:
  // Raises naming the file when it cannot be opened for writing or is held elsewhere.
  explicit TImageHold(const TRecorder& recorder);
  ~TImageHold();
  TImageHold(const TImageHold&) = delete;
  TImageHold& operator=(const TImageHold&) = delete;

  // The file as it is now is the job's result: nothing is cut back.
  void Keep() { FKeep = true; }
  const std::string& Path() const { return FPath; }
  // Whether a file with this device and inode is the held file (under any name).
  bool IsHeldFile(dev_t dev, ino_t ino) const { return FFd >= 0 && dev == FDev && ino == FIno; }

 private:
  std::string FPath;
  int FFd = -1;
  bool FExisted = true;
  bool FRegular = false;
  off_t FLength = 0;
  dev_t FDev = 0;
  ino_t FIno = 0;
  bool FKeep = false;
};

// Whether the medium holds something that is not an ISO 9660 image (an image
// recorder naming a text file, say): such a medium is not ours to write or erase.
bool HoldsForeignData(burn_drive* drive);

// Raises when the medium's newest session cannot be read whole (an image file cut
// short). libisoburn would import what it can and put the next session over the
// missing part, so the files beyond the cut would read as zeros.
void CheckNewestSession(burn_drive* drive, const TRecorder& recorder);

struct TIsoImageUnref {
  void operator()(IsoImage* image) const { iso_image_unref(image); }
};
using TIsoImagePtr = std::unique_ptr<IsoImage, TIsoImageUnref>;

// Imports the medium's newest session (an empty image on a blank medium).
TIsoImagePtr ReadImage(burn_drive* drive);

}  // namespace burnia
