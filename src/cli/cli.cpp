/*
 * Runs the command-line tool. RunCli parses the arguments, answers help and version, and hands
 * medium-reading commands to RunReadMedium. Every other command runs through a TCli, with usage
 * errors turned into status 2 and other exceptions into 3. TCli runs one method per command and is
 * itself the sink each job calls back: progress goes to one TProgressLine, results and errors go
 * to TCliOutput, and callbacks check Interrupted() to stop or report a cancel. Fields set during a
 * job (FWritten, FVerified, overwrite refusals, FNoMedium) decide the status afterwards: 0
 * success, 1 differences, 3 failure, 130 interrupted or cancelled.
 */
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli/burn_image.h"
#include "cli/cli_args.h"
#include "cli/eject.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/recorder_choice.h"
#include "cli/read_medium.h"
#include "desktop/inhibit.h"
#include "disc/burnia/backend.h"
#include "disc/components.h"
#include "drive/drive.h"
#include "fs/handles.h"
#include "jobs/burn_image_job.h"
#include "jobs/burn_job.h"
#include "jobs/check_job.h"
#include "jobs/copies_job.h"
#include "jobs/erase_job.h"
#include "jobs/jobs.h"
#include "jobs/verify_job.h"
#include "measure/measure.h"
#include "verify/verify.h"

namespace {

// How long a medium may take to become readable: after the tray was cycled, as in the
// window; before a verification or check of a disc just put in, a little less.
constexpr int kMediumWaitAfterBurnMs = 60000;
constexpr int kMediumWaitMs = 20000;
// The state of a recorder another program held when it was listed.
constexpr const char* kInUseText = "in use";

// The result of a burn with --simulate.
constexpr const char* kSimulationCompleteText = "Simulation complete: nothing was written";

class TCli : private TBurnSink, private TVerifySink, private TBurnImageSink, private TCopiesSink {
 public:
  // FArgs is a reference, so the arguments must outlive the object. FProgress can bind to FOut's
  // line because FOut is declared, and so built, first. The write, image and erase objects hold
  // pointers to members of this object, so a TCli must stay where it was built.
  explicit TCli(const TCliArguments& arguments)
      : FArgs(arguments), FOut(arguments.Quiet), FProgress(FOut.Progress()), FRecorder(&LibburniaBackend()) {
    FWrite.Recorder = &FRecorder;
    FImage.DiscWrite = &FWrite;
    FErase.Recorder = &FRecorder;
  }

  // Any command not named here runs the check. Run answers whatever FOut.Delivered makes of the
  // status.
  int Run() {
    int status;
    if (FArgs.Command == "recorders")
      status = Recorders();
    else if (FArgs.Command == "burn")
      status = Burn();
    else if (FArgs.Command == "burn-image")
      status = BurnImage();
    else if (FArgs.Command == "erase")
      status = Erase();
    else if (FArgs.Command == "verify")
      status = VerifyFolder();
    else if (FArgs.Command == "eject")
      status = Eject();
    else
      status = Check();
    return FOut.Delivered(status);
  }

 private:
  // ---- What goes where (TCliOutput). A burn of copies names the recorder (FWho) in
  // each line of a copy's result.
  void Result(const std::string& text) { FOut.Result(FWho + text); }
  // Errors carry the FWho prefix too, so a failure during a burn of copies names its recorder;
  // Info lines never do.
  void Error(const std::string& text) { FOut.Error(FWho + text); }
  void Info(const std::string& text) { FOut.Info(text); }

  // The recorder the arguments name, made current; raises TUsageError when none is
  // that one.
  void SelectRecorder() { ChooseRecorder(FRecorder, FArgs.Recorder, FArgs.Command); }

  // The folder argument, absolute; raises TUsageError when it names no folder.
  std::string SourceFolder() {
    // A missing folder is a usage error, which RunCli reports with the usage text and status 2.
    if (!DirectoryExists(FArgs.Folder)) throw TUsageError("no such folder: " + FArgs.Folder, FArgs.Command);
    return AbsoluteFolder(FArgs.Folder);
  }

