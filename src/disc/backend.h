#pragma once
// One interface of ours over the disc libraries. The real implementation sits on
// libburn/libisofs/libisoburn; tests substitute a double for what a drive cannot be
// made to do.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fs/filetree.h"

class TDiscException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class TDiscRecorderException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
// The recorder is held by another job of this program or by another program.
class TDiscBusyException : public TDiscRecorderException {
 public:
  using TDiscRecorderException::TDiscRecorderException;
};
// The recorder holds no medium, or its tray is open: what() says which.
class TDiscNoMediumException : public TDiscRecorderException {
 public:
  using TDiscRecorderException::TDiscRecorderException;
};
// The medium is closed and cannot be erased: nothing more can ever be written to it.
class TDiscClosedException : public TDiscRecorderException {
 public:
  using TDiscRecorderException::TDiscRecorderException;
};
class TDiscWriteException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
// A write that failed or was cancelled after it had changed the medium (formatted it,
// or left a session on a medium with a table of contents): what() says what the medium
// holds and takes now.
class TDiscMediumChangedException : public TDiscWriteException {
 public:
  using TDiscWriteException::TDiscWriteException;
};
class TDiscImageException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};
class TDiscEraseException : public TDiscException {
 public:
  using TDiscException::TDiscException;
};

// Why a recorder has no medium to read or write, as both programs say it.
// "Non medium in drive: /dev/sr0"
std::string NoMediumText(const std::string& discPath);
// "The tray of /dev/sr0 is open: put the disc in and close it."
std::string TrayOpenText(const std::string& discPath);
// "The medium in /dev/sr0 is blank: there is nothing on it to read."
std::string BlankMediumText(const std::string& discPath);
// What a failed write says of a medium taken out meanwhile, which holds what it holds
// where no one can read it now.
std::string MediumGoneText(const std::string& discPath);

enum TWriteAction {
  waValidatingMedia,
  waFormattingMedia,
  waInitializingHardware,
  waCalibratingPower,
  waWritingData,
  waFinalization,
  waCompleted,
};

// One progress report of a running write; times are whole seconds from the write's start.
struct TWriteProgress {
  TWriteAction CurrentAction = waValidatingMedia;
  int32_t TotalTime = 0;
  int32_t ElapsedTime = 0;
  int32_t RemainingTime = 0;
  int32_t TotalSystemBuffer = 0;
  int32_t UsedSystemBuffer = 0;
  int32_t FreeSystemBuffer = 0;
  int32_t SectorCount = 0;
  int32_t StartLba = 0;
  int32_t LastReadLba = 0;
  int32_t LastWrittenLba = 0;
};

struct TImageRequest {
  std::string SourceTree;   // folder whose contents become the disc's top level
  std::string VolumeName;   // empty: the library's default
  bool FinalizeMedia = false;
  bool Simulate = false;    // the drive goes through the write but records nothing
};

// ----------------------------------------------------------------- disc image files

// A disc image file as its content shows it (ISO 9660 or UDF; boot areas, an MBR or
// GPT in its first 32 KiB, are part of it and burn as they are).
struct TImageFileInfo {
  std::string Path;
  int64_t Bytes = 0;        // the file's size
  int64_t Blocks = 0;       // what it takes on a medium, in 2 KiB blocks
  std::string VolumeName;   // the volume's own name, from inside the image
  bool Hybrid = false;      // El Torito, or a partition table before the volume descriptors
};

// Writes an image file as it is, as the medium's one session.
struct TImageFileRequest {
  std::string ImagePath;
  bool FinalizeMedia = false;
  bool Simulate = false;
  // The user has agreed to overwrite what an overwriteable medium holds.
  bool OverwriteConfirmed = false;
};

// Raised by a write of an image file to an overwriteable medium that holds data while
// OverwriteConfirmed is false: what() is the question to put to the user, naming the
// recorder, the medium and what it holds (sessions, size, volume name).
class TDiscOverwriteException : public TDiscWriteException {
 public:
  using TDiscWriteException::TDiscWriteException;
};

// ------------------------------------------------------------- reading blocks back

