/*
 * Front-end objects for a disc recorder. TDiscRecorder picks a recorder by a 1-based device number
 * or by product name, and TDiscWrite, TDiscImage and TDiscErase run writes and erases through it.
 * Calls that open drive sessions run inside Aside, and progress events go back through
 * Runner->Call so the caller's handlers run on the waiting thread. Session hands out the session
 * kept by Hold when it is for the same drive; otherwise it hands out a brief one that closes when
 * the Aside lambda ends. Backend indices are 0-based, so device n is index n - 1.
 */
#include "disc/components.h"

#include <algorithm>

// A single process-wide TAsideInPlace, made on the first call.
TAside& InPlace() {
  static TAsideInPlace runner;
  return runner;
}

TDiscRecorder::TDiscRecorder(TDiscBackend* backend) : FBackend(backend) {}

TDiscBackend& TDiscRecorder::Backend() { return *FBackend; }

// A new number forgets the chosen index so HasCurrent looks afresh; setting the same number keeps
// it.
void TDiscRecorder::SetDevice(int device) {
  if (device == FDevice) return;
  FDevice = device;
  FCurrent = -1;
}

// The first count scans for drives, which takes seconds on a real bus.
int TDiscRecorder::DeviceCount() {
  return Aside([this] { return FBackend->RecorderCount(); });
}

std::string TDiscRecorder::ProductOf(int device) {
  // Device 1 is backend index 0; numbers outside 1..DeviceCount give an empty product.
  if (device < 1 || device > DeviceCount()) return "";
  return FBackend->RecorderProduct(device - 1);
}

// Once found, FCurrent is kept without checking again until SetDevice changes the number.
bool TDiscRecorder::HasCurrent() {
  if (FCurrent < 0) {
    // The recorder object is made on first need; a number that names no openable
    // recorder leaves none.
    if (FDevice >= 1 && FDevice <= DeviceCount() && !FBackend->RecorderProduct(FDevice - 1).empty())
      FCurrent = FDevice - 1;
  }
  return FCurrent >= 0;
}

int TDiscRecorder::CurrentIndex() {
  if (!HasCurrent()) throw TDiscRecorderException("Recorder not available");
  return FCurrent;
}

std::string TDiscRecorder::Product() { return HasCurrent() ? FBackend->RecorderProduct(FCurrent) : ""; }

// Does nothing when the product is already current or no recorder has it; with duplicate products
// the lowest device number wins.
void TDiscRecorder::SetProduct(const std::string& product) {
  if (Product() == product) return;
  const int count = DeviceCount();
  for (int i = 1; i <= count; ++i) {
    if (FBackend->RecorderProduct(i - 1) == product) {
      SetDevice(i);
      return;
    }
  }
}

std::string TDiscRecorder::VolumePathNames() { return HasCurrent() ? FBackend->RecorderAddress(FCurrent) : ""; }

void TDiscRecorder::EjectMedia() {
  const int index = CurrentIndex();
  Aside([&] {
    // brief stays empty when the held session serves this drive, so only a session opened here is
    // closed when the lambda ends.
    std::unique_ptr<TDriveSession> brief;
    Session(index, duRead, brief).Eject();
  });
}

void TDiscRecorder::CloseTray() {
  const int index = CurrentIndex();
  Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    Session(index, duRead, brief).Load();
  });
}

TDiscRecorder::THold TDiscRecorder::Hold(TDriveUse use) {
  // Only one hold at a time: a nested Hold gets an empty THold whose destructor does nothing, and
  // the outer hold keeps the session.
  if (FHeld) return THold(nullptr);
  const int index = CurrentIndex();
  FHeld = Aside([&] { return FBackend->Open(index, use); });
  FHeldIndex = index;
  return THold(this);
}