  // How long to wait for a readable medium: a blank one will not become readable, one
  // that cannot be asked yet may be a disc just put in.
  int MediumWaitMs() { return MediumState(FWrite) == msBlank ? 0 : kMediumWaitMs; }

  // ---- recorders
  int Recorders() {
    // Lines are numbered from 1 in the order of RecorderEntries, in-use recorders included. Their
    // tab-separated fields are number, product, address, state, free size and an optional sixth
    // from Holdings. The status is 0 even when no recorder is found.
    for (const TRecorderEntry& e : RecorderEntries(FRecorder)) {
      // Another program's drive keeps its number; its medium is not asked about.
      if (e.InUse) {
        Result(std::to_string(++FListed) + "\t" + e.Product + "\t" + e.Address + "\t" + kInUseText + "\t" + FormatSize(0));
        continue;
      }
      // Makes this recorder current, so MediumState and FreeSectors below ask about it.
      FRecorder.SetDevice(e.Device);
      const TMediumState state = MediumState(FWrite);
      int64_t freeBytes = 0;
      std::string why;
      try {
        // The value is widened before the multiply: 2,295,104 free sectors × 2048 = 4,700,372,992
        // bytes, beyond a 32-bit int.
        freeBytes = int64_t(FWrite.FreeSectors()) * 2048;
      } catch (const std::exception& error) {
        // No medium, no space.
        why = error.what();
      }
      Result(std::to_string(++FListed) + "\t" + e.Product + "\t" + e.Address + "\t" + MediumStateText(state) + "\t" +
             FormatSize(freeBytes) + Holdings(e, state, why));
    }
    if (FListed == 0) Error("no recorders");
    return 0;
  }

  // A sixth field where the state alone does not say what a recorder holds: what a closed
  // medium holds (a UDF-only image, another program's data), or why one cannot be asked.
  std::string Holdings(const TRecorderEntry& e, TMediumState state, const std::string& why) {
    // Without a medium, the sixth field is the reason FreeSectors gave, if any. Only a closed
    // medium is asked what it holds, and an error from that question becomes the field itself.
    if (state == msNone) return why.empty() ? "" : "\t" + why;
    if (state != msClosed) return "";
    std::string held;
    try {
      held = FRecorder.MediumHoldings();
    } catch (const std::exception& error) {
      held = error.what();
    }
    // "The image file /x.iso holds a UDF volume" without the address the line has already.
    if (const size_t at = held.find(e.Address); at != std::string::npos)
      if (const size_t holds = held.find(" holds ", at + e.Address.size()); holds != std::string::npos)
        held = held.substr(holds + 1);
    return held.empty() ? "" : "\t" + held;
  }

  // ---- burn
  int Burn() {
    FSource = SourceFolder();
    // With several recorders, the copies job checks each medium's space and reports it through
    // CopyCapacity, so SelectRecorder and SpaceAllows are skipped here.
    if (FArgs.Recorders.size() > 1)
      return Copies(ChooseRecorders(FRecorder, FArgs.Recorders, FArgs.Command), FolderRequest());
    SelectRecorder();
    if (!SpaceAllows()) return 3;
    PrepareWrite();
    TSleepInhibit sleepLock("Burning a disc");
    // The preparing phase is shown at once, before the job's first progress callback.
    TProgressReport preparing;
    preparing.Phase = kPreparingImageText;
    Show(preparing);
    JobStarted();
    try {
      TBurnJob(FRecorder, FImage).Run(*this);
    } catch (const std::exception& e) {
      return BurnFailed(e);
    }
    // Verify sets FVerified during the job, and the verification's outcome then decides the status
    // instead of the write's.
    if (FVerified) return VerifyOutcome(FVerifyResult);
    return WriteComplete();
  }

