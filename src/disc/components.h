#pragma once
// The window's four disc components: recorder, write, image and erase. They keep the
// selection and wiring rules of the window and talk to the libraries through a
// TDiscBackend. Write and erase act on whichever recorder their Recorder has selected.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "disc/aside.h"
#include "disc/backend.h"

class TDiscRecorder {
 public:
  explicit TDiscRecorder(TDiscBackend* backend);
  TDiscRecorder(const TDiscRecorder&) = delete;
  TDiscRecorder& operator=(const TDiscRecorder&) = delete;

  TDiscBackend& Backend();
  // Where the calls that wait for the drive run (acquiring it, asking about the medium,
  // the tray, the write, the erase, reading its tree); in place unless set.
  TAside* Runner = &InPlace();

  int Device() const { return FDevice; }   // 1-based
  void SetDevice(int device);
  int DeviceCount();                       // raises
  std::string ProductOf(int device);       // "" out of range or when it cannot be opened; raises on enumeration failure
  std::string Product();                   // "" without a current recorder
  void SetProduct(const std::string& product);  // first recorder with that id becomes current
  std::string VolumePathNames();           // "" without a current recorder; raises
  void EjectMedia();                       // "Recorder not available"
  void CloseTray();                        // "Recorder not available"

  // 0-based backend index of the current recorder; raises TDiscRecorderException
  // "Recorder not available" when there is none.
  int CurrentIndex();
  bool HasCurrent();

  // A job's hold on the current recorder: acquired once, and used by the tray, the
  // write, the erase and the reading of the medium until the hold goes. Queries
  // (free space) still ask in sessions of their own. A hold taken while one is held
  // leaves the outer one in charge.
  class THold {
   public:
    THold(THold&& other) noexcept : FRecorder(other.FRecorder) { other.FRecorder = nullptr; }
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
    THold& operator=(THold&&) = delete;

   private:
    friend class TDiscRecorder;
    explicit THold(TDiscRecorder* recorder) : FRecorder(recorder) {}
    TDiscRecorder* FRecorder;  // nullptr: an inner hold, or moved from
  };
  THold Hold(TDriveUse use);
  // Whether a job's hold has the recorder, its release included: until it is let go, a
  // new job on it is refused as in use.
  bool Holding() const { return FHeld || FReleasing; }

  // The job's session on recorder index, or a session of its own kept in brief. Runs
  // where it is called: callers run it aside.
  TDriveSession& Session(int index, TDriveUse use, std::unique_ptr<TDriveSession>& brief);
  // Whether the recorder at discPath holds a readable medium; asks the held session
  // when discPath is the held recorder's. Never raises.
  bool MediumPresent(const std::string& discPath);
  // Why the recorder at discPath holds no medium to read, as a text to show: none, its
  // tray open, a blank one, or what kept it from being asked. Never raises.
  std::string WhyNoMedium(const std::string& discPath);
  // The medium's newest session at discPath; read through the held session when there
  // is one, and then it lives no longer than the hold.
  std::unique_ptr<TFileTree> OpenMediumTree(const std::string& discPath);
  // Reads the current recorder's medium against the MD5 sums its newest session carries,
  // through the held session when there is one; progress comes back as calls nested in
  // the wait. Raises when the medium cannot be read.
  TChecksumReport CheckChecksums(const TChecksumSink& progress);
  // The current recorder's medium against an image file, block by block, and its
  // recorded area read into a file (or only read, outPath ""), through the held session
  // when there is one; progress comes back as calls nested in the wait.
  TBlockReport CompareWithImage(const std::string& imagePath, const TBlockSink& progress);
  TBlockReport ReadRecordedArea(const std::string& outPath, int retries, const TBlockSink& progress);
  // What the current recorder's medium holds (TDriveSession::MediumHoldings), through the
  // held session when there is one.
  std::string MediumHoldings();
  // Why an erase would refuse the current recorder's medium (TDriveSession::WhyNotErasable),
  // through the held session when there is one.
  std::string WhyNotErasable();
  // What an image file holds; raises TDiscImageException when it is no disc image.
  TImageFileInfo InspectImageFile(const std::string& path);

 private:
  friend class TDiscWrite;
  friend class TDiscErase;
  // Runs f aside and answers its result.
  template <class F>
  auto Aside(F f) -> decltype(f()) {
    if constexpr (std::is_void_v<decltype(f())>) {
      Runner->Run(f);
    } else {
      std::optional<decltype(f())> result;
      Runner->Run([&] { result.emplace(f()); });
      return std::move(*result);
    }
  }

  TDiscBackend* FBackend;
  int FDevice = 1;
  int FCurrent = -1;       // cached current recorder (backend index), -1: not made yet
  std::unique_ptr<TDriveSession> FHeld;
  int FHeldIndex = -1;
  bool FReleasing = false;
};

class TDiscWrite;
using TDiscWriteUpdateEvent = std::function<void(TDiscWrite* Sender, TWriteAction CurrentAction, bool& Cancel,
                                                 int32_t TotalTime, int32_t ElapsedTime, int32_t RemainingTime,
                                                 int32_t TotalSystemBuffer, int32_t UsedSystemBuffer,
                                                 int32_t FreeSystemBuffer, int32_t SectorCount, int32_t StartLba,
                                                 int32_t LastReadLba, int32_t LastWrittenLba)>;

class TDiscWrite {
 public:
  TDiscRecorder* Recorder = nullptr;
  bool FinalizeMedia = false;
  TDiscWriteUpdateEvent OnUpdate;

  // Free sectors of the medium; 0 without a recorder. Raises when the medium cannot tell.
  int32_t FreeSectors();
  bool MediaHeuristicallyBlank();

  // Writes the image request through the current recorder, delivering OnUpdate; at most
  // one cancel request reaches the library per write.
  void WriteImage(const TImageRequest& request);
  // Writes an image file as it is, likewise.
  void WriteImageFile(const TImageFileRequest& request);
  // How many cancel requests the last write sent to the library (0 or 1).
  int CancelsSent() const { return FCancelsSent; }

 private:
  template <class Write>
  void Run(const Write& write);
  int FCancelsSent = 0;
};

class TDiscImage {
 public:
  TDiscWrite* DiscWrite = nullptr;
  std::string VolumeName;
  std::string SourceTree;
  bool Simulate = false;  // the drive goes through the write and records nothing

  // Builds the image of SourceTree and writes it through DiscWrite.
  void WriteImage();
};

class TDiscErase;
using TDiscEraseUpdateEvent = std::function<void(TDiscErase* Sender, int32_t ElapsedTime, int32_t EstimatedTotalTime)>;

class TDiscErase {
 public:
  TDiscRecorder* Recorder = nullptr;
  bool FullErase = false;
  TDiscEraseUpdateEvent OnUpdate;

  void EraseMedia();
};
