#pragma once
// The burn of a disc image file: written as it is through one hold on the recorder, the
// question before an overwriteable medium's data is overwritten, and the comparison of
// the medium's blocks with the image's on that same hold.
#include <cstdint>
#include <string>

#include "disc/backend.h"

class TDiscRecorder;
class TDiscWrite;

// The image file's size, time and identity. Taken before its write and again after the
// comparison: a file that differs was not the one compared throughout, and its
// comparison proves nothing.
struct TImageStamp {
  int64_t Size = -1, Sec = 0, Nsec = 0;
  uint64_t Dev = 0, Ino = 0;
  static TImageStamp Of(const std::string& path);
  bool operator==(const TImageStamp&) const = default;
};
// Raises when the image at path no longer has the stamp it had before its write.
void CheckImageUnchanged(const std::string& path, const TImageStamp& before);

// What a burn of an image file tells and asks of whoever shows it.
class TBurnImageSink {
 public:
  virtual ~TBurnImageSink() = default;
  // The medium holds data that the image would overwrite: whether to go on.
  virtual bool ConfirmOverwrite(const std::string& question) = 0;
  // The write is over, well or not.
  virtual void WriteEnded() = 0;
  // Asked once the write went well: whether the medium is to be compared with the image.
  virtual bool VerifyAfterWrite() = 0;
  // The comparison's progress; answering true cancels it.
  virtual bool VerifyProgress(const TBlockProgress&) { return false; }
  // The comparison's result.
  virtual void Verified(const TBlockReport& report) = 0;
};

class TBurnImageJob {
 public:
  // write writes through its Recorder, whose OnUpdate reports the write's progress.
  TBurnImageJob(TDiscRecorder& recorder, TDiscWrite& write) : FRecorder(recorder), FWrite(write) {}

  // Why an image of imageBlocks is not burnt to a medium with freeBlocks free, or "".
  static std::string SpaceRefusal(int64_t imageBlocks, int64_t freeBlocks);

  // Writes the image to the current recorder's medium (asking the sink before data is
  // overwritten) and, when the sink asks for it, cycles the tray and compares. Raises
  // what the write raised; a declined overwrite raises TDiscWriteException.
  void Run(const TImageFileRequest& request, TBurnImageSink& sink);

 private:
  TDiscRecorder& FRecorder;
  TDiscWrite& FWrite;
};