  // The result of a write that went well and is not verified.
  int WriteComplete() {
    Result(FArgs.Simulate ? kSimulationCompleteText : kBurnCompleteText);
    // An interrupt that came after a completed write still ends with status 130.
    if (!Interrupted()) return 0;
    Error(FArgs.Simulate ? "interrupted after the simulation: nothing was written"
                         : "interrupted after the write: the new session is on the medium, not verified");
    return 130;
  }

  // Says the capacity line, and the refusal when the folder cannot go on the medium.
  bool SpaceAllows() {
    const int64_t folderBytes = FolderSize(FSource, true);
    std::string why;
    // why receives the failure of asking the medium. When it is set, its message is the refusal
    // and the sizes are not compared.
    const int64_t freeBytes = ::MediumFreeBytes(FRecorder, FWrite, FRecorder.Product(), &why);
    Info(FRecorder.Product() + ": " + CapacityStatusText(folderBytes, freeBytes));
    const std::string refusal =
        why.empty() ? TBurnJob::SpaceRefusal(folderBytes, freeBytes) : ExceptionMessageText(why);
    if (refusal.empty()) return true;
    Error(refusal);
    return false;
  }

  // The burn of FSource as the arguments ask for it.
  TImageRequest FolderRequest() const {
    TImageRequest request;
    request.SourceTree = FSource;
    request.VolumeName = FArgs.Volume.value_or(VolumeNameFromFolder(FSource));
    request.FinalizeMedia = FArgs.Finalize;
    request.Simulate = FArgs.Simulate;
    return request;
  }

  void PrepareWrite() {
    const TImageRequest request = FolderRequest();
    FWrite.FinalizeMedia = request.FinalizeMedia;
    FImage.VolumeName = request.VolumeName;
    FImage.SourceTree = request.SourceTree;
    FImage.Simulate = request.Simulate;
    // Turns each write update into a progress line, and sets cancel from Interrupted() so that an
    // interrupt asks the write to stop; the unnamed parameters are ignored. BurnImage uses it too,
    // through FWrite.
    FWrite.OnUpdate = [this](TDiscWrite*, TWriteAction action, bool& cancel, int32_t total, int32_t elapsed,
                             int32_t remaining, int32_t, int32_t, int32_t, int32_t sectors, int32_t startLba,
                             int32_t, int32_t lastWritten) {
      TWriteProgress p;
      p.CurrentAction = action;
      p.TotalTime = total;
      p.ElapsedTime = elapsed;
      p.RemainingTime = remaining;
      p.SectorCount = sectors;
      p.StartLba = startLba;
      p.LastWrittenLba = lastWritten;
      TProgressReport r = WriteReport(p);
      Show(r);
      cancel = Interrupted();
    };
  }

  static TProgressReport WriteReport(const TWriteProgress& p) {
    TProgressReport r;
    r.Phase = WriteActionText(p.CurrentAction);
    // The fraction is zero when no total time is known, so nothing is divided by zero.
    r.Fraction = p.TotalTime > 0 ? double(p.ElapsedTime) / p.TotalTime : 0;
    r.Times = JobTimeText(p.ElapsedTime, p.TotalTime, p.RemainingTime);
    r.Elapsed = p.ElapsedTime;
    r.Estimated = p.TotalTime;
    r.Remaining = p.RemainingTime;
    if (p.SectorCount > 0) {
      // StartLba 1000, LastWrittenLba 1500 and SectorCount 2000 give 500 × 2048 = 1,024,000 of
      // 4,096,000 bytes; max keeps a last LBA below the start at zero. Without a sector count, the
      // byte fields keep their defaults.
      r.DoneBytes = int64_t(std::max(0, p.LastWrittenLba - p.StartLba)) * 2048;
      r.TotalBytes = int64_t(p.SectorCount) * 2048;
    }
    return r;
  }

  // The exit status of a burn that raised, and what an interrupt left on the medium.
  int BurnFailed(const std::exception& e) {
    Error(ExceptionMessageText(e.what()));
    // Once the write went well, nothing of it is undone.
    if (!Interrupted() || FWritten) return 3;
    // What the write left on the medium, when it left anything, was said above.
    if (dynamic_cast<const TDiscMediumChangedException*>(&e)) {
      Error("interrupted during the write");
      return 130;
    }
    Error("interrupted before the session was complete: the medium is as it was");
    return 130;
  }

