#pragma once
// What the backend's files share over libburn/libisofs/libisoburn: starting the
// libraries, their message queue, owners of their objects, and an acquired drive. The
// include order is the one the three headers compile in.
#include <stdint.h>
#include <sys/types.h>
#include <time.h>
#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
using namespace burn;
#include <libisoburn/libisoburn.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/backend.h"
#include "disc/medium_policy.h"
#include "fs/handles.h"

namespace burnia {

// Starts the libraries once per process; raises when they cannot be started.
void Initialize();

// ---- The message queue the libraries share, process-wide. These are its only readers:
// a job empties it when it starts and turns it into its error at fixed points after a
// library call. While a job's progress event runs, nothing else may take from it, so
// that a query nested in the event (a click on the recorder label) cannot swallow the
// job's own error.

// The most severe message of at least SORRY ("" when none; noise of blank media is
// passed over), and the system's error number such a message carried (0 when none).
struct TQueued {
  std::string Text;
  int Errno = 0;
};
// Empties the queue and answers what it held; answers nothing and leaves the queue
// alone inside a job's progress event.
TQueued TakeMessages();
// After a failed or cancelled run: libburn shows the drive idle half a second before
// its write thread is gone, and refuses the drive's next run until then. The thread's
// last act is the run's closing message; this waits for it (at most timeoutMs, since a
// run that merely came up short sends none) and answers what the queue held.
TQueued TakeMessagesOfEndedRun(int timeoutMs);
// Marks a job's progress event for as long as it lives.
class TJobEvent {
 public:
  TJobEvent();
  ~TJobEvent();
  TJobEvent(const TJobEvent&) = delete;
  TJobEvent& operator=(const TJobEvent&) = delete;
};
// Raises E with the most severe queued message, or with fallback when none is queued.
template <class E>
[[noreturn]] void Fail(const std::string& fallback) {
  const std::string text = TakeMessages().Text;
  throw E(text.empty() ? fallback : text);
}
// Text of a libisofs error code.
std::string IsoErrorText(int code);

// ---- Owners of the libraries' objects.
inline void FreeImgenOpts(isoburn_imgen_opts* o) { isoburn_igopt_destroy(&o, 0); }
inline void FreeReadOpts(isoburn_read_opts* o) { isoburn_ropt_destroy(&o, 0); }
using TIsoImagePtr = TOwned<IsoImage, iso_image_unref>;
using TImgenOptsPtr = TOwned<isoburn_imgen_opts, FreeImgenOpts>;
using TReadOptsPtr = TOwned<isoburn_read_opts, FreeReadOpts>;
using TWriteOptsPtr = TOwned<burn_write_opts, burn_write_opts_free>;
using TBurnDiscPtr = TOwned<burn_disc, burn_disc_free>;
using TDirIterPtr = TOwned<IsoDirIter, iso_dir_iter_free>;
using TIsoStreamPtr = TOwned<IsoStream, iso_stream_unref>;
using TTocDiscPtr = TOwned<isoburn_toc_disc, isoburn_toc_disc_free>;
using TDriveInfoPtr = TOwned<burn_drive_info, burn_drive_info_free>;
// A file's stream opened for reading, with a reference of ours: closed, then let go.
inline void CloseStream(IsoStream* s) {
  iso_stream_close(s);
  iso_stream_unref(s);
}
using TOpenStreamPtr = TOwned<IsoStream, CloseStream>;
// nullptr when the file has no stream or it cannot be opened.
inline TOpenStreamPtr OpenFileStream(IsoFile* file) {
  IsoStream* stream = iso_file_get_stream(file);
  if (!stream) return nullptr;
  iso_stream_ref(stream);
  TIsoStreamPtr held(stream);
  if (iso_stream_open(stream) < 0) return nullptr;
  return TOpenStreamPtr(held.release());
}

struct TRecorder {
  std::string Product;
  std::string Address;       // device path or image file path
  std::string LibAddress;    // what libburn acquires: the device, or "stdio:" + path
  bool Image = false;
  int64_t CapacitySectors = -1;
  bool InUse = false;        // another program held the drive when it was listed
};

// One acquired drive; released (never ejected) when it goes. Acquiring an image file
// that is held already for writing, or acquiring for writing one that is held at all,
// is refused: libburn would let two handles write over each other.
class TDrive {
 public:
  // flags: extra isoburn_drive_aquire bits (bit0 loads the tray).
  TDrive(const TRecorder& recorder, TDriveUse use, int flags = 0);
  ~TDrive();
  TDrive(const TDrive&) = delete;
  TDrive& operator=(const TDrive&) = delete;

  burn_drive* Get() const { return FDrive; }
  const TRecorder& Recorder() const { return FRecorder; }
  // Asks the drive afresh about its medium after a write, an erase or a tray move
  // changed it: what libburn read at acquisition is stale then.
  void Reassess();
  // Opens the tray: libburn can only do so by releasing the drive, so Load takes it
  // again, with the tray closed. Image files have no tray.
  void Eject();
  void Load();

 private:
  void Acquire(int flags);
  void Release(bool eject);

  TRecorder FRecorder;
  TDriveUse FUse;
  TDriveInfoPtr FInfo;  // what libburn says of the drive while it is acquired
  burn_drive* FDrive = nullptr;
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
  bool IsHeldFile(dev_t dev, ino_t ino) const { return FFd.Get() >= 0 && dev == FDev && ino == FIno; }

