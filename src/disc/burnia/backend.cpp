// The disc backend over libburn/libisofs/libisoburn: the recorder list, and a session
// per job with the medium's state, the tray and the erase. Writing and reading the
// medium's tree live in write.cpp and tree.cpp.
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
#include "disc/burnia/blocks.h"
#include "disc/burnia/drive_access.h"
#include "disc/burnia/image_file.h"
#include "disc/burnia/library.h"
#include "disc/burnia/write_options.h"
#include "disc/image_recorders.h"
#include "disc/program.h"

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

// An erase's clock, and its reports to the sink, each as a job's progress event.
class TEraseClock {
 public:
  explicit TEraseClock(const TEraseSink& progress) : FProgress(progress) {}
  int32_t Elapsed() const {
    return int32_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStart).count());
  }
  void Report(int32_t now, int32_t estimate) const {
    TJobEvent event;
    if (FProgress) FProgress(now, estimate);
  }

 private:
  const TEraseSink& FProgress;
  const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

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
      // Nor a file that holds no disc image: an erase leaves it as it is.
      if (FDrive->Recorder().Image && HoldsNoDiscImage(*FDrive))
        throw TDiscClosedException(Address() + " holds no disc image: it is left as it is");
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

  std::string MediumHoldings() override {
    Fresh();
    return burnia::MediumHoldings(*FDrive);
  }

  std::string WhyNotErasable() override {
    try {
      Fresh();
      ErasableMedium();
    } catch (const TDiscEraseException& refusal) {
      return refusal.what();
    } catch (...) {
      // No usable medium: the erase itself says so.
    }
    return "";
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

  // The drive for one copy of a burn of several; the write changes what it knows.
  TCopyTarget CopyTarget() {
    NeedWriting();
    Fresh();
    FStale = true;
    return {FDrive.get(), FHold.get()};
  }

  bool MightSimulate() override {
    Fresh();
    return burnia::MightSimulate(*FDrive);
  }

  void WriteImageFile(const TImageFileRequest& request, const TWriteSink& progress) override {
    NeedWriting();
    Fresh();
    FStale = true;
    burnia::WriteImageFile(*FDrive, FHold.get(), request, progress);
  }

  std::unique_ptr<TFileTree> OpenTree() override {
    Fresh();
    NeedSession();
    return OpenMediumTree(FDrive);
  }

  TChecksumReport CheckChecksums(const TChecksumSink& progress) override {
    Fresh();
    NeedSession();
    return burnia::CheckChecksums(*FDrive, progress);
  }

  TBlockReport CompareWithImage(const std::string& imagePath, const TBlockSink& progress) override {
    Fresh();
    return burnia::CompareWithImage(*FDrive, imagePath, progress);
  }

  TBlockReport ReadRecordedArea(const std::string& outPath, int retries, const TBlockSink& progress) override {
    Fresh();
    return burnia::ReadRecordedArea(*FDrive, outPath, retries, progress);
  }

 private:
  const std::string& Address() const { return FDrive->Recorder().Address; }
  void NeedWriting() const {
    if (FUse != duWrite) throw TDiscRecorderException("The recorder " + Address() + " is not open for writing");
  }
  // A medium that holds data but no ISO 9660 session (a UDF-only image, another
  // program's file) has no tree to compare or sums to check: said so, rather than read
  // as an empty session.
  void NeedSession() const {
    if (!HoldsForeignData(FDrive->Get())) return;
    const std::string held = burnia::MediumHoldings(*FDrive);
    throw TDiscException((held.empty() ? "The medium in " + Address() + " holds no session" : held) +
                         ": there is no session on it to read.");
  }
  // What the drive said at acquisition is stale after a write, an erase or a tray move.
  void Fresh() {
    if (!FStale) return;
    FDrive->Reassess();
    FStale = false;
  }

  TMediumFacts ErasableMedium() const;
  void EraseInDrive(bool full, const TEraseClock& clock) const;
  void Wipe(const std::vector<TBlockRange>& areas, const TEraseClock& clock) const;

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
  const TEraseClock clock(progress);
  TakeMessages();
  clock.Report(0, 0);
  const TMediumFacts facts = ErasableMedium();
  const bool erase = PolicyFor(facts).Erase == evErase;
  // libisoburn's erase of emulated media marks the newest session's descriptors in the
  // first 64 KiB as invalid and nothing more: the UDF Anchors, the descriptors of every
  // other session and the data stay, for any reader that looks past block 16. What it
  // leaves is overwritten, the areas taken before it forgets where the sessions lie. An
  // image file is emptied by a full erase instead. An image file is wiped even where
  // libisoburn emulates nothing: one that holds a UDF-only image, say.
  struct stat st {};
  const bool regularFile = r.Image && ::stat(r.Address.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // An overwriteable disc that holds a UDF-only volume is no medium for libisoburn's
  // sessions, and is wiped all the same. The wipe goes first: an erase stopped half way
  // leaves a medium that still holds data to Pellwyn as to readers.
  std::vector<TBlockRange> wipe;
  if (erase && (facts.Emulated || r.Image || OverwriteableProfile(facts.Profile)) && !(full && regularFile))
    wipe = AreasToWipe(*FDrive, full);
  if (!wipe.empty()) Wipe(wipe, clock);
  if (erase) EraseInDrive(full, clock);
  if (const std::string failure = TakeMessages().Text; !failure.empty() && r.Image) throw TDiscEraseException(failure);
  // libisoburn's mark of an invalidated session, in the blocks the wipe emptied.
  if (!wipe.empty()) WipeAreas(*FDrive, {{0, wipe.front().Start == 0 ? std::min<int64_t>(wipe.front().End, 32) : 0}}, {});
  if (full && regularFile && ::truncate(r.Address.c_str(), 0) != 0) {
    // A full erase drops the data as well: what is left is an empty file.
    throw TDiscEraseException("Cannot empty " + r.Address + ": " + std::strerror(errno));
  }
  clock.Report(clock.Elapsed(), clock.Elapsed());
}

// The medium's facts, once it is known to be one that may be erased; raises when not.
TMediumFacts TBurniaSession::ErasableMedium() const {
  const TRecorder& r = FDrive->Recorder();
  burn_drive* d = FDrive->Get();
  const auto status = isoburn_disc_get_status(d);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
    FailUnusable(*FDrive, true);
  // Zeroing a file that was never a disc image would destroy it; a UDF-only image is one.
  if (r.Image && HoldsNoDiscImage(*FDrive)) throw TDiscEraseException(r.Address + " holds no disc image: it is left as it is");
  const TMediumFacts facts = FactsOf(*FDrive);
  if (PolicyFor(facts).Erase == evRefuse) throw TDiscEraseException(EraseRefusal(r.Address, facts));
  return facts;
}

// The drive's blank or libisoburn's erase, until the drive is idle again.
void TBurniaSession::EraseInDrive(bool full, const TEraseClock& clock) const {
  burn_drive* d = FDrive->Get();
  isoburn_disc_erase(d, full ? 0 : 1);
  burn_progress p {};
  int32_t estimate = 0;
  // On real media the erase runs in libburn's thread; on an image file it is over
  // when the call returns.
  while (burn_drive_get_status(d, &p) != BURN_DRIVE_IDLE) {
    const int32_t now = clock.Elapsed();
    if (p.sectors > 0 && p.sector > 0) {
      const double fraction = double(p.sector) / double(p.sectors);
      estimate = int32_t(double(now) / fraction + 0.5);
    }
    if (estimate < now) estimate = now;
    clock.Report(now, estimate);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!burn_drive_wrote_well(d)) {
    const std::string why = TakeMessagesOfEndedRun(FDrive->Recorder().Image ? 0 : 1000).Text;
    throw TDiscEraseException(why.empty() ? "Erasing the medium failed" : why);
  }
}

// Zeros over what the erase left, the estimate from the pace of the wipe alone.
void TBurniaSession::Wipe(const std::vector<TBlockRange>& areas, const TEraseClock& clock) const {
  const int32_t before = clock.Elapsed();
  WipeAreas(*FDrive, areas, [&](int64_t done, int64_t total) {
    const int32_t now = clock.Elapsed();
    int32_t estimate = now;
    if (done > 0) estimate = before + int32_t(double(now - before) * double(total) / double(done) + 0.5);
    clock.Report(now, std::max(estimate, now));
  });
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

  TImageFileInfo InspectImageFile(const std::string& path) override { return InspectImage(path); }

  std::vector<std::exception_ptr> WriteCopies(const std::vector<TDriveSession*>& sessions,
                                              const TImageRequest& request, const TCopySink& progress) override {
    if (!AllOurs(sessions)) return TDiscBackend::WriteCopies(sessions, request, progress);
    return OnTargets(sessions, progress, [&](const std::vector<TCopyTarget>& targets, const TCopySink& sink) {
      return WriteImageCopies(targets, request, sink);
    });
  }

  std::vector<std::exception_ptr> WriteImageFileCopies(const std::vector<TDriveSession*>& sessions,
                                                       const TImageFileRequest& request,
                                                       const TCopySink& progress) override {
    if (!AllOurs(sessions)) return TDiscBackend::WriteImageFileCopies(sessions, request, progress);
    return OnTargets(sessions, progress, [&](const std::vector<TCopyTarget>& targets, const TCopySink& sink) {
      return burnia::WriteImageFileCopies(targets, request, sink);
    });
  }

 private:
  static bool AllOurs(const std::vector<TDriveSession*>& sessions) {
    return std::all_of(sessions.begin(), sessions.end(),
                       [](TDriveSession* s) { return dynamic_cast<TBurniaSession*>(s) != nullptr; });
  }

  // The write of copies on the sessions' drives; a session whose drive cannot take part
  // ends its copy alone.
  using TCopiesWrite =
      std::function<std::vector<std::exception_ptr>(const std::vector<TCopyTarget>&, const TCopySink&)>;
  static std::vector<std::exception_ptr> OnTargets(const std::vector<TDriveSession*>& sessions,
                                                   const TCopySink& progress, const TCopiesWrite& write) {
    std::vector<TCopyTarget> targets;
    std::vector<std::exception_ptr> outcomes(sessions.size());
    std::vector<size_t> at;  // the session of each target
    for (size_t i = 0; i < sessions.size(); ++i) {
      try {
        targets.push_back(static_cast<TBurniaSession*>(sessions[i])->CopyTarget());
        at.push_back(i);
      } catch (...) {
        outcomes[i] = std::current_exception();
      }
    }
    const std::vector<std::exception_ptr> written = write(
        targets, [&](size_t copy, const TWriteProgress& p) { return progress ? progress(at[copy], p) : false; });
    for (size_t k = 0; k < written.size(); ++k) outcomes[at[k]] = written[k];
    return outcomes;
  }

  bool InRange(int index) const { return index >= 0 && size_t(index) < FRecorders.size(); }

  const TRecorder& At(int index) {
    Scan();
    if (!InRange(index)) throw TDiscRecorderException("Recorder not available");
    return FRecorders[size_t(index)];
  }

  void Scan() {
    if (FScanned) return;
    Initialize();
    // libburn refuses to scan while it holds a drive.
    if (HeldDrives() > 0) throw TDiscRecorderException("Cannot look for recorders while a recorder is in use");
    std::vector<TRecorder> found = ListedDrives();
    AddBusyDrives(found);
    std::stable_sort(found.begin(), found.end(),
                     [](const TRecorder& a, const TRecorder& b) { return DriveNumber(a.Address) < DriveNumber(b.Address); });
    // The drives first, so that a machine with a drive selects the drive.
    AddImageRecorders(found);
    FRecorders = std::move(found);
    FScanned = true;
  }

  // The drives libburn finds and can open.
  static std::vector<TRecorder> ListedDrives() {
    std::vector<TRecorder> found;
    burn_drive_info* raw = nullptr;
    unsigned int count = 0;
    int scanned;
    while ((scanned = burn_drive_scan(&raw, &count)) == 0)  // 0: not finished yet
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const TDriveInfoPtr infos(raw);
    if (scanned < 0) Fail<TDiscRecorderException>("Cannot look for recorders");
    for (unsigned int i = 0; i < count; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = "";
      burn_drive_info& info = infos.get()[i];
      if (burn_drive_get_adr(&info, adr) <= 0) continue;
      TRecorder r;
      r.Product = TrimRight(std::string(info.product, strnlen(info.product, sizeof info.product)));
      r.Address = adr;
      r.LibAddress = adr;
      found.push_back(r);
    }
    return found;
  }

  // libburn leaves out a drive another program holds; it keeps its place here, so
  // that a number, product id or address names the same drive busy or not. Drives that
  // cannot be opened for other reasons are named on stderr with the remedy.
  static void AddBusyDrives(std::vector<TRecorder>& found) {
    std::vector<std::string> addresses;
    for (const auto& r : found) addresses.push_back(r.Address);
    for (const TUnopenedDrive& d : UnopenedDrives(addresses)) {
      if (d.Error != EBUSY) {
        std::fprintf(stderr, "%s: %s\n", ProgramName(), DriveAccessAdvice(d.Device, d.Error, d.Group).c_str());
        continue;
      }
      TRecorder r;
      r.Product = KernelDriveProduct(d.Device);
      if (r.Product.empty()) r.Product = d.Device;
      r.Address = d.Device;
      r.LibAddress = d.Device;
      r.InUse = true;
      found.push_back(r);
    }
  }

  static void AddImageRecorders(std::vector<TRecorder>& found) {
    std::vector<std::string> complaints;
    // What a file holds never costs it its place: a job that cannot use it says why.
    for (const auto& e : ImageRecordersFromEnvironment(complaints)) {
      TRecorder r;
      r.Product = "Image file " + e.Path;
      r.Address = e.Path;
      r.LibAddress = "stdio:" + e.Path;
      r.Image = true;
      r.CapacitySectors = e.CapacitySectors;
      found.push_back(r);
    }
    for (const auto& c : complaints) std::fprintf(stderr, "%s: %s\n", ProgramName(), c.c_str());
  }

  bool FScanned = false;
  std::vector<TRecorder> FRecorders;
};

}  // namespace

TDiscBackend& LibburniaBackend() {
  static TLibburniaBackend backend;
  return backend;
}