// A run of blocks and the files (paths in the tree, "/dir/file") that have data in it.
struct TBlockExtent {
  int64_t First = 0;
  int64_t Count = 0;
  std::vector<std::string> Files;
};

// How far a read of the medium's blocks has come; a sink answering true cancels it.
struct TBlockProgress {
  int64_t DoneBlocks = 0;
  int64_t TotalBlocks = 0;
  int64_t BadBlocks = 0;  // unreadable or different so far
};
using TBlockSink = std::function<bool(const TBlockProgress&)>;

// What a read of the medium's blocks found.
struct TBlockReport {
  int64_t TotalBlocks = 0;
  int64_t BlocksRead = 0;
  bool Cancelled = false;
  std::vector<TBlockExtent> Different;   // a comparison with an image file
  std::vector<TBlockExtent> Unreadable;  // after the retries
  bool Whole() const { return !Cancelled && Different.empty() && Unreadable.empty() && BlocksRead == TotalBlocks; }
};

enum TDriveUse { duRead, duWrite };

// How far a check of the medium's checksums has read.
struct TChecksumProgress {
  int64_t DoneBytes = 0;
  int64_t TotalBytes = 0;
  std::string Path;  // the file being read, "" while the session as a whole is
};
// Called on the caller's thread as the check reads; answering true stops it.
using TChecksumSink = std::function<bool(const TChecksumProgress&)>;

enum TChecksumOutcome {
  coNoChecksums,  // the newest session carries no MD5 sums
  coEqual,        // everything read matches its sum
  coDifferent,    // something does not, or cannot be read
  coCancelled,
};

// What reading the newest session against the MD5 sums it carries found.
struct TChecksumReport {
  TChecksumOutcome Outcome = coNoChecksums;
  bool SessionRecorded = false;  // the session's own sum is there...
  bool SessionEqual = false;     // ...and its blocks match it
  int64_t FilesChecked = 0;      // files with a recorded sum, read to their end
  int64_t FilesWithoutSum = 0;
  std::vector<std::string> Mismatches;  // paths on the medium ("/dir/file")
  std::vector<std::string> Unreadable;  // files with a sum whose content cannot be read
};

// Called on the caller's thread several times a second during a write; answering
// true cancels the write.
using TWriteSink = std::function<bool(const TWriteProgress&)>;
using TEraseSink = std::function<void(int32_t elapsed, int32_t estimatedTotal)>;

// A recorder acquired for one job and released when the session goes: a job asks the
// drive about its medium, moves the tray, writes and reads back through one session.
// Opened for writing, it holds an image file against other programs' writes.
class TDriveSession {
 public:
  virtual ~TDriveSession() = default;

  virtual int64_t FreeSectors() = 0;             // raises without a usable medium
  virtual bool MediumHeuristicallyBlank() = 0;   // raises without a usable medium
  // What an erase or overwrite would destroy, naming the medium: "The medium in
  // /dev/sr0 (DVD+RW) holds 2 sessions of 1024 blocks (2.0 MB), volume "X"". "" when
  // the medium holds nothing, or cannot be used (the job says why then).
  virtual std::string MediumHoldings() { return ""; }
  // Why the erase would refuse the medium (a write-once disc, an image recorder's file
  // that is no disc image), as the erase says it; "" when it would go ahead, or when
  // the medium cannot be used at all (the erase says why then). Asked before the user is.
  virtual std::string WhyNotErasable() { return ""; }
  // Whether a readable medium is loaded, asking the drive afresh. Never raises.
  virtual bool MediumReadable() = 0;
  virtual void Eject() = 0;                      // opens the tray; nothing on an image file
  virtual void Load() = 0;                       // closes it; nothing on an image file

  // Builds the image of request.SourceTree (ISO 9660 level 3, Joliet, Rock Ridge),
  // appended to the medium's newest session when it holds one, refuses it when it does
  // not fit, and writes it. Blocks until the write is over. Raises TDiscException
  // with the library's message. Needs a session opened for writing.
  virtual void Write(const TImageRequest& request, const TWriteSink& progress) = 0;
  virtual void Erase(bool full, const TEraseSink& progress) = 0;  // needs writing too