 private:
  std::string FPath;
  TFd FFd;
  bool FExisted = true;
  bool FRegular = false;
  off_t FLength = 0;
  dev_t FDev = 0;
  ino_t FIno = 0;
  bool FKeep = false;
};

// What the drive says of its medium, for PolicyFor.
TMediumFacts FactsOf(const TDrive& drive);

// Free sectors of the medium in an acquired drive; raises without a usable medium.
int64_t FreeSectorsOf(const TDrive& drive);

// Raises for a drive whose medium cannot be used: TDiscNoMediumException when there is
// none (saying so, or that the tray is open), else what the library says (as a
// TDiscEraseException when erasing).
[[noreturn]] void FailUnusable(const TDrive& drive, bool erasing = false);

// Media written in place, block by block: DVD-RAM, DVD-RW restricted overwrite, DVD+RW
// (and its double layer), BD-RE. Such a disc holding no ISO 9660 session (a UDF-only
// volume) is no medium for libisoburn's emulation, and is one all the same.
bool OverwriteableProfile(int profile);

// Blocks [Start, End) of a medium.
struct TBlockRange {
  int64_t Start = 0;
  int64_t End = 0;
};
// What an erase of a medium that libisoburn's emulation gives sessions (overwriteable
// discs, image files) overwrites, asked before the erase: with everything, the whole
// recorded area; else every place a UDF or ISO 9660 reader looks for a volume: each
// session's head and tail, the first blocks of the medium and the end of its recorded area.
std::vector<TBlockRange> AreasToWipe(const TDrive& drive, bool everything);
// Writes zeros over the areas; progress(done, total) in blocks after each piece. Raises
// TDiscEraseException when a write fails.
void WipeAreas(const TDrive& drive, const std::vector<TBlockRange>& areas,
               const std::function<void(int64_t, int64_t)>& progress);

// Whether the medium holds something that is not an ISO 9660 image (an image
// recorder naming a text file, say): such a medium is not ours to write or erase.
bool HoldsForeignData(burn_drive* drive);

// Raises when the medium's newest session cannot be read whole (an image file cut
// short). libisoburn would import what it can and put the next session over the
// missing part, so the files beyond the cut would read as zeros.
void CheckNewestSession(const TDrive& drive);

// One session of a medium with a table of contents (CD-R, DVD±R, BD-R and their
// sequential rewritable kin): where it starts, how many blocks it holds, and whether
// the ISO 9660 image at its start can be read whole. A write that was cancelled or
// failed on such a medium leaves a session behind whose image runs past what was
// written: its tree may read, its files do not.
struct TSessionSpan {
  int Start = 0;
  int Blocks = 0;
  bool Whole = false;
};
// Oldest first; empty on a blank medium and on media without a table of contents.
std::vector<TSessionSpan> SessionsOf(burn_drive* drive);

// Readers follow the table of contents to the newest session: when a cancel or failure
// cut it short, a verification or check of it would read nothing whole. Raises.
void CheckNewestSessionWhole(const TDrive& drive);

// A cancelled or failed write on DVD+R or BD-R leaves its track open: the drive would
// put the next session's blocks after it, inside the track, where no reader finds
// them. Closes such a track, and with it the session, so that the next one starts a
// track of its own. Answers whether it closed one.
bool CloseOpenTrack(TDrive& drive);

// Where the next session builds on a medium with a table of contents whose newest
// session is not whole: the start of its newest whole session; -1 when the newest
// session will do, or there is none. Raises when no session on it is whole: nothing
// could be added to it without hiding or losing what it holds.
int BaseSessionOf(const TDrive& drive);

// Imports the medium's newest session (an empty image on a blank medium). With
// checksums, the files keep the MD5 sums their session recorded, so that a session
// appended to it records them again without reading those files, and a check can read
// them (CheckChecksums).
// baseLba >= 0 imports the session that starts there instead (see BaseSessionOf).
TIsoImagePtr ReadImage(burn_drive* drive, bool checksums = false, int baseLba = -1);

// The acquired drive's newest session as a tree rooted at its address. The tree and
// every reader made from it keep the drive.
std::unique_ptr<TFileTree> OpenMediumTree(std::shared_ptr<TDrive> drive);

// Reads the acquired drive's newest session against the MD5 sums it carries.
TChecksumReport CheckChecksums(const TDrive& drive, const TChecksumSink& progress);

// Writes request through an acquired drive: builds, lays out and writes the image as
// a new session. hold is the image file's hold (nullptr for a drive).
void WriteImage(TDrive& drive, TImageHold* hold, const TImageRequest& request, const TWriteSink& progress);
// One recorder of a burn of copies: its drive, and the hold on it when it is an image file.
struct TCopyTarget {
  TDrive* Drive = nullptr;
  TImageHold* Hold = nullptr;
};
// Writes the folder to every target's medium at once (see TDiscBackend::WriteCopies):
// one outcome per target, nullptr when its copy went well.
std::vector<std::exception_ptr> WriteImageCopies(const std::vector<TCopyTarget>& copies, const TImageRequest& request,
                                                 const TCopySink& progress);

}  // namespace burnia
