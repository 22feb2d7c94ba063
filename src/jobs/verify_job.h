#pragma once
// The verification: the medium waited for, both trees listed and sorted, the files
// compared pair by pair, the log of differing files written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "verify/verify.h"

class TDiscRecorder;

// What a verification tells and asks of whoever shows it, in the order it happens.
class TVerifySink {
 public:
  virtual ~TVerifySink() = default;
  // Lets the caller's events run once, before the first pair.
  virtual void Pump() = 0;
  // Called every tenth of a second while the medium is waited for.
  virtual void Waiting() = 0;
  // No readable medium came: the run ends; why says so ("Non medium in drive: /dev/sr0",
  // or that the medium is blank, or the tray open).
  virtual void NoMedium(const std::string& why) = 0;
  // Both trees are listed and sorted.
  virtual void Listed() = 0;
  // The trees hold different numbers of files: the run ends, nothing compared; the
  // files one side lacks are the result's Mismatches, and LogWritten follows when their
  // log was written.
  virtual void WrongAmount() = 0;
  // Pair number (from 1) of total is next; false stops the run (a cancel).
  virtual bool BeforePair(size_t number, size_t total, const std::string& sourcePath) = 0;
  // What the comparison of one pair drives, and where it leaves its percentage. Its
  // Stop, when set, is asked between chunks of a large file: true cancels the run.
  virtual TCompareProgress CompareProgress() = 0;
  virtual int32_t& ComparedPercent() = 0;
  // The last pair is compared; equal: whether every pair was.
  virtual void Compared(bool equal) = 0;
  // The log of differing files is written at path (not called when no place took it).
  virtual void LogWritten(const std::string& path) = 0;
};

enum TVerifyOutcome { voNoMedium, voWrongAmount, voNothingToCompare, voCancelled, voEqual, voDifferent };

struct TVerifyResult {
  TVerifyOutcome Outcome = voNothingToCompare;
  // Source paths, in the sorted order; for voWrongAmount, the source's files the medium
  // lacks, then the medium's (its address, then the path) the source lacks.
  std::vector<std::string> Mismatches;
  // Where the log of the differences went ("" when nowhere), and why it is not at
  // VerifyLogPath() ("" when it is).
  std::string LogPath;
  std::string LogProblem;
};

// The status text a run leaves: "All files seems be ok", "Verify ERROR", "Verify
// cancelled"; "" for a run that ends without one.
std::string VerifyResultText(TVerifyOutcome outcome);

// The log's place: the temp folder's error_verify_pellwyn.log.
std::string VerifyLogPath();

// Writes result.Mismatches, one a line, as the log: at VerifyLogPath(), or, when that
// cannot be written (taken by another user, the folder missing), in UserLogFolder();
// sets LogPath and LogProblem. Never raises. name: the log's own name in those
// folders, "" for the shared one.
void WriteVerifyLog(TVerifyResult& result, const std::string& name = "");

// The log's name for one of several verifications at once (a burn of copies), each
// recorder's differences in a log of their own: error_verify_pellwyn-sr1.log for
// /dev/sr1; number (from 1) tells apart recorders whose addresses end alike.
std::string CopyVerifyLogName(const std::string& address, size_t number, bool numbered);

// What a window or a terminal tells of a log that is not at VerifyLogPath(): where it
// is and why, or why there is none. "" when it is there.
std::string LogPlaceText(const TVerifyResult& result);

class TVerifyJob {
 public:
  // mediumWaitMs: how long a medium may take to become readable after the tray moved.
  // logName: the log's name (WriteVerifyLog), "" for the shared one.
  TVerifyJob(TDiscRecorder& recorder, int mediumWaitMs, std::string logName = "")
      : FRecorder(recorder), FMediumWaitMs(mediumWaitMs), FLogName(std::move(logName)) {}
  // Verifies the recorder's medium against sourceFolder (absolute). Writes the log when
  // a pair differs: at VerifyLogPath(), else in UserLogFolder(); a log that no place
  // takes leaves the differences the result all the same.
  TVerifyResult Run(const std::string& sourceFolder, TVerifySink& sink);

 private:
  bool WaitForMedium(const std::string& discPath, TVerifySink& sink);
  // The sink's progress with the reading run aside on the recorder's runner; stopped
  // becomes true once its Stop has answered true.
  TCompareProgress ComparingAside(TCompareProgress progress, bool& stopped);

  TDiscRecorder& FRecorder;
  int FMediumWaitMs;
  std::string FLogName;
};