  // The medium's newest session as a file tree rooted at the recorder's address:
  // "<address>/dir/file". Raises TDiscException when the medium cannot be read.
  virtual std::unique_ptr<TFileTree> OpenTree() = 0;

  // Reads the medium's newest session against the MD5 sums it carries: each file's
  // content against its sum, the session's blocks against the session's. Raises
  // TDiscException when the medium cannot be read; by default, that it cannot check.
  virtual TChecksumReport CheckChecksums(const TChecksumSink& progress);

  // Writes an image file as it is as the medium's one session: on a blank medium (closed
  // when FinalizeMedia is set or the medium needs it), or from block 0 of an
  // overwriteable one, which, when it holds data, only with OverwriteConfirmed (else
  // raises TDiscOverwriteException). Refuses, with the reason, an image that does not
  // fit (exact, in blocks), a file that is no disc image, an appendable medium that
  // holds data, and the recorder that is the image file itself. Needs writing.
  virtual void WriteImageFile(const TImageFileRequest& request, const TWriteSink& progress);
  // Compares the medium's blocks from block 0 with the image file's, every block of the
  // image; differing ranges name the files the image's tree places there.
  virtual TBlockReport CompareWithImage(const std::string& imagePath, const TBlockSink& progress);
  // Reads the medium's recorded area (every session, as a reader mounts it) into
  // outPath, or nowhere when it is "" (a readability scan), retrying an unreadable
  // block up to retries times; unreadable ranges name the files the medium's tree
  // places there, and read as zeros in the file.
  virtual TBlockReport ReadRecordedArea(const std::string& outPath, int retries, const TBlockSink& progress);
  // Whether the drive can go through a write without recording (a test write).
  virtual bool MightSimulate() { return false; }
};

// A burn of copies: one recorder's progress (copy: its place in the list of sessions),
// called on the caller's thread; answering true cancels every copy.
using TCopySink = std::function<bool(size_t copy, const TWriteProgress& progress)>;

class TDiscBackend {
 public:
  virtual ~TDiscBackend() = default;

  // Recorders are numbered from 0 here; the components number them from 1.
  virtual int RecorderCount() = 0;                        // raises TDiscException
  virtual std::string RecorderProduct(int index) = 0;     // "" when it cannot be opened
  virtual std::string RecorderAddress(int index) = 0;     // device path or image file path
  // Whether another program held the recorder when it was listed; it keeps its place,
  // and a job on it is refused while that lasts.
  virtual bool RecorderInUse(int) { return false; }
  // Acquires the recorder for a job; raises when it cannot be had.
  virtual std::unique_ptr<TDriveSession> Open(int index, TDriveUse use) = 0;

  // What the file's content shows it to be; raises TDiscImageException, naming the
  // file and why, when it is no disc image. Needs no recorder.
  virtual TImageFileInfo InspectImageFile(const std::string& path);

  // Writes request to the medium of every session at once, each recorder at its own
  // speed: the tree is built and laid out once for all media that take the same session
  // (where it starts, and the earlier session it builds on). Answers, per session,
  // nullptr when its copy was written well, else what its own Write would have raised:
  // a copy that fails ends alone. Sessions opened for writing by this backend. By
  // default the copies are written one after another.
  virtual std::vector<std::exception_ptr> WriteCopies(const std::vector<TDriveSession*>& sessions,
                                                      const TImageRequest& request, const TCopySink& progress);
  // The same for an image file written as it is (TDriveSession::WriteImageFile).
  virtual std::vector<std::exception_ptr> WriteImageFileCopies(const std::vector<TDriveSession*>& sessions,
                                                               const TImageFileRequest& request,
                                                               const TCopySink& progress);

  // The recorder at this address ("/" at its end or not); -1 when there is none.
  int IndexOf(const std::string& address);

  // Queries, each in a brief session of its own.
  int64_t FreeSectors(int index);
  bool MediumHeuristicallyBlank(int index);
  bool MediumPresent(const std::string& address);  // never raises
  // The tree keeps its session, and each reader made from it keeps the tree's medium.
  std::unique_ptr<TFileTree> OpenMediumTree(const std::string& address);

};
