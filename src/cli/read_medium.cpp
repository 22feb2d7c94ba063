// save-image, scan and copy: the medium's recorded area read block by block (into a
// file, nowhere, or a temporary image that the image burn writes to another medium).
#include "cli/read_medium.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/recorder_choice.h"
#include "desktop/inhibit.h"
#include "disc/burnia/backend.h"
#include "disc/components.h"
#include "drive/drive.h"
#include "fs/handles.h"
#include "fs/paths.h"
#include "jobs/burn_image_job.h"
#include "jobs/jobs.h"
#include "measure/measure.h"

namespace {

constexpr int kDefaultRetries = 3;
// How long a medium just put in may take to become readable.
constexpr int kMediumWaitMs = 20000;

// "1 block", "32 blocks"
std::string BlocksText(int64_t count) { return std::to_string(count) + (count == 1 ? " block" : " blocks"); }

// "blocks 100-131 (32 blocks): /a/b.bin, /c" or "... (outside every file)".
std::string RunText(const TBlockExtent& run) {
  std::string text = "blocks " + std::to_string(run.First) + "-" + std::to_string(run.First + run.Count - 1) + " (" +
                     BlocksText(run.Count) + "): ";
  if (run.Files.empty()) return text + "(outside every file)";
  for (size_t i = 0; i < run.Files.size(); ++i) text += (i ? ", " : "") + run.Files[i];
  return text;
}

int64_t BlocksOf(const std::vector<TBlockExtent>& runs) {
  int64_t n = 0;
  for (const TBlockExtent& r : runs) n += r.Count;
  return n;
}

class TReadMedium : private TBurnImageSink {
 public:
  explicit TReadMedium(const TCliArguments& arguments)
      : FArgs(arguments),
        FOut(arguments.Quiet),
        FProgress(FOut.Progress()),
        FRecorder(&LibburniaBackend()),
        FRetries(arguments.Retries >= 0 ? arguments.Retries : kDefaultRetries) {
    FWrite.Recorder = &FRecorder;
  }

  int Run() { return FOut.Delivered(FArgs.Command == "copy" ? Copy() : Read()); }

 private:
  // save-image and scan.
  int Read() {
    SelectRecorder(FArgs.Recorder);
    const bool save = FArgs.Command == "save-image";
    const std::string out = save ? AbsoluteFolder(FArgs.Folder) : "";
    TSleepInhibit sleepLock(save ? "Saving a disc as an image" : "Reading a disc");
    JobStarted();
    JobReadsOnly();
    TBlockReport report;
    try {
      report = ReadArea(out);
    } catch (const std::exception& e) {
      Error(ExceptionMessageText(e.what()));
      return 3;
    }
    if (report.Cancelled) {
      Result(save ? "Saving cancelled: nothing was kept" : "Reading cancelled");
      return 130;
    }
    for (const TBlockExtent& run : report.Unreadable) Result("unreadable: " + RunText(run));
    const std::string blocks = std::to_string(report.TotalBlocks) + " blocks";
    const int64_t bad = BlocksOf(report.Unreadable);
    if (save)
      Result(report.Whole() ? "Image saved whole: " + out + " (" + blocks + ")"
                            : "Image saved with " + std::to_string(bad) +
                                  (bad == 1 ? " unreadable block" : " unreadable blocks") + " as zeros: " + out + " (" +
                                  blocks + ")");
    else
      Result(report.Whole() ? "All " + blocks + " read"
                            : std::to_string(bad) + " of " + blocks + " cannot be read");
    return report.Whole() ? 0 : 1;
  }

  void Result(const std::string& text) { FOut.Result(text); }
  void Error(const std::string& text) { FOut.Error(text); }
  void Info(const std::string& text) { FOut.Info(text); }

  int SelectRecorder(const std::optional<std::string>& name) { return ChooseRecorder(FRecorder, name, FArgs.Command); }

