#include "disc_components.h"

#include <algorithm>

TDiscRecorder::TDiscRecorder(TDiscBackend* backend) : FBackend(backend ? backend : &LibburniaBackend()) {}

TDiscRecorder::~TDiscRecorder() {
  for (auto* c : std::vector<TDiscRecorderClient*>(FClients)) c->SetRecorder(nullptr);
}

TDiscRecorderClient::~TDiscRecorderClient() { SetRecorder(nullptr); }

void TDiscRecorderClient::SetRecorder(TDiscRecorder* recorder) {
  if (FRecorder) FRecorder->RemoveClient(this);
  FRecorder = recorder;
  if (FRecorder) FRecorder->AddClient(this);
}

TDiscBackend& TDiscRecorder::Backend() { return *FBackend; }

void TDiscRecorder::SetDevice(int device) {
  if (device == FDevice) return;
  FDevice = device;
  FCurrent = -1;
  for (auto* c : std::vector<TDiscRecorderClient*>(FClients)) c->RecorderChanged();
}

int TDiscRecorder::DeviceCount() { return FBackend->RecorderCount(); }

std::string TDiscRecorder::ProductOf(int device) {
  if (device < 1 || device > DeviceCount()) return "";
  return FBackend->RecorderProduct(device - 1);
}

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

void TDiscRecorder::EjectMedia() { FBackend->EjectTray(CurrentIndex()); }

void TDiscRecorder::CloseTray() { FBackend->CloseTray(CurrentIndex()); }

void TDiscRecorder::AddClient(TDiscRecorderClient* client) {
  if (std::find(FClients.begin(), FClients.end(), client) == FClients.end()) FClients.push_back(client);
}

void TDiscRecorder::RemoveClient(TDiscRecorderClient* client) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

int32_t TDiscWrite::FreeSectors() {
  if (!FRecorder || !FRecorder->HasCurrent()) return 0;
  const int64_t sectors = FRecorder->Backend().FreeSectors(FRecorder->CurrentIndex());
  return int32_t(std::clamp<int64_t>(sectors, 0, INT32_MAX));
}

bool TDiscWrite::MediaHeuristicallyBlank() {
  if (!FRecorder) throw TDiscWriteException("Recorder not attached");
  return FRecorder->Backend().MediumHeuristicallyBlank(FRecorder->CurrentIndex());
}

void TDiscWrite::WriteImage(const TImageRequest& request) {
  if (!FRecorder) throw TDiscWriteException("Recorder not attached");
  const int index = FRecorder->CurrentIndex();
  FCancelsSent = 0;
  FRecorder->Backend().WriteImage(index, request, [this](const TWriteProgress& p) {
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
  request.FinalizeMedia = DiscWrite->FinalizeMedia;
  DiscWrite->WriteImage(request);
}

void TDiscErase::EraseMedia() {
  if (!FRecorder) throw TDiscEraseException("Recorder not attached");
  const int index = FRecorder->CurrentIndex();
  FRecorder->Backend().EraseMedium(index, FullErase, [this](int32_t elapsed, int32_t estimated) {
    if (OnUpdate) OnUpdate(this, elapsed, estimated);
  });
}