  void WriteEnded() override { FProgress.End(); }
  bool VerifyAfterWrite() override {
    // Marks the write as done before deciding on verification, so a later failure is reported with
    // status 3 even after an interrupt.
    FWritten = true;
    return FArgs.Verify && !Interrupted();
  }
  void Verify() override {
    FVerified = true;
    JobReadsOnly();
    // The job waits up to kMediumWaitAfterBurnMs for a readable medium, and Burn reports its kept
    // result.
    FVerifyResult = TVerifyJob(FRecorder, kMediumWaitAfterBurnMs).Run(FSource, *this);
  }

  // ---- burn-image
  int BurnImage() {
    TImageFileRequest request;
    request.ImagePath = AbsoluteFolder(FArgs.Folder);
    request.FinalizeMedia = FArgs.Finalize;
    request.OverwriteConfirmed = FArgs.Overwrite;
    request.Simulate = FArgs.Simulate;
    // The path must exist before any recorder is opened; otherwise the command ends as a usage
    // error with status 2.
    struct stat st {};
    if (::stat(request.ImagePath.c_str(), &st) != 0) throw TUsageError("no such file: " + FArgs.Folder, FArgs.Command);
    if (FArgs.Recorders.size() > 1) {
      const std::vector<int> devices = ChooseRecorders(FRecorder, FArgs.Recorders, FArgs.Command);
      // InspectImageFile reads the image before the copies start; an exception from it reaches
      // RunCli and gives status 3.
      Info(ImageInfoText(FRecorder.InspectImageFile(request.ImagePath)));
      return Copies(devices, request);
    }
    SelectRecorder();
    Info(ImageInfoText(FRecorder.InspectImageFile(request.ImagePath)));
    FSource = request.ImagePath;
    PrepareWrite();
    TSleepInhibit sleepLock("Burning a disc");
    JobStarted();
    try {
      TBurnImageJob(FRecorder, FWrite).Run(request, *this);
    } catch (const std::exception& e) {
      // When the overwrite question was refused, the refusal text from Confirmed is said instead
      // of the exception's message.
      if (!FOverwriteRefusal.empty()) {
        Error(FOverwriteRefusal);
        return 3;
      }
      return BurnFailed(e);
    }
    // The comparison's own status stands: 0, 1 or 130.
    if (FVerified) return FVerifyStatus;
    Result(FArgs.Simulate ? kSimulationCompleteText : kBurnCompleteText);
    return Interrupted() ? 130 : 0;
  }

  bool ConfirmOverwrite(const std::string& question) override { return Confirmed(question, FOverwriteRefusal); }
  // Asks on the terminal; refusal receives what to say when the answer is no.
  bool Confirmed(const std::string& question, std::string& refusal) {
    // The progress line is ended first so the question starts on a line of its own.
    FProgress.End();
    bool asked = false;
    // Without a terminal, the refusal tells how to allow the overwrite without being asked. An
    // answer other than yes only says that nothing was written.
    if (AskOnTerminal(question, asked)) return true;
    refusal = asked ? "Nothing was written." : question + " Use --overwrite to overwrite it.";
    return false;
  }
  bool VerifyProgress(const TBlockProgress& p) override {
    TProgressReport r;
    r.Phase = FVerifying + "Comparing the medium with the image";
    r.Stage = FVerifying + "verify";
    // Zero blocks give a fraction of 0. FVerifying is empty for a single burn and names the
    // recorder for a copy.
    r.Fraction = p.TotalBlocks > 0 ? double(p.DoneBlocks) / double(p.TotalBlocks) : 0;
    r.DoneBytes = p.DoneBlocks * 2048;
    r.TotalBytes = p.TotalBlocks * 2048;
    Show(r);
    return Interrupted();
  }
  void Verified(const TBlockReport& report) override {
    FVerified = true;
    FVerifyStatus = CompareOutcome(report);
  }
  int CompareOutcome(const TBlockReport& report) {
    for (const std::string& line : BlockReportLines(report)) Result(line);
    return BlockReportStatus(report);
  }

