// The disc backend over libburn/libisofs/libisoburn: recorders, medium state, tray,
// erase. Writing and reading the medium's tree live in burnia_write.cpp and
// burnia_tree.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "burnia_parts.h"
#include "disc_backend.h"
#include "image_recorders.h"

using namespace burnia;

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string StripSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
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

  int64_t FreeSectors(int index) override {
    const TRecorder& r = At(index);
    DiscardMessages();
    TDrive drive(r, TDrive::dmRead);
    return FreeSectorsOf(drive.Get(), r);
  }

  bool MediumHeuristicallyBlank(int index) override {
    const TRecorder& r = At(index);
    DiscardMessages();
    TDrive drive(r, TDrive::dmRead);
    const auto status = isoburn_disc_get_status(drive.Get());
    if (status == BURN_DISC_BLANK) return true;
    if (status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL) return false;
    Fail<TDiscRecorderException>("No usable medium in " + r.Address);
  }

  bool MediumPresent(const std::string& address) override {
    try {
      const TRecorder* r = Find(address);
      if (!r) return false;
      // An image recorder whose file is missing or empty holds a blank medium, and
      // a blank medium has nothing to read.
      if (r->Image) {
        struct stat st {};
        if (::stat(r->Address.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0)) return false;
      }
      DiscardMessages();
      TDrive drive(*r, TDrive::dmRead);
      const auto status = isoburn_disc_get_status(drive.Get());
      DiscardMessages();
      return status == BURN_DISC_APPENDABLE || status == BURN_DISC_FULL;
    } catch (...) {
      DiscardMessages();
      return false;
    }
  }

  void EjectTray(int index) override {
    const TRecorder& r = At(index);
    if (r.Image) return;
    DiscardMessages();
    TDrive drive(r, TDrive::dmRead);
    drive.Release(true);
  }

  void CloseTray(int index) override {
    const TRecorder& r = At(index);
    if (r.Image) return;
    DiscardMessages();
    TDrive drive(r, TDrive::dmRead, 1);  // bit0: load the tray
  }

  void WriteImage(int index, const TImageRequest& request, const WriteProgress& progress) override {
    burnia::WriteImage(At(index), request, progress);
  }

  void EraseMedium(int index, bool full, const EraseProgress& progress) override {
    const TRecorder& r = At(index);
    DiscardMessages();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      return int32_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    };
    if (progress) progress(0, 0);
    TImageHold hold(r);
    hold.Keep();  // an erase gives nothing back
    {
      TDrive drive(r, TDrive::dmWrite, 1);
      burn_drive* d = drive.Get();
      const auto status = isoburn_disc_get_status(d);
      if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
        Fail<TDiscEraseException>("No usable medium in " + r.Address);
      // Zeroing a file that was never a disc image would destroy it.
      if (r.Image && HoldsForeignData(d))
        throw TDiscEraseException(r.Address + " holds no disc image: it is left as it is");
      if (!r.Image && !isoburn_disc_erasable(d)) Fail<TDiscEraseException>("The medium cannot be erased");
      if (status != BURN_DISC_BLANK || !r.Image) {
        isoburn_disc_erase(d, full ? 0 : 1);
        burn_progress p {};
        int32_t estimate = 0;
        // On real media the erase runs in libburn's thread; on an image file it is
        // over when the call returns.
        while (burn_drive_get_status(d, &p) != BURN_DRIVE_IDLE) {
          const int32_t now = elapsed();
          if (p.sectors > 0 && p.sector > 0) {
            const double fraction = double(p.sector) / double(p.sectors);
            estimate = int32_t(double(now) / fraction + 0.5);
          }
          if (estimate < now) estimate = now;
          if (progress) progress(now, estimate);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // libburn shows the drive idle a moment before its erase thread has gone;
        // the next job on the drive would be refused until then.
        if (!r.Image) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!burn_drive_wrote_well(d)) Fail<TDiscEraseException>("Erasing the medium failed");
      }
      const std::string failure = DrainMessages();
      if (!failure.empty() && r.Image) throw TDiscEraseException(failure);
    }
    if (full && r.Image) {
      // A full erase drops the data as well: what is left is an empty file.
      struct stat st {};
      if (::stat(r.Address.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::truncate(r.Address.c_str(), 0) != 0)
        throw TDiscEraseException("Cannot empty " + r.Address + ": " + std::strerror(errno));
    }
    if (progress) progress(elapsed(), elapsed());
  }

  std::unique_ptr<TFileTree> OpenMediumTree(const std::string& address) override {
    const TRecorder* r = Find(address);
    if (!r) throw TDiscException("No recorder at " + address);
    return burnia::OpenMediumTree(*r);
  }

 private:
  bool InRange(int index) const { return index >= 0 && size_t(index) < FRecorders.size(); }

  const TRecorder& At(int index) {
    Scan();
    if (!InRange(index)) throw TDiscRecorderException("Recorder not available");
    return FRecorders[size_t(index)];
  }

  const TRecorder* Find(const std::string& address) {
    Scan();
    const std::string a = StripSlashes(address);
    for (const auto& r : FRecorders)
      if (r.Address == a) return &r;
    return nullptr;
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
      TDrive drive(probe, TDrive::dmRead);
      const bool foreign = HoldsForeignData(drive.Get());
      DiscardMessages();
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
    DiscardMessages();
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
    DiscardMessages();

    if (const char* env = std::getenv("PELLWYN_IMAGE_RECORDERS")) {
      std::vector<std::string> complaints;
      for (const auto& e : ParseImageRecorders(env, complaints)) {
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
    }
    FRecorders = std::move(found);
    FScanned = true;
  }

  bool FScanned = false;
  std::vector<TRecorder> FRecorders;
};

}  // namespace

namespace burnia {

int64_t FreeSectorsOf(burn_drive* drive, const TRecorder& recorder) {
  const auto status = isoburn_disc_get_status(drive);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
    Fail<TDiscRecorderException>("No usable medium in " + recorder.Address);
  if (status == BURN_DISC_FULL) return 0;
  int64_t sectors = int64_t(isoburn_disc_available_space(drive, nullptr) / 2048);
  if (recorder.CapacitySectors >= 0) {
    // libburn cannot cap a stdio drive: the capacity is ours, less the next
    // writable address; never more than the file system can take.
    int lba = 0, nwa = 0;
    if (isoburn_disc_track_lba_nwa(drive, nullptr, 0, &lba, &nwa) != 1) nwa = 0;
    sectors = std::min<int64_t>(sectors, recorder.CapacitySectors - nwa);
  }
  return sectors < 0 ? 0 : sectors;
}

}  // namespace burnia

TDiscBackend& LibburniaBackend() {
  static TLibburniaBackend backend;
  return backend;
}
