// The disc backend over libburn/libisofs/libisoburn: the recorder list, and a session
// per job with the medium's state, the tray and the erase. Writing and reading the
// medium's tree live in burnia_write.cpp and burnia_tree.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "disc/backend.h"
#include "disc/burnia/drive_access.h"
#include "disc/burnia/library.h"
#include "disc/image_recorders.h"

using namespace burnia;

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.pop_back();
  return s;
}

// The order of /dev/srN among the drives: libburn lists them by N.
int DriveNumber(const std::string& address) {
  constexpr std::string_view kFamily = "/dev/sr";
  if (address.compare(0, kFamily.size(), kFamily) != 0) return INT_MAX;
  const std::string digits = address.substr(kFamily.size());
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return INT_MAX;
  return std::stoi(digits);
}

// One recorder acquired for a job. Opened for writing, an image file is held against
// other programs first and let go last, once libburn is done with it.
class TBurniaSession : public TDriveSession {
 public:
  TBurniaSession(const TRecorder& recorder, TDriveUse use) : FUse(use) {
    if (use == duWrite && recorder.Image) FHold = std::make_unique<TImageHold>(recorder);
    // Writing loads the tray (bit0) rather than failing on an open one.
    FDrive = std::make_shared<TDrive>(recorder, use, use == duWrite ? 1 : 0);
  }
  ~TBurniaSession() override {
    FDrive.reset();
    FHold.reset();
  }

  int64_t FreeSectors() override {
    Fresh();
    // A closed write-once disc has no space, and no erase will give it any.
    if (isoburn_disc_get_status(FDrive->Get()) == BURN_DISC_FULL) {
      const TMediumFacts facts = FactsOf(*FDrive);
      if (PolicyFor(facts).Erase == evRefuse) throw TDiscClosedException(ClosedRefusal(Address(), facts));
    }
    return FreeSectorsOf(*FDrive);
  }

  bool MediumHeuristicallyBlank() override {
    Fresh();
    const auto status = isoburn_disc_get_status(FDrive->Get());
    if (status == BURN_DISC_BLANK) return true;
    if (status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL) return false;
    FailUnusable(*FDrive);
  }