  // ---- burn and burn-image with several recorders: one copy on each, written at once
  template <class Request>
  int Copies(const std::vector<int>& devices, const Request& request) {
    // FCopies takes the order of devices, and the job's results are read by the same index below.
    for (int device : devices) FCopies.push_back({FRecorder.Backend().RecorderAddress(device - 1), {}, {}});
    TSleepInhibit sleepLock("Burning discs");
    JobStarted();
    const std::vector<TCopyResult> results = TCopiesJob(FRecorder, devices, kMediumWaitAfterBurnMs).Run(request, *this);
    bool failed = false, different = false, interrupted = false;
    for (size_t i = 0; i < results.size(); ++i) {
      // FWho is set only while one copy's result is said, so every line of it starts with that
      // recorder's address.
      FWho = FCopies[i].Address + ": ";
      const int status = CopyOutcome(i, results[i]);
      FWho.clear();
      failed |= status == 3;
      different |= status == 1;
      interrupted |= status == 130;
    }
    // Statuses 0, 1 and 3 give 3; 1 and 0 give 1; 3 and 130 give 130. All copies at 0 give 0 even
    // after an interrupt.
    if (!failed && !different && !interrupted) return 0;
    if (interrupted || Interrupted()) return 130;
    return failed ? 3 : 1;
  }

  // Says how one copy ended, as a burn to that recorder alone would, and answers its
  // status. A refusal was said before the write.
  int CopyOutcome(size_t copy, const TCopyResult& result) {
    switch (result.State) {
      case ctRefused: return 3;
      case ctWritten: return WriteComplete();
      case ctUnverified: Error(result.Why); return 3;
      case ctVerified:
        // burn-image compares the medium's blocks with the image, while burn compares files with
        // the folder.
        return FArgs.Command == "burn-image" ? CompareOutcome(result.Compared) : VerifyOutcome(result.Verified);
      case ctFailed: break;
    }
    // A refused overwrite question is said in place of the failure it caused.
    if (!FCopies[copy].OverwriteRefusal.empty()) {
      Error(FCopies[copy].OverwriteRefusal);
      return 3;
    }
    try {
      // Rethrowing the stored exception lets BurnFailed see its type, as for a single burn.
      // Anything that is not a std::exception gets a plain message and status 3.
      std::rethrow_exception(result.Failure);
    } catch (const std::exception& e) {
      return BurnFailed(e);
    } catch (...) {
      Error("the write failed");
      return 3;
    }
  }

  void CopyCapacity(size_t copy, int64_t folderBytes, int64_t freeBytes) override {
    Info(FCopies[copy].Address + ": " + CapacityStatusText(folderBytes, freeBytes));
  }
  void CopyRefused(size_t copy, const std::string& why) override {
    FWho = FCopies[copy].Address + ": ";
    Error(why);
    FWho.clear();
  }
  void Writing(const std::vector<size_t>& copies) override {
    // Each listed copy's progress is reset, so it shows the preparing phase until its first
    // update.
    FWriting = copies;
    for (size_t copy : copies) FCopies[copy].Progress.reset();
    ShowCopies();
  }
  bool CopyProgress(size_t copy, const TWriteProgress& progress) override {
    FCopies[copy].Progress = progress;
    ShowCopies();
    return Interrupted();
  }
  // One line for every copy being written: "/dev/sr0 Writing data 45% | /dev/sr1 ...".
  void ShowCopies() {
    TProgressReport r;
    for (size_t copy : FWriting) {
      const TCopy& c = FCopies[copy];
      const std::string phase = c.Progress ? WriteActionText(c.Progress->CurrentAction) : kPreparingImageText;
      r.Phase += (r.Phase.empty() ? "" : " | ") + c.Address + " " + phase;
      // A completed copy shows no percentage.
      if (c.Progress && c.Progress->CurrentAction != waCompleted)
        r.Phase += " " + PercentText(WriteReport(*c.Progress).Fraction);
      // A plain log gets a line when any copy's phase changes.
      r.Stage += phase + "|";
    }
    Show(r);
  }
  bool ConfirmCopyOverwrite(size_t copy, const std::string& question) override {
    return Confirmed(question, FCopies[copy].OverwriteRefusal);
  }
  bool VerifyCopy(size_t) override { return FArgs.Verify && !Interrupted(); }
  TVerifySink& CopyVerifySink(size_t copy) override {
    // Each copy's verification is said with its address. FNoMedium is cleared so that one copy's
    // missing-medium reason is not given for another.
    FVerifying = FCopies[copy].Address + " ";
    FNoMedium.clear();
    JobReadsOnly();
    return *this;
  }
  bool CopyCompareProgress(size_t copy, const TBlockProgress& progress) override {
    // The prefix is set before each update, since one sink serves every copy.
    FVerifying = FCopies[copy].Address + " ";
    JobReadsOnly();
    return VerifyProgress(progress);
  }