  // The current recorder's recorded area into out ("" only reads), once its medium can
  // be read; progress on stderr, an interrupt cancels.
  TBlockReport ReadArea(const std::string& out) {
    const TDiscRecorder::THold hold = FRecorder.Hold(duRead);
    const std::string discPath = FRecorder.VolumePathNames();
    const auto start = std::chrono::steady_clock::now();
    while (!FRecorder.MediumPresent(discPath)) {
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kMediumWaitMs))
        throw TDiscException(FRecorder.WhyNoMedium(discPath));
      if (Interrupted()) {
        TBlockReport cancelled;
        cancelled.Cancelled = true;
        return cancelled;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return FRecorder.ReadRecordedArea(out, FRetries, [&](const TBlockProgress& p) {
      // A copy's target that cannot take the area is refused before the first read.
      if (p.DoneBlocks == 0 && FTargetRoom && p.TotalBlocks > *FTargetRoom) {
        FRefusal = FTargetAddress + ": " + TBurnImageJob::SpaceRefusal(p.TotalBlocks, *FTargetRoom);
        return true;
      }
      ShowBlocks(out.empty() ? "Reading the medium" : "Saving the medium as an image", p);
      return Interrupted();
    });
  }

  void ShowBlocks(const std::string& phase, const TBlockProgress& p) {
    TProgressReport r;
    r.Phase = phase;
    r.Stage = phase;
    r.Fraction = p.TotalBlocks > 0 ? double(p.DoneBlocks) / double(p.TotalBlocks) : 0;
    r.DoneBytes = p.DoneBlocks * 2048;
    r.TotalBytes = p.TotalBlocks * 2048;
    if (p.BadBlocks > 0) r.Detail = BlocksText(p.BadBlocks) + " unreadable or different";
    FProgress.Show(r);
  }

  int Copy();
  void MeasureTarget(int target);
  int CopyBurn(const std::string& image);
  bool AwaitBlankMedium();

  // ---- the image burn's sink
  bool ConfirmOverwrite(const std::string& question) override {
    Error(question);
    Error("copy overwrites no medium that holds data: erase it first");
    return false;
  }
  void WriteEnded() override { FProgress.End(); }
  bool VerifyAfterWrite() override {
    FWritten = true;
    return FArgs.Verify && !Interrupted();
  }
  bool VerifyProgress(const TBlockProgress& p) override {
    ShowBlocks("Comparing the copy with the image", p);
    return Interrupted();
  }
  void Verified(const TBlockReport& report) override {
    FVerified = true;
    FVerifyReport = report;
  }