  bool MediumReadable() override {
    try {
      // An image recorder whose file is missing or empty holds a blank medium, and a
      // blank medium has nothing to read.
      if (FDrive->Recorder().Image) {
        struct stat st {};
        if (::stat(Address().c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) return false;
      }
      FDrive->Reassess();
      FStale = false;
      const auto status = isoburn_disc_get_status(FDrive->Get());
      return status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL;
    } catch (...) {
      return false;
    }
  }

  void Eject() override {
    FDrive->Eject();
    FStale = true;
  }

  void Load() override {
    FDrive->Load();
    if (!FDrive->Recorder().Image) FStale = false;  // taken afresh
  }

  void Write(const TImageRequest& request, const TWriteSink& progress) override {
    NeedWriting();
    Fresh();
    FStale = true;
    WriteImage(*FDrive, FHold.get(), request, progress);
  }

  void Erase(bool full, const TEraseSink& progress) override;

  std::unique_ptr<TFileTree> OpenTree() override {
    Fresh();
    return OpenMediumTree(FDrive);
  }

  TChecksumReport CheckChecksums(const TChecksumSink& progress) override {
    Fresh();
    return burnia::CheckChecksums(*FDrive, progress);
  }

 private:
  const std::string& Address() const { return FDrive->Recorder().Address; }
  void NeedWriting() const {
    if (FUse != duWrite) throw TDiscRecorderException("The recorder " + Address() + " is not open for writing");
  }
  // What the drive said at acquisition is stale after a write, an erase or a tray move.
  void Fresh() {
    if (!FStale) return;
    FDrive->Reassess();
    FStale = false;
  }

  TDriveUse FUse;
  std::unique_ptr<TImageHold> FHold;
  std::shared_ptr<TDrive> FDrive;
  bool FStale = false;
};

void TBurniaSession::Erase(bool full, const TEraseSink& progress) {
  NeedWriting();
  Fresh();
  FStale = true;
  if (FHold) FHold->Keep();  // an erase gives nothing back
  const TRecorder& r = FDrive->Recorder();
  burn_drive* d = FDrive->Get();
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return int32_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  };
  auto report = [&](int32_t now, int32_t estimate) {
    TJobEvent event;
    if (progress) progress(now, estimate);
  };
  TakeMessages();
  report(0, 0);
  const auto status = isoburn_disc_get_status(d);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
    FailUnusable(*FDrive, true);
  // Zeroing a file that was never a disc image would destroy it.
  if (r.Image && HoldsForeignData(d)) throw TDiscEraseException(r.Address + " holds no disc image: it is left as it is");
  const TMediumFacts facts = FactsOf(*FDrive);
  const TMediumPolicy policy = PolicyFor(facts);
  if (policy.Erase == evRefuse) throw TDiscEraseException(EraseRefusal(r.Address, facts));
  // libisoburn's erase of emulated media marks the newest session's descriptors in the
  // first 64 KiB as invalid and nothing more: the UDF Anchors, the descriptors of every
  // other session and the data stay, for any reader that looks past block 16. What it
  // leaves is overwritten, the areas taken before it forgets where the sessions lie. An
  // image file is emptied by a full erase instead.
  struct stat st {};
  const bool regularFile = r.Image && ::stat(r.Address.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::vector<TBlockRange> wipe;
  if (policy.Erase == evErase && facts.Emulated && !(full && regularFile)) wipe = AreasToWipe(*FDrive, full);
  if (policy.Erase == evErase) {
    isoburn_disc_erase(d, full ? 0 : 1);
    burn_progress p {};
    int32_t estimate = 0;
    // On real media the erase runs in libburn's thread; on an image file it is over
    // when the call returns.
    while (burn_drive_get_status(d, &p) != BURN_DRIVE_IDLE) {
      const int32_t now = elapsed();
      if (p.sectors > 0 && p.sector > 0) {
        const double fraction = double(p.sector) / double(p.sectors);
        estimate = int32_t(double(now) / fraction + 0.5);
      }
      if (estimate < now) estimate = now;
      report(now, estimate);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!burn_drive_wrote_well(d)) {
      const std::string why = TakeMessagesOfEndedRun(r.Image ? 0 : 1000).Text;
      throw TDiscEraseException(why.empty() ? "Erasing the medium failed" : why);
    }
  }
  if (const std::string failure = TakeMessages().Text; !failure.empty() && r.Image) throw TDiscEraseException(failure);
  if (!wipe.empty()) {
    const int32_t before = elapsed();
    WipeAreas(*FDrive, wipe, [&](int64_t done, int64_t total) {
      const int32_t now = elapsed();
      int32_t estimate = now;
      if (done > 0) estimate = before + int32_t(double(now - before) * double(total) / double(done) + 0.5);
      report(now, std::max(estimate, now));
    });
  }
  if (full && regularFile && ::truncate(r.Address.c_str(), 0) != 0) {
    // A full erase drops the data as well: what is left is an empty file.
    throw TDiscEraseException("Cannot empty " + r.Address + ": " + std::strerror(errno));
  }
  report(elapsed(), elapsed());
}

class TLibburniaBackend : public TDiscBackend {
 public:
  int RecorderCount() override {
    Scan();
    return int(FRecorders.size());
  }

  std::string RecorderProduct(int index) override {
    Scan();
    return InRange(index) ? FRecorders[size_t(index)].Product : "";
  }

  std::string RecorderAddress(int index) override {
    Scan();
    return InRange(index) ? FRecorders[size_t(index)].Address : "";
  }

