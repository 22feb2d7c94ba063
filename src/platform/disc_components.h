#pragma once
// The window's four disc components: recorder, write, image and erase. They keep the
// selection and wiring rules of the window and talk to the libraries through a
// TDiscBackend.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disc_backend.h"

class TDiscRecorder;

// A component that acts on whichever recorder its TDiscRecorder has selected, and
// drops what it cached about the old one when that changes.
class TDiscRecorderClient {
 public:
  TDiscRecorderClient() = default;
  virtual ~TDiscRecorderClient();
  TDiscRecorderClient(const TDiscRecorderClient&) = delete;
  TDiscRecorderClient& operator=(const TDiscRecorderClient&) = delete;
  void SetRecorder(TDiscRecorder* recorder);
  TDiscRecorder* Recorder() const { return FRecorder; }
  virtual void RecorderChanged() {}

 protected:
  TDiscRecorder* FRecorder = nullptr;
};

class TDiscRecorder {
 public:
  explicit TDiscRecorder(TDiscBackend* backend = nullptr);  // nullptr: LibburniaBackend()
  ~TDiscRecorder();
  TDiscRecorder(const TDiscRecorder&) = delete;
  TDiscRecorder& operator=(const TDiscRecorder&) = delete;

  TDiscBackend& Backend();

  int Device() const { return FDevice; }   // 1-based
  void SetDevice(int device);              // a new value drops the clients' cached objects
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

  void AddClient(TDiscRecorderClient* client);
  void RemoveClient(TDiscRecorderClient* client);

 private:
  TDiscBackend* FBackend;
  int FDevice = 1;
  int FCurrent = -1;       // cached current recorder (backend index), -1: not made yet
  std::vector<TDiscRecorderClient*> FClients;
};

class TDiscWrite;
using TDiscWriteUpdateEvent = std::function<void(TDiscWrite* Sender, TWriteAction CurrentAction, bool& Cancel,
                                                 int32_t TotalTime, int32_t ElapsedTime, int32_t RemainingTime,
                                                 int32_t TotalSystemBuffer, int32_t UsedSystemBuffer,
                                                 int32_t FreeSystemBuffer, int32_t SectorCount, int32_t StartLba,
                                                 int32_t LastReadLba, int32_t LastWrittenLba)>;

class TDiscWrite : public TDiscRecorderClient {
 public:
  std::string ClientName = "BurnComponentSuite";
  bool ConsumerDvdCompatible = true;
  bool BufferUnderrunFree = true;
  bool FinalizeMedia = false;
  bool ForceOverwrite = false;
  bool PostgapInImage = false;
  int WriteSpeed = -1;
  bool WriteCav = false;
  TDiscWriteUpdateEvent OnUpdate;

  // Free sectors of the medium; 0 without a recorder. Raises when the medium cannot tell.
  int32_t FreeSectors();
  bool MediaHeuristicallyBlank();

  // Writes the image request through the current recorder, delivering OnUpdate; at most
  // one cancel request reaches the library per write.
  void WriteImage(const TImageRequest& request);
  // How many cancel requests the last write sent to the library (0 or 1).
  int CancelsSent() const { return FCancelsSent; }


 private:
  int FCancelsSent = 0;
};

enum TFileSystem : unsigned { fsISO9660 = 1, fsJoliet = 2, fsUDF = 4 };
enum TMediaType { mtUnknown };

class TDiscImage {
 public:
  TDiscWrite* DiscWrite = nullptr;
  unsigned FileSystems = fsISO9660 | fsJoliet | fsUDF;
  TMediaType MediaType = mtUnknown;
  std::string WorkingDirectory;
  std::string VolumeName;
  std::string SourceTree;

  // Builds the image of SourceTree and writes it through DiscWrite.
  void WriteImage();
};

class TDiscErase;
using TDiscEraseUpdateEvent = std::function<void(TDiscErase* Sender, int32_t ElapsedTime, int32_t EstimatedTotalTime)>;

class TDiscErase : public TDiscRecorderClient {
 public:
  std::string ClientName = "BurnComponentSuite";
  bool FullErase = false;
  TDiscEraseUpdateEvent OnUpdate;

  void EraseMedia();
};
