/*
 * Provides a scripted TDiscBackend whose recorders, progress scripts and failures are plain public
 * fields that a test sets before the code under test calls in. Open hands out TFakeSession objects
 * that hold the backend by reference and read their recorder by index on each call, so a test can
 * change a recorder between calls, and the backend must outlive its sessions. Each session logs
 * its calls into the backend's Calls and records requests into Writes, ImageWrites, Erases and
 * Comparisons. Drive calls also pass through DriveCall, which counts calls made on the application
 * thread and, when WatchWindow is set, whether that thread's event loop kept running during the
 * call. Script hooks are sent to the application thread through OnWindowThread.
 */
#include "fake_backend.h"

#include "forwarding_tree.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The medium's tree: "<address>/x" is "<folder>/x" on the local file system.
class TMappedTree : public TForwardingTree {
 public:
  TMappedTree(std::string address, std::string folder) : FAddress(std::move(address)), FFolder(std::move(folder)) {}

 protected:
  std::string Map(const std::string& path) const override {
    // Maps paths by plain prefix. With address "/img" and folder "/tmp/m", "/img/a" becomes
    // "/tmp/m/a". A path outside the medium goes to a path that should not exist, so the local
    // call fails.
    if (path.compare(0, FAddress.size(), FAddress) == 0) return FFolder + path.substr(FAddress.size());
    return "/nonexistent-medium-path";
  }

 private:
  std::string FAddress, FFolder;
};

}  // namespace

TFakeRecorder FakeRecorder(const std::string& product, const std::string& address, int64_t freeSectors) {
  TFakeRecorder r;
  r.Product = product;
  r.Address = address;
  r.FreeSectors = freeSectors;
  return r;
}

TWriteProgress WriteReport(TWriteAction action, int32_t total, int32_t elapsed, int32_t remaining) {
  TWriteProgress p;
  p.CurrentAction = action;
  p.TotalTime = total;
  p.ElapsedTime = elapsed;
  p.RemainingTime = remaining;
  return p;
}

int TFakeBackend::RecorderCount() {
  // "count" is logged before the failure check, so a failing count still shows up in Calls.
  Calls.push_back("count");
  if (CountFails) throw TDiscException("No recorder list");
  return int(Recorders.size());
}

std::string TFakeBackend::RecorderProduct(int index) {
  // An out-of-range index raises std::out_of_range from at(), not a TDiscException.
  if (Recorders.at(index).ProductFails) throw TDiscException("Cannot open recorder");
  return Recorders.at(index).Product;
}

std::string TFakeBackend::RecorderAddress(int index) { return Recorders.at(index).Address; }

namespace {

// Hooks click and read the window: they run on its thread, however the disc call came.
void OnWindowThread(const std::function<void()>& f) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call waits until f has finished on the application thread. Calling f
  // directly when already on that thread, or with no application, avoids the deadlock a blocking
  // queued call to one's own thread would cause.
  if (app && QThread::currentThread() != app->thread())
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
  else
    f();
}

// Every drive call: notes where it ran and, watched, whether the window answered meanwhile.
void DriveCall(TFakeBackend& backend) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Calls on the application thread are only counted, never watched.
  if (QThread::currentThread() == app->thread()) {
    ++backend.CallsOnWindowThread;
    return;
  }
  if (!backend.WatchWindow) return;
  // The shared flag stays valid for the queued lambda even if it runs after this function gave up
  // waiting and returned.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  QMetaObject::invokeMethod(app, [answered] { *answered = true; }, Qt::QueuedConnection);
  // Polls every 5 ms for up to 60000 ms of counted waiting.
  for (int waited = 0; !*answered && waited < 60000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!*answered) ++backend.CallsWindowSleptThrough;
}

// One opened recorder of the fake; what it is asked goes to the backend's Calls.
class TFakeSession : public TDriveSession {
 public:
  TFakeSession(TFakeBackend& backend, int index) : FBackend(backend), FIndex(index) {}

  int64_t FreeSectors() override {
    Note("free");
    if (Recorder().FreeSectorsFail) throw TDiscException("No medium");
    return Recorder().FreeSectors;
  }
  // This method does not pass through DriveCall, so it adds nothing to either counter.
  bool MediumHeuristicallyBlank() override { return Recorder().Blank; }
  std::string MediumHoldings() override {
    DriveCall(FBackend);
    return Recorder().Holdings;
  }
  std::string WhyNotErasable() override {
    DriveCall(FBackend);
    return Recorder().EraseRefusal;
  }
  bool MediumReadable() override {
    DriveCall(FBackend);
    return Recorder().MediumPresent;
  }
  void Eject() override { Note("eject"); }
  void Load() override { Note("close"); }

