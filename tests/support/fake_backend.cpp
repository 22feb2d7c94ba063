#include "fake_backend.h"

namespace {

// The medium's tree: "<address>/x" is "<folder>/x" on the local file system.
class TMappedTree : public TFileTree {
 public:
  TMappedTree(std::string address, std::string folder) : FAddress(std::move(address)), FFolder(std::move(folder)) {}
  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    return LocalFileTree().ListFolder(Map(folder), entries);
  }
  int64_t FileSize(const std::string& path) override { return LocalFileTree().FileSize(Map(path)); }
  TFolderId FolderId(const std::string& folder) override { return LocalFileTree().FolderId(Map(folder)); }
  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override {
    return LocalFileTree().OpenRead(Map(path));
  }

 private:
  std::string Map(const std::string& path) const {
    if (path.compare(0, FAddress.size(), FAddress) == 0) return FFolder + path.substr(FAddress.size());
    return "/nonexistent-medium-path";
  }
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
  Calls.push_back("count");
  if (CountFails) throw TDiscException("No recorder list");
  return int(Recorders.size());
}

std::string TFakeBackend::RecorderProduct(int index) {
  if (Recorders.at(index).ProductFails) throw TDiscException("Cannot open recorder");
  return Recorders.at(index).Product;
}

std::string TFakeBackend::RecorderAddress(int index) { return Recorders.at(index).Address; }

int64_t TFakeBackend::FreeSectors(int index) {
  Calls.push_back("free " + std::to_string(index));
  if (Recorders.at(index).FreeSectorsFail) throw TDiscException("No medium");
  return Recorders.at(index).FreeSectors;
}

bool TFakeBackend::MediumHeuristicallyBlank(int) { return false; }

bool TFakeBackend::MediumPresent(const std::string& address) {
  for (auto& r : Recorders)
    if (r.Address == address) return r.MediumPresent;
  return false;
}

void TFakeBackend::EjectTray(int index) { Calls.push_back("eject " + std::to_string(index)); }

void TFakeBackend::CloseTray(int index) { Calls.push_back("close " + std::to_string(index)); }

void TFakeBackend::WriteImage(int index, const TImageRequest& request, const WriteProgress& progress) {
  Calls.push_back("write " + std::to_string(index));
  Writes.push_back(request);
  for (size_t i = 0; i < WriteScript.size(); ++i) {
    if (auto hook = WriteHooks.find(i); hook != WriteHooks.end()) hook->second();
    if (progress(WriteScript[i])) {
      ++CancelsReceived;
      if (FailOnCancel) throw TDiscException("Write cancelled");
    }
  }
  if (!WriteError.empty()) throw TDiscException(WriteError);
}

void TFakeBackend::EraseMedium(int index, bool full, const EraseProgress& progress) {
  Calls.push_back("erase " + std::to_string(index));
  Erases.push_back(full);
  for (size_t i = 0; i < EraseScript.size(); ++i) {
    progress(EraseScript[i].first, EraseScript[i].second);
    if (AfterEraseReport) AfterEraseReport(i);
  }
  if (!EraseError.empty()) throw TDiscException(EraseError);
}

std::unique_ptr<TFileTree> TFakeBackend::OpenMediumTree(const std::string& address) {
  for (auto& r : Recorders)
    if (r.Address == address) return std::make_unique<TMappedTree>(address, r.MediumFolder);
  throw TDiscException("No medium at " + address);
}
