#include "jobs/verify_job.h"

#include <chrono>
#include <thread>

#include "platform/disc_components.h"
#include "platform/filetree.h"

std::string VerifyResultText(TVerifyOutcome outcome) {
  switch (outcome) {
    case voEqual: return "All files seems be ok";
    case voDifferent: return "Verify ERROR";
    case voCancelled: return "Verify cancelled";
    default: return "";
  }
}

std::string VerifyLogPath() { return GetTempDir() + "/error_verify_pellwyn.log"; }

bool TVerifyJob::WaitForMedium(const std::string& discPath, TVerifySink& sink) {
  // A drive whose tray was just cycled needs a while before its medium reads.
  const auto start = std::chrono::steady_clock::now();
  while (!FRecorder.MediumPresent(discPath)) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(FMediumWaitMs)) return false;
    sink.Waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

TVerifyResult TVerifyJob::Run(const std::string& sourceFolder, TVerifySink& sink) {
  // One acquisition for the wait and the reading; a burn before it holds it already.
  const TDiscRecorder::THold hold = FRecorder.Hold(duRead);
  TVerifyResult result;
  const std::string discPath = FRecorder.VolumePathNames();
  if (!WaitForMedium(discPath, sink)) {
    sink.NoMedium(FRecorder.WhyNoMedium(discPath));
    result.Outcome = voNoMedium;
    return result;
  }
  std::unique_ptr<TFileTree> discTree = FRecorder.OpenMediumTree(discPath);
  std::vector<std::string> sourceList, discList;
  CollectFiles(*discTree, discPath, "*.*", discList, true);
  CollectFiles(LocalFileTree(), sourceFolder, "/*.*", sourceList, true);
  SortPaths(sourceList);
  SortPaths(discList);
  const size_t total = sourceList.size();
  sink.Listed();
  if (sourceList.size() != discList.size()) {
    sink.WrongAmount();
    result.Outcome = voWrongAmount;
    return result;
  }
  sink.Pump();
  if (sourceList.empty()) return result;
  for (size_t i = 0; i < total; ++i) {
    if (!sink.BeforePair(i + 1, total, sourceList[i])) {
      result.Outcome = voCancelled;
      return result;
    }
    // A file that took another's place in the order is no copy of it, whatever it holds.
    if (!SameRelativePath(sourceFolder, sourceList[i], discPath, discList[i]) ||
        !CompareFiles(LocalFileTree(), sourceList[i], *discTree, discList[i], sink.ComparedPercent(),
                      sink.CompareProgress()))
      result.Mismatches.push_back(sourceList[i]);
  }
  result.Outcome = result.Mismatches.empty() ? voEqual : voDifferent;
  sink.Compared(result.Outcome == voEqual);
  if (result.Outcome == voDifferent) {
    const std::string logPath = VerifyLogPath();
    SaveLog(logPath, result.Mismatches);
    sink.LogWritten(logPath);
  }
  return result;
}