  const TCliArguments& FArgs;
  TCliOutput FOut;
  TProgressLine& FProgress;
  TDiscRecorder FRecorder;
  TDiscWrite FWrite;
  int FRetries;
  bool FWritten = false, FVerified = false;
  TBlockReport FVerifyReport;
  // A copy's target: the blocks its blank medium takes, when known before the read, and
  // the refusal when the source's area is more.
  std::optional<int64_t> FTargetRoom;
  std::string FTargetAddress, FRefusal;
};

// The source read into a temporary image, which the image burn writes to the target.
int TReadMedium::Copy() {
  const int target = SelectRecorder(FArgs.To);
  const int source = SelectRecorder(FArgs.From);
  if (target != source) {
    MeasureTarget(target);
    FRecorder.SetDevice(source);
  }
  const std::string image = TempFolder() + "/pellwyn-copy-" + std::to_string(::getpid()) + ".iso";
  TSleepInhibit sleepLock("Copying a disc");
  JobStarted();
  TBlockReport read;
  try {
    read = ReadArea(image);
  } catch (const std::exception& e) {
    Error(ExceptionMessageText(e.what()));
    return 3;
  }
  if (read.Cancelled && !FRefusal.empty()) {
    Error(FRefusal);
    return 3;
  }
  if (read.Cancelled) {
    Result("Copy cancelled: nothing was written");
    return 130;
  }
  // The image is ours from here on, and goes with the command.
  struct TRemove {
    std::string Path;
    ~TRemove() { ::unlink(Path.c_str()); }
  } remove{image};
  for (const TBlockExtent& run : read.Unreadable) Result("unreadable: " + RunText(run));
  if (!read.Whole()) {
    const int64_t bad = BlocksOf(read.Unreadable);
    Result(BlocksText(bad) + " of the source cannot be read: nothing was written");
    return 1;
  }
  Info("Read " + std::to_string(read.TotalBlocks) + " blocks from " + FRecorder.VolumePathNames());
  if (target == source && !AwaitBlankMedium()) {
    Result("Copy cancelled: nothing was written");
    return 130;
  }
  FRecorder.SetDevice(target);
  return CopyBurn(image);
}

// The room on the target's medium when it is blank; a medium that holds data, or none,
// is left to the image burn, which says what it finds.
void TReadMedium::MeasureTarget(int target) {
  FRecorder.SetDevice(target);
  FTargetAddress = FRecorder.VolumePathNames();
  if (MediumState(FWrite) != msBlank) return;
  try {
    FTargetRoom = FWrite.FreeSectors();
  } catch (const std::exception&) {
    // Not known: the burn measures it.
  }
}

// One drive does both: its tray opens, and the copy waits for a blank medium in it.
// Enter on the terminal closes the tray for a drive that does not take it in itself.
bool TReadMedium::AwaitBlankMedium() {
  const std::string address = FRecorder.VolumePathNames();
  FRecorder.EjectMedia();
  Info("Put a blank or erased medium in " + address + " and close the tray (Enter closes it): waiting for it");
  bool input = true;
  while (MediumState(FWrite) != msBlank) {
    if (Interrupted()) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (!input || ::poll(&in, 1, 500) <= 0) {
      if (!input) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    char line[256];
    const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
    if (got <= 0) input = false;  // no terminal, or its end: the user closes the tray
    else if (std::string(line, size_t(got)).find('\n') != std::string::npos) FRecorder.CloseTray();
  }
  return true;
}

int TReadMedium::CopyBurn(const std::string& image) {
  FWrite.OnUpdate = [this](TDiscWrite*, TWriteAction action, bool& cancel, int32_t total, int32_t elapsed,
                           int32_t remaining, int32_t, int32_t, int32_t, int32_t sectors, int32_t startLba, int32_t,
                           int32_t lastWritten) {
    TProgressReport r;
    r.Phase = WriteActionText(action);
    r.Fraction = total > 0 ? double(elapsed) / total : 0;
    r.Times = JobTimeText(elapsed, total, remaining);
    if (sectors > 0) {
      r.DoneBytes = int64_t(std::max(0, lastWritten - startLba)) * 2048;
      r.TotalBytes = int64_t(sectors) * 2048;
    }
    FProgress.Show(r);
    cancel = Interrupted();
  };
  TImageFileRequest request;
  request.ImagePath = image;
  try {
    TBurnImageJob(FRecorder, FWrite).Run(request, *this);
  } catch (const std::exception& e) {
    Error(ExceptionMessageText(e.what()));
    return Interrupted() && !FWritten ? 130 : 3;
  }
  if (!FVerified) {
    Result(kBurnCompleteText);
    return 0;
  }
  for (const TBlockExtent& run : FVerifyReport.Different) Result("differs: " + RunText(run));
  for (const TBlockExtent& run : FVerifyReport.Unreadable) Result("unreadable: " + RunText(run));
  if (FVerifyReport.Cancelled) {
    Result("Comparison cancelled: the copy is written, not verified");
    return 130;
  }
  Result(FVerifyReport.Whole() ? "Copy verified: its blocks equal the source's"
                               : "The copy differs from the source");
  return FVerifyReport.Whole() ? 0 : 1;
}

}  // namespace

bool IsReadMediumCommand(const std::string& command) {
  return command == "save-image" || command == "scan" || command == "copy";
}

int RunReadMedium(const TCliArguments& arguments) { return TReadMedium(arguments).Run(); }