  bool RecorderInUse(int index) override {
    Scan();
    return InRange(index) && FRecorders[size_t(index)].InUse;
  }

  std::unique_ptr<TDriveSession> Open(int index, TDriveUse use) override {
    const TRecorder& r = At(index);
    return std::make_unique<TBurniaSession>(r, use);
  }

 private:
  bool InRange(int index) const { return index >= 0 && size_t(index) < FRecorders.size(); }

  const TRecorder& At(int index) {
    Scan();
    if (!InRange(index)) throw TDiscRecorderException("Recorder not available");
    return FRecorders[size_t(index)];
  }

  // Why an existing file cannot stand for a medium: it holds data that is no disc
  // image ("" when it is empty, missing, or an ISO 9660 image).
  static std::string ForeignContent(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) return "";
    TRecorder probe;
    probe.Address = path;
    probe.LibAddress = "stdio:" + path;
    probe.Image = true;
    try {
      TDrive drive(probe, duRead);
      const bool foreign = HoldsForeignData(drive.Get());
      return foreign ? "it holds data that is no disc image" : "";
    } catch (const TDiscException& e) {
      return e.what();
    }
  }

  void Scan() {
    if (FScanned) return;
    Initialize();
    // libburn refuses to scan while it holds a drive.
    if (HeldDrives() > 0) throw TDiscRecorderException("Cannot look for recorders while a recorder is in use");
    std::vector<TRecorder> found;
    burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int scanned;
    while ((scanned = burn_drive_scan(&infos, &count)) == 0)  // 0: not finished yet
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (scanned < 0) Fail<TDiscRecorderException>("Cannot look for recorders");
    for (unsigned int i = 0; i < count; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = "";
      if (burn_drive_get_adr(&infos[i], adr) <= 0) continue;
      TRecorder r;
      r.Product = TrimRight(std::string(infos[i].product, strnlen(infos[i].product, sizeof infos[i].product)));
      r.Address = adr;
      r.LibAddress = adr;
      found.push_back(r);
    }
    if (infos) burn_drive_info_free(infos);
    std::vector<std::string> addresses;
    for (const auto& r : found) addresses.push_back(r.Address);
    for (const TUnopenedDrive& d : UnopenedDrives(addresses)) {
      if (d.Error != EBUSY) {
        std::fprintf(stderr, "pellwyn: %s\n", DriveAccessAdvice(d.Device, d.Error, d.Group).c_str());
        continue;
      }
      // libburn leaves out a drive another program holds; it keeps its place here, so
      // that a number, product id or address names the same drive busy or not.
      TRecorder r;
      r.Product = KernelDriveProduct(d.Device);
      if (r.Product.empty()) r.Product = d.Device;
      r.Address = d.Device;
      r.LibAddress = d.Device;
      r.InUse = true;
      found.push_back(r);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TRecorder& a, const TRecorder& b) { return DriveNumber(a.Address) < DriveNumber(b.Address); });

    // The drives first, so that a machine with a drive selects the drive.
    std::vector<std::string> complaints;
    for (const auto& e : ImageRecordersFromEnvironment(complaints)) {
      if (std::string why = ForeignContent(e.Path); !why.empty()) {
        complaints.push_back("Image recorder \"" + e.Path + "\" left out: " + why);
        continue;
      }
      TRecorder r;
      r.Product = "Image file " + e.Path;
      r.Address = e.Path;
      r.LibAddress = "stdio:" + e.Path;
      r.Image = true;
      r.CapacitySectors = e.CapacitySectors;
      found.push_back(r);
    }
    for (const auto& c : complaints) std::fprintf(stderr, "pellwyn: %s\n", c.c_str());
    FRecorders = std::move(found);
    FScanned = true;
  }

  bool FScanned = false;
  std::vector<TRecorder> FRecorders;
};

}  // namespace

TDiscBackend& LibburniaBackend() {
  static TLibburniaBackend backend;
  return backend;
}