TDiscRecorder::THold::~THold() {
  if (!FRecorder) return;
  // The session is moved out and the index cleared before the release, so Session no longer hands
  // it out while it is being released.
  std::unique_ptr<TDriveSession> held = std::move(FRecorder->FHeld);
  FRecorder->FHeldIndex = -1;
  FRecorder->FReleasing = true;
  try {
    FRecorder->Aside([&] { held.reset(); });  // releasing waits for the drive too
  } catch (...) {
    // A session's release raises nothing worth more than the job's own outcome.
  }
  FRecorder->FReleasing = false;
}

TDriveSession& TDiscRecorder::Session(int index, TDriveUse use, std::unique_ptr<TDriveSession>& brief) {
  // A held session serves only its own index; any other drive gets a new session owned by brief,
  // which must outlive every use of the returned reference.
  if (FHeld && FHeldIndex == index) return *FHeld;
  brief = FBackend->Open(index, use);
  return *brief;
}

bool TDiscRecorder::MediumPresent(const std::string& discPath) {
  try {
    // The held check runs outside Aside; any exception, from the lookup or the query, counts as no
    // medium.
    const bool held = FHeld && FBackend->IndexOf(discPath) == FHeldIndex;
    return Aside([&] { return held ? FHeld->MediumReadable() : FBackend->MediumPresent(discPath); });
  } catch (...) {
    return false;
  }
}

std::string TDiscRecorder::WhyNoMedium(const std::string& discPath) {
  try {
    const int index = FBackend->IndexOf(discPath);
    // An unknown path gets the no-medium text without opening a session; a disc exception's
    // message is passed on, and anything else becomes the no-medium text.
    if (index < 0) return NoMediumText(discPath);
    return Aside([&] {
      std::unique_ptr<TDriveSession> brief;
      return Session(index, duRead, brief).MediumHeuristicallyBlank() ? BlankMediumText(discPath)
                                                                       : NoMediumText(discPath);
    });
  } catch (const TDiscException& e) {
    return e.what();
  } catch (...) {
    return NoMediumText(discPath);
  }
}

std::unique_ptr<TFileTree> TDiscRecorder::OpenMediumTree(const std::string& discPath) {
  const bool held = FHeld && FBackend->IndexOf(discPath) == FHeldIndex;
  return Aside([&] { return held ? FHeld->OpenTree() : FBackend->OpenMediumTree(discPath); });
}

TChecksumReport TDiscRecorder::CheckChecksums(const TChecksumSink& progress) {
  const int index = CurrentIndex();
  return Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    return Session(index, duRead, brief).CheckChecksums([&](const TChecksumProgress& p) {
      bool cancel = false;
      // A missing progress never cancels; the answer is taken on the waiting thread and returned
      // to the session.
      Runner->Call([&] { cancel = progress && progress(p); });
      return cancel;
    });
  });
}

namespace {
// A block sink whose calls come back to the waiting thread.
TBlockSink Nested(TAside* runner, const TBlockSink& progress) {
  // runner and progress are copied into the sink, so it stays usable after Nested returns.
  return [runner, progress](const TBlockProgress& p) {
    bool cancel = false;
    runner->Call([&] { cancel = progress && progress(p); });
    return cancel;
  };
}
}  // namespace

TBlockReport TDiscRecorder::CompareWithImage(const std::string& imagePath, const TBlockSink& progress) {
  const int index = CurrentIndex();
  return Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    return Session(index, duRead, brief).CompareWithImage(imagePath, Nested(Runner, progress));
  });
}

TBlockReport TDiscRecorder::ReadRecordedArea(const std::string& outPath, int retries, const TBlockSink& progress) {
  const int index = CurrentIndex();
  return Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    return Session(index, duRead, brief).ReadRecordedArea(outPath, retries, Nested(Runner, progress));
  });
}

std::string TDiscRecorder::MediumHoldings() {
  const int index = CurrentIndex();
  return Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    return Session(index, duRead, brief).MediumHoldings();
  });
}

std::string TDiscRecorder::WhyNotErasable() {
  const int index = CurrentIndex();
  return Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    return Session(index, duRead, brief).WhyNotErasable();
  });
}