  void Write(const TImageRequest& request, const TWriteSink& progress) override {
    Note("write");
    FBackend.Writes.push_back(request);
    RunWriteScript(progress);
  }

  void RunWriteScript(const TWriteSink& progress) {
    for (size_t i = 0; i < FBackend.WriteScript.size(); ++i) {
      // The hook keyed by i runs before report i is delivered. An index with no hook has nothing
      // run.
      if (auto hook = FBackend.WriteHooks.find(i); hook != FBackend.WriteHooks.end()) OnWindowThread(hook->second);
      // A true return means the caller asked for a cancel. With FailOnCancel false, the script
      // goes on to the next report.
      if (progress(FBackend.WriteScript[i])) {
        ++FBackend.CancelsReceived;
        if (FBackend.FailOnCancel) throw TDiscException("Write cancelled");
      }
    }
    // WriteError is raised only after every scripted report has been delivered.
    if (!FBackend.WriteError.empty()) throw TDiscException(FBackend.WriteError);
  }

  void WriteImageFile(const TImageFileRequest& request, const TWriteSink& progress) override {
    Note("write image");
    // The refusal comes before the request is recorded, so ImageWrites holds only writes that went
    // ahead.
    if (!FBackend.OverwriteQuestion.empty() && !request.OverwriteConfirmed)
      throw TDiscOverwriteException(FBackend.OverwriteQuestion);
    FBackend.ImageWrites.push_back(request);
    RunWriteScript(progress);
  }

  TBlockReport CompareWithImage(const std::string& imagePath, const TBlockSink& progress) override {
    Note("compare");
    FBackend.Comparisons.push_back(imagePath);
    // Starts from a copy of CompareReport and marks it cancelled at the first true answer, without
    // delivering the remaining reports.
    TBlockReport report = FBackend.CompareReport;
    for (const TBlockProgress& p : FBackend.CompareScript)
      if (progress(p)) {
        report.Cancelled = true;
        break;
      }
    return report;
  }

  void Erase(bool full, const TEraseSink& progress) override {
    Note("erase");
    // The refusal is raised before the erase is recorded in Erases or any report is made.
    if (!Recorder().EraseRefusal.empty()) throw TDiscEraseException(Recorder().EraseRefusal);
    FBackend.Erases.push_back(full);
    for (size_t i = 0; i < FBackend.EraseScript.size(); ++i) {
      progress(FBackend.EraseScript[i].first, FBackend.EraseScript[i].second);
      // Capturing i by reference is sound because the blocking call returns only after the hook
      // has run.
      if (FBackend.AfterEraseReport) OnWindowThread([&] { FBackend.AfterEraseReport(i); });
    }
    if (!FBackend.EraseError.empty()) throw TDiscException(FBackend.EraseError);
  }

  std::unique_ptr<TFileTree> OpenTree() override {
    DriveCall(FBackend);
    // Each call builds a new tree from the recorder's current Address and MediumFolder.
    return std::make_unique<TMappedTree>(Recorder().Address, Recorder().MediumFolder);
  }

 private:
  TFakeRecorder& Recorder() { return FBackend.Recorders.at(size_t(FIndex)); }
  void Note(const std::string& what) {
    // For example, Note("free") on index 1 logs "free 1".
    FBackend.Calls.push_back(what + " " + std::to_string(FIndex));
    DriveCall(FBackend);
  }

  TFakeBackend& FBackend;
  int FIndex;
};

}  // namespace

std::unique_ptr<TDriveSession> TFakeBackend::Open(int index, TDriveUse) {
  const TFakeRecorder& recorder = Recorders.at(size_t(index));
  // DriveCall runs before the busy check, so a refused open is still counted, while Opened counts
  // only sessions handed out.
  DriveCall(*this);
  if (recorder.InUse) throw TDiscBusyException("The recorder " + recorder.Address + " is in use by another program");
  ++Opened;
  return std::make_unique<TFakeSession>(*this, index);
}

TImageFileInfo TFakeBackend::InspectImageFile(const std::string& path) {
  // The path is recorded before the lookup, so paths that raise are listed too.
  Inspected.push_back(path);
  DriveCall(*this);
  const auto image = Images.find(path);
  if (image == Images.end()) throw TDiscImageException(path + " is no disc image: no volume descriptors");
  return image->second;
}