  // ---- verify
  int VerifyFolder() {
    FSource = SourceFolder();
    SelectRecorder();
    TSleepInhibit sleepLock("Verifying a disc");
    JobStarted();
    JobReadsOnly();
    try {
      // A blank medium is not waited for; any exception ends with status 3.
      return VerifyOutcome(TVerifyJob(FRecorder, MediumWaitMs()).Run(FSource, *this));
    } catch (const std::exception& e) {
      Error(ExceptionMessageText(e.what()));
      return 3;
    }
  }

  // The files that differ, or that one side lacks, and where their log is.
  void ListDifferences(const TVerifyResult& result) {
    for (const std::string& path : result.Mismatches) Result(path);
    Error(result.LogPath.empty() ? "no list of the differing files could be written"
                                 : "the differing files are listed in " + result.LogPath);
    // Each line of LogProblem becomes its own error: "a\nb" gives "a" and "b", and a trailing line
    // break adds no empty line. find's npos is capped at the size, which ends the loop.
    for (size_t at = 0; at < result.LogProblem.size();) {
      const size_t end = std::min(result.LogProblem.find('\n', at), result.LogProblem.size());
      Error(result.LogProblem.substr(at, end - at));
      at = end + 1;
    }
  }

  int VerifyOutcome(const TVerifyResult& result) {
    switch (result.Outcome) {
      case voEqual:
        Result(VerifyResultText(voEqual));
        return 0;
      case voDifferent:
        Result(VerifyResultText(voDifferent));
        ListDifferences(result);
        return 1;
      case voWrongAmount:
        Error(kWrongAmountText);
        ListDifferences(result);
        return 1;
      // FNoMedium holds the reason the job gave through NoMedium.
      case voNoMedium:
        Error(FNoMedium);
        return 3;
      case voCancelled:
        Result(VerifyResultText(voCancelled));
        return 130;
      case voNothingToCompare:
        break;
    }
    // Nothing to compare still counts as success: after a burn the write's result is said,
    // otherwise that nothing was compared.
    Result(FArgs.Command == "burn" ? kBurnCompleteText : "Nothing to compare");
    return 0;
  }

  // There is no event loop to run here.
  void Pump() override {}
  void Waiting() override {
    TProgressReport r;
    r.Phase = "Waiting for the medium in " + FRecorder.VolumePathNames();
    Show(r);
  }
  void NoMedium(const std::string& why) override { FNoMedium = why; }
  void Listed() override {}
  void WrongAmount() override {}
  // Answering false stops the comparison once an interrupt has come. ShowPair counts number from
  // 1.
  bool BeforePair(size_t number, size_t total, const std::string& sourcePath) override {
    if (Interrupted()) return false;
    FPair = number;
    FPairs = total;
    FComparing = sourcePath;
    ShowPair(0);
    return true;
  }
  TCompareProgress CompareProgress() override {
    TCompareProgress progress;
    progress.SetPosition = [this](int percent) { ShowPair(percent); };
    return progress;
  }
  // The verify job writes its percentage through this reference.
  int32_t& ComparedPercent() override { return FComparePercent; }
  void Compared(bool) override { FProgress.End(); }
  void LogWritten(const std::string&) override {}