TImageFileInfo TDiscRecorder::InspectImageFile(const std::string& path) {
  return Aside([&] { return FBackend->InspectImageFile(path); });
}

int32_t TDiscWrite::FreeSectors() {
  // With no attached or available recorder the answer is 0 rather than an exception, unlike
  // MediaHeuristicallyBlank.
  if (!Recorder || !Recorder->HasCurrent()) return 0;
  // A query in a session of its own: during a write the recorder is busy and says so.
  const int index = Recorder->CurrentIndex();
  const int64_t sectors = Recorder->Aside([&] { return Recorder->Backend().FreeSectors(index); });
  // Out-of-range answers are pinned to the int32 range: a negative count gives 0, and 5000000000
  // gives 2147483647.
  return int32_t(std::clamp<int64_t>(sectors, 0, INT32_MAX));
}

bool TDiscWrite::MediaHeuristicallyBlank() {
  if (!Recorder) throw TDiscWriteException("Recorder not attached");
  const int index = Recorder->CurrentIndex();
  return Recorder->Aside([&] { return Recorder->Backend().MediumHeuristicallyBlank(index); });
}

void TDiscWrite::WriteImage(const TImageRequest& request) {
  Run([&](TDriveSession& session, const TWriteSink& sink) { session.Write(request, sink); });
}

void TDiscWrite::WriteImageFile(const TImageFileRequest& request) {
  Run([&](TDriveSession& session, const TWriteSink& sink) { session.WriteImageFile(request, sink); });
}

template <class Write>
void TDiscWrite::Run(const Write& write) {
  if (!Recorder) throw TDiscWriteException("Recorder not attached");
  const int index = Recorder->CurrentIndex();
  // Reset for each Run so every write can send its own single cancel.
  FCancelsSent = 0;
  // The write runs aside; each progress event comes back as a call nested in the wait.
  auto update = [this](const TWriteProgress& p) {
    bool cancel = false;
    if (OnUpdate)
      OnUpdate(this, p.CurrentAction, cancel, p.TotalTime, p.ElapsedTime, p.RemainingTime, p.TotalSystemBuffer,
               p.UsedSystemBuffer, p.FreeSystemBuffer, p.SectorCount, p.StartLba, p.LastReadLba, p.LastWrittenLba);
    // One cancel request per write reaches the library, however often it is asked.
    if (cancel && FCancelsSent == 0) {
      FCancelsSent = 1;
      return true;
    }
    return false;
  };
  Recorder->Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    // Each event goes to update on the waiting thread, and update's answer goes back to the
    // session as its cancel.
    write(Recorder->Session(index, duWrite, brief), [&](const TWriteProgress& p) {
      bool cancel = false;
      Recorder->Runner->Call([&] { cancel = update(p); });
      return cancel;
    });
  });
}

void TDiscImage::WriteImage() {
  if (!DiscWrite) throw TDiscImageException("Writer not attached");
  TImageRequest request;
  request.SourceTree = SourceTree;
  request.VolumeName = VolumeName;
  // FinalizeMedia comes from the writer; the other fields come from this image object.
  request.FinalizeMedia = DiscWrite->FinalizeMedia;
  request.Simulate = Simulate;
  DiscWrite->WriteImage(request);
}

void TDiscErase::EraseMedia() {
  if (!Recorder) throw TDiscEraseException("Recorder not attached");
  const int index = Recorder->CurrentIndex();
  Recorder->Aside([&] {
    std::unique_ptr<TDriveSession> brief;
    // The erase callback gives no cancel answer; it only passes elapsed and estimated to OnUpdate
    // on the waiting thread.
    Recorder->Session(index, duWrite, brief).Erase(FullErase, [&](int32_t elapsed, int32_t estimated) {
      Recorder->Runner->Call([&] {
        if (OnUpdate) OnUpdate(this, elapsed, estimated);
      });
    });
  });
}
