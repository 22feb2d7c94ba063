#pragma once
// A burn of copies: one folder, or one image file, written to the media of several
// recorders at once (TDiscBackend::WriteCopies); each copy is refused, fails and is
// verified alone.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/backend.h"
#include "jobs/verify_job.h"

class TDiscRecorder;

// What a burn of copies tells and asks of whoever shows it; copy is the recorder's place
// in the job's list.
class TCopiesSink {
 public:
  virtual ~TCopiesSink() = default;
  // A folder's copy: the folder's size and the free space of copy's medium, before the
  // space test.
  virtual void CopyCapacity(size_t copy, int64_t folderBytes, int64_t freeBytes) = 0;
  // copy is not written: its recorder cannot be had, or its medium cannot take the
  // folder; why is the refusal as shown.
  virtual void CopyRefused(size_t copy, const std::string& why) = 0;
  // These copies are written now, at once.
  virtual void Writing(const std::vector<size_t>& copies) = 0;
  // One copy's write; answering true cancels every copy.
  virtual bool CopyProgress(size_t copy, const TWriteProgress& progress) = 0;
  // The writes are over, well or not.
  virtual void WriteEnded() = 0;
  // An image file's copy: its medium holds data the image would overwrite; whether to
  // go on.
  virtual bool ConfirmCopyOverwrite(size_t copy, const std::string& question) = 0;
  // Asked before each copy written well is verified: whether it is to be now.
  virtual bool VerifyCopy(size_t copy) = 0;
  // A folder's copy is verified next, its tray cycled and its recorder current in the
  // job's TDiscRecorder: where that verification reports.
  virtual TVerifySink& CopyVerifySink(size_t copy) = 0;
  // An image file's copy: the comparison of its blocks with the image's; true cancels it.
  virtual bool CopyCompareProgress(size_t copy, const TBlockProgress& progress) = 0;
};

enum TCopyState {
  ctRefused,     // not written: Why says why
  ctFailed,      // the write raised Failure
  ctWritten,     // written well, not verified
  ctUnverified,  // written well; its verification could not run: Why says why
  ctVerified,    // written well and verified: Verified (a folder) or Compared (an image)
};

struct TCopyResult {
  TCopyState State = ctRefused;
  std::string Why;
  std::exception_ptr Failure;
  TVerifyResult Verified;
  TBlockReport Compared;
};

class TCopiesJob {
 public:
  // devices: the recorders, numbered as TDiscRecorder numbers them, one copy on each.
  // recorder's backend opens them and its runner takes their slow calls; the
  // verifications make each current in turn. mediumWaitMs: how long a medium may take
  // to become readable after its tray was cycled.
  TCopiesJob(TDiscRecorder& recorder, std::vector<int> devices, int mediumWaitMs);
  ~TCopiesJob();

  // Writes request.SourceTree to every medium that takes it and, for each copy the sink
  // asks for, cycles its tray and verifies it against the folder. Raises nothing a copy
  // raised: each result says how its copy ended.
  std::vector<TCopyResult> Run(const TImageRequest& request, TCopiesSink& sink);
  // Writes the image file to every medium, asking before data is overwritten, and
  // compares each copy the sink asks for with the image, block by block.
  std::vector<TCopyResult> Run(const TImageFileRequest& request, TCopiesSink& sink);

 private:
  using TWrite = std::function<std::vector<std::exception_ptr>(const std::vector<TDriveSession*>&, const TCopySink&)>;
  void Open(TCopiesSink& sink);
  void Refuse(size_t copy, const std::string& why, TCopiesSink& sink);
  // Writes copies at once through write, and keeps how each ended.
  void Write(const std::vector<size_t>& copies, TCopiesSink& sink, const TWrite& write);
  // The copies whose recorders are held.
  std::vector<size_t> Held() const;
  void Verify(TCopiesSink& sink, const std::function<void(size_t copy)>& verify);
  void Release(size_t copy);
  // The name of copy's verification log.
  std::string LogName(size_t copy);

  TDiscRecorder& FRecorder;
  std::vector<int> FDevices;
  int FMediumWaitMs;
  std::vector<std::unique_ptr<TDriveSession>> FSessions;  // null: not had, or released
  std::vector<TCopyResult> FResults;
};