  void ShowPair(int percent) {
    TProgressReport r;
    r.Phase = FVerifying + "Verify file: " + std::to_string(FPair) + " from " + std::to_string(FPairs);
    r.Stage = FVerifying + "verify";
    // Pair 3 of 10 at 50% gives (2 + 0.5) / 10 = 0.25; with no pairs the fraction is 0.
    r.Fraction = FPairs ? (double(FPair - 1) + percent / 100.0) / double(FPairs) : 0;
    r.Detail = ShortenMiddle("Compare: " + FComparing, 60);
    Show(r);
  }

  // ---- erase
  int Erase() {
    SelectRecorder();
    FErase.OnUpdate = [this](TDiscErase*, int32_t elapsed, int32_t estimated) {
      TProgressReport r;
      r.Phase = kErasingText;
      r.Fraction = estimated > 0 ? double(elapsed) / estimated : 0;
      // The subtraction is done unsigned and converted back, avoiding signed overflow: elapsed 130
      // with estimated 120 gives -10.
      const int32_t remaining = int32_t(uint32_t(estimated) - uint32_t(elapsed));
      r.Times = JobTimeText(elapsed, estimated, remaining);
      r.Elapsed = elapsed;
      r.Estimated = estimated;
      r.Remaining = remaining;
      Show(r);
    };
    TSleepInhibit sleepLock("Erasing a disc");
    JobStarted();
    try {
      TEraseJob(FRecorder, FErase).Run(FArgs.Full);
    } catch (const std::exception& e) {
      Error(ExceptionMessageText(e.what()));
      return 3;
    }
    FProgress.End();
    // An erase cannot be stopped half way; a signal during it waited for its end.
    if (Interrupted()) Error("an erase cannot be interrupted: it went on to its end");
    // The free space after the erase is the command's result.
    Result("Free space on this medium: " + FormatSize(::MediumFreeBytes(FRecorder, FWrite, FRecorder.Product())));
    return 0;
  }

  // ---- eject
  int Eject() {
    SelectRecorder();
    // EjectTray says its own results and errors through these callbacks and answers the status.
    return EjectTray(FRecorder, [this](const std::string& text) { Result(text); },
                     [this](const std::string& text) { Error(text); });
  }

  // ---- check
  int Check() {
    SelectRecorder();
    const std::string address = FRecorder.VolumePathNames();
    TSleepInhibit sleepLock("Checking a disc");
    JobStarted();
    JobReadsOnly();
    TChecksumReport report;
    try {
      report = TCheckJob(FRecorder, MediumWaitMs()).Run([&](const TChecksumProgress& p) {
        TProgressReport r;
        // An update with no bytes and no path stands for waiting for the medium.
        if (p.TotalBytes == 0 && p.Path.empty()) {
          r.Phase = "Waiting for the medium in " + address;
        } else {
          r.Phase = "Checking checksums";
          r.Fraction = p.TotalBytes > 0 ? double(p.DoneBytes) / double(p.TotalBytes) : 0;
          r.DoneBytes = p.DoneBytes;
          r.TotalBytes = p.TotalBytes;
          // An empty path means the session's blocks are being checked rather than a file.
          r.Detail = ShortenMiddle(p.Path.empty() ? "the session's blocks" : p.Path, 60);
        }
        Show(r);
        return Interrupted();
      });
    } catch (const std::exception& e) {
      Error(ExceptionMessageText(e.what()));
      return 3;
    }
    FProgress.End();
    switch (report.Outcome) {
      // A session without checksums cannot be checked, so it counts as a failure.
      case coNoChecksums:
        Error("the newest session on " + address + " carries no MD5 checksums: nothing to check it against");
        return 3;
      case coCancelled:
        Result("Check cancelled");
        return 130;
      case coEqual:
      case coDifferent:
        break;
    }
    // This line is given for both outcomes, before the verdict.
    if (report.FilesWithoutSum > 0)
      Info(std::to_string(report.FilesWithoutSum) + " files carry no checksum and were not checked");
    if (report.Outcome == coEqual) {
      Result("All checksums match: " + std::to_string(report.FilesChecked) + " files" +
             (report.SessionRecorded ? " and the session" : ""));
      return 0;
    }
    Result("Checksum ERROR");
    for (const std::string& path : report.Mismatches) Result("differs: " + path);
    for (const std::string& path : report.Unreadable) Result("cannot be read: " + path);
    // The session gets a line only when its checksum was recorded and did not match.
    if (report.SessionRecorded && !report.SessionEqual) Result("differs: the session");
    return 1;
  }

