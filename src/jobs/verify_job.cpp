#include "jobs/verify_job.h"

#include <chrono>
#include <exception>
#include <thread>

#include "disc/components.h"
#include "fs/filetree.h"
#include "fs/paths.h"

std::string VerifyResultText(TVerifyOutcome outcome) {
  switch (outcome) {
    case voEqual: return "All files seems be ok";
    case voDifferent: return "Verify ERROR";
    case voCancelled: return "Verify cancelled";
    default: return "";
  }
}

namespace {
constexpr const char* kLogName = "error_verify_pellwyn.log";
}  // namespace

void WriteVerifyLog(TVerifyResult& result, const std::string& name) {
  std::vector<std::string> problems;
  for (int place = 0; place < 2 && result.LogPath.empty(); ++place) {
    const std::string folder = place == 0 ? TempFolder() : UserLogFolder();
    if (folder.empty()) continue;
    const std::string path = folder + "/" + (name.empty() ? std::string(kLogName) : name);
    try {
      SaveLog(path, result.Mismatches);
      result.LogPath = path;
    } catch (const std::exception& e) {
      problems.push_back(e.what());
    }
  }
  for (const std::string& problem : problems) result.LogProblem += (result.LogProblem.empty() ? "" : "\n") + problem;
  if (result.LogPath.empty() && problems.size() < 2)
    result.LogProblem += (result.LogProblem.empty() ? "" : "\n") + std::string("No folder of the user's own to write it in");
}

std::string VerifyLogPath() { return TempFolder() + "/" + kLogName; }

std::string CopyVerifyLogName(const std::string& address, size_t number, bool numbered) {
  std::string base = address.substr(address.rfind('/') + 1);
  if (base.size() > 100) base.resize(100);  // the whole within a file name's 255 bytes
  const std::string stem(kLogName, std::string(kLogName).size() - 4);  // without ".log"
  return stem + "-" + (numbered ? std::to_string(number) + "-" : "") + base + ".log";
}

std::string LogPlaceText(const TVerifyResult& result) {
  if (result.LogProblem.empty()) return "";
  if (result.LogPath.empty()) return "No list of the differing files could be written:\n" + result.LogProblem;
  return "The differing files are listed in " + result.LogPath + "\n" + result.LogProblem;
}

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

TCompareProgress TVerifyJob::ComparingAside(TCompareProgress progress, bool& stopped) {
  // The files are read where the drive's other slow calls run, so a large file on a slow
  // drive keeps the window neither from its events nor from a cancel.
  TAside* runner = FRecorder.Runner;
  progress.Aside = [runner](const std::function<void()>& work, const std::function<void()>& meanwhile) {
    runner->Run(work, meanwhile);
  };
  progress.Back = [runner](const std::function<void()>& f) { runner->Call(f); };
  if (progress.Stop) progress.Stop = [stop = progress.Stop, &stopped] { return stopped = stop(); };
  return progress;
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
  TPathList sourceList(sourceFolder), discList(discPath), takenOver(discPath);
  CollectFiles(*discTree, "*.*", discList, true, &takenOver);
  CollectFiles(LocalFileTree(), "/*.*", sourceList, true);
  // What earlier sessions left and the source does not name is the disc's history, not
  // a difference; a file the newest session wrote always counts.
  AddNamedIn(takenOver, sourceList, discList);
  takenOver = TPathList();
  SortPaths(sourceList);
  SortPaths(discList);
  const size_t total = sourceList.size();
  sink.Listed();
  if (sourceList.size() != discList.size()) {
    result.Outcome = voWrongAmount;
    result.Mismatches = UnpairedPaths(sourceList, discList);
    WriteVerifyLog(result, FLogName);
    sink.WrongAmount();
    if (!result.LogPath.empty()) sink.LogWritten(result.LogPath);
    return result;
  }
  sink.Pump();
  if (sourceList.empty()) return result;
  bool stopped = false;
  const TCompareProgress progress = ComparingAside(sink.CompareProgress(), stopped);
  for (size_t i = 0; i < total; ++i) {
    std::string sourcePath = sourceList.Path(i);
    if (!sink.BeforePair(i + 1, total, sourcePath)) {
      result.Outcome = voCancelled;
      return result;
    }
    const std::string discFile = discList.Path(i);
    // A file that took another's place in the order is no copy of it, whatever it holds.
    if (!SameRelativePath(sourceFolder, sourcePath, discPath, discFile) ||
        !CompareFiles(LocalFileTree(), sourcePath, *discTree, discFile, sink.ComparedPercent(), progress))
      result.Mismatches.push_back(std::move(sourcePath));
    // A cancel within a file ends the run as one before the next pair does.
    if (stopped) {
      result.Outcome = voCancelled;
      return result;
    }
  }
  result.Outcome = result.Mismatches.empty() ? voEqual : voDifferent;
  sink.Compared(result.Outcome == voEqual);
  if (result.Outcome == voDifferent) {
    WriteVerifyLog(result, FLogName);
    if (!result.LogPath.empty()) sink.LogWritten(result.LogPath);
  }
  return result;
}
