#include "platform/disc_components.h"

#include <algorithm>

// TDiscRecorder turns the window's 1-based device numbers into 0-based backend indexes and
// resolves the current one lazily, caching it until the device number changes. Hold and Session
// share one open drive session: while a hold is active, Session hands out the held session for
// that index; otherwise it opens a brief one that the caller's unique_ptr owns and closes on
// leaving. The write, image and erase components all reach the drive through their recorder's
// Session, and TDiscImage only fills a request and passes it to its TDiscWrite.
TDiscRecorder::TDiscRecorder(TDiscBackend* backend) : FBackend(backend ? backend : &LibburniaBackend()) {}

TDiscBackend& TDiscRecorder::Backend() { return *FBackend; }

// Setting the same number keeps the cached index; a new one clears it so the next HasCurrent
// resolves it again against the backend.
void TDiscRecorder::SetDevice(int device) {
  if (device == FDevice) return;
  FDevice = device;
  FCurrent = -1;
}

int TDiscRecorder::DeviceCount() { return FBackend->RecorderCount(); }

std::string TDiscRecorder::ProductOf(int device) {
  // Device 0 or DeviceCount()+1 gives "" without asking the backend; DeviceCount itself can still
  // raise.
  if (device < 1 || device > DeviceCount()) return "";
  return FBackend->RecorderProduct(device - 1);
}

bool TDiscRecorder::HasCurrent() {
  // While unresolved, every call asks the backend again, so a recorder that becomes openable later
  // is picked up; once resolved, it stays until SetDevice changes the number.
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

void TDiscRecorder::SetProduct(const std::string& product) {
  // The first recorder whose product matches wins; with no match the selection is left unchanged.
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
  // brief stays empty when a hold on this recorder is active, and the held session is used
  // instead.
  std::unique_ptr<TDriveSession> brief;
  Session(duRead, brief).Eject();
}

void TDiscRecorder::CloseTray() {
  std::unique_ptr<TDriveSession> brief;
  Session(duRead, brief).Load();
}

TDiscRecorder::THold TDiscRecorder::Hold(TDriveUse use) {
  // A nested hold returns an empty THold whose destructor does nothing, so only the outermost hold
  // releases the session.
  if (FHeld) return THold(nullptr);
  const int index = CurrentIndex();
  FHeld = FBackend->Open(index, use);
  FHeldIndex = index;
  return THold(this);
}

TDiscRecorder::THold::~THold() {
  // Clearing FHeldIndex as well stops Session and MediumPresent from matching a stale index.
  if (!FRecorder) return;
  FRecorder->FHeld.reset();
  FRecorder->FHeldIndex = -1;
}

TDriveSession& TDiscRecorder::Session(TDriveUse use, std::unique_ptr<TDriveSession>& brief) {
  const int index = CurrentIndex();
  // The held session is reused only for the same index; after SetDevice to another recorder a
  // brief session is opened beside it.
  if (FHeld && FHeldIndex == index) return *FHeld;
  brief = FBackend->Open(index, use);
  return *brief;
}

bool TDiscRecorder::MediumPresent(const std::string& discPath) {
  try {
    // A held drive is answered through its own session rather than a new open by the backend.
    if (FHeld && FBackend->IndexOf(discPath) == FHeldIndex) return FHeld->MediumReadable();
    return FBackend->MediumPresent(discPath);
  } catch (...) {
    // Every exception becomes false, including one from IndexOf.
    return false;
  }
}

std::unique_ptr<TFileTree> TDiscRecorder::OpenMediumTree(const std::string& discPath) {
  if (FHeld && FBackend->IndexOf(discPath) == FHeldIndex) return FHeld->OpenTree();
  return FBackend->OpenMediumTree(discPath);
}

int32_t TDiscWrite::FreeSectors() {
  if (!Recorder || !Recorder->HasCurrent()) return 0;
  // A query in a session of its own: during a write the recorder is busy and says so.
  const int64_t sectors = Recorder->Backend().FreeSectors(Recorder->CurrentIndex());
  // A negative count gives 0 and anything above INT32_MAX is clamped to INT32_MAX.
  return int32_t(std::clamp<int64_t>(sectors, 0, INT32_MAX));
}

bool TDiscWrite::MediaHeuristicallyBlank() {
  if (!Recorder) throw TDiscWriteException("Recorder not attached");
  return Recorder->Backend().MediumHeuristicallyBlank(Recorder->CurrentIndex());
}

void TDiscWrite::WriteImage(const TImageRequest& request) {
  if (!Recorder) throw TDiscWriteException("Recorder not attached");
  std::unique_ptr<TDriveSession> brief;
  TDriveSession& session = Recorder->Session(duWrite, brief);
  // The counter restarts with each write, so CancelsSent describes only the last one.
  FCancelsSent = 0;
  session.Write(request, [this](const TWriteProgress& p) {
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
  });
}

void TDiscImage::WriteImage() {
  if (!DiscWrite) throw TDiscImageException("Writer not attached");
  TImageRequest request;
  request.SourceTree = SourceTree;
  request.VolumeName = VolumeName;
  // Finalizing is a setting of the writer, not of the image.
  request.FinalizeMedia = DiscWrite->FinalizeMedia;
  DiscWrite->WriteImage(request);
}

void TDiscErase::EraseMedia() {
  if (!Recorder) throw TDiscEraseException("Recorder not attached");
  std::unique_ptr<TDriveSession> brief;
  Recorder->Session(duWrite, brief).Erase(FullErase, [this](int32_t elapsed, int32_t estimated) {
    if (OnUpdate) OnUpdate(this, elapsed, estimated);
  });
}