  void Show(TProgressReport& r) {
    // The first update after an interrupt says "cancelling" once; later ones only show progress.
    if (Interrupted() && !FCancelTold) {
      FCancelTold = true;
      Error("cancelling");
    }
    FProgress.Show(r);
  }

  const TCliArguments& FArgs;
  TCliOutput FOut;
  // FOut's progress line, shared by every job of the command.
  TProgressLine& FProgress;
  TDiscRecorder FRecorder;
  TDiscWrite FWrite;
  TDiscImage FImage;
  TDiscErase FErase;
  std::string FSource;
  // The last number given in the recorders listing.
  int FListed = 0;
  bool FWritten = false;  // the write went well
  bool FVerified = false;
  int FVerifyStatus = 0;          // burn-image's comparison
  std::string FOverwriteRefusal;  // burn-image's question, refused
  TVerifyResult FVerifyResult;
  std::string FNoMedium;
  // The number of the pair being compared and how many there are.
  size_t FPair = 0, FPairs = 0;
  std::string FComparing;
  int32_t FComparePercent = 0;
  bool FCancelTold = false;
  // A burn of copies: each recorder's address, its last progress and the answer to its
  // overwrite question; the copies being written; whose result is being said (FWho)
  // and whose medium is being verified (FVerifying).
  struct TCopy {
    std::string Address;
    std::optional<TWriteProgress> Progress;
    std::string OverwriteRefusal;
  };
  // Indexed by copy number, in the order of the devices.
  std::vector<TCopy> FCopies;
  std::vector<size_t> FWriting;
  std::string FWho, FVerifying;
};

// Writes three parts to stderr: the message, the command's usage, and a hint to ask for help that
// names the command when there is one.
void PrintUsageError(const TUsageError& e) {
  std::fputs(("pellwyn-cli: " + std::string(e.what()) + "\n").c_str(), stderr);
  std::fputs(CliUsage(e.Command).c_str(), stderr);
  std::fputs(("Try 'pellwyn-cli " + (e.Command.empty() ? std::string() : e.Command + " ") + "--help'.\n").c_str(),
             stderr);
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments) {
  TCliArguments args;
  try {
    args = ParseCliArguments(arguments);
  } catch (const TUsageError& e) {
    PrintUsageError(e);
    return 2;
  }
  if (args.Help || args.Version) {
    TCliOutput out(false);
    std::string text = args.Help ? CliHelp(args.Command) : "pellwyn-cli (Pellwyn CD/DVD) version 1.0 beta 1\n";
    // One trailing newline is removed before the text goes out as a result.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.Result(text);
    return out.Delivered(0);
  }
  try {
    // Medium-reading commands take their own path and never build a TCli.
    if (IsReadMediumCommand(args.Command)) return RunReadMedium(args);
    TCli cli(args);
    return cli.Run();
  } catch (const TUsageError& e) {
    PrintUsageError(e);
    return 2;
  } catch (const std::exception& e) {
    // Any other failure, including one thrown while a TCli is built or run, ends with status 3.
    std::fputs(("pellwyn-cli: " + ExceptionMessageText(e.what()) + "\n").c_str(), stderr);
    return 3;
  }
}
