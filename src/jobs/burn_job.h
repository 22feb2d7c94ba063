#pragma once
// The burn: the space test's verdict, the write through one hold on the recorder, and
// the verification after it on that same hold.
#include <cstdint>
#include <string>

class TDiscImage;
class TDiscRecorder;

// What a burn tells and asks of whoever shows it (the window, a terminal).
class TBurnSink {
 public:
  virtual ~TBurnSink() = default;
  // The write is over, well or not.
  virtual void WriteEnded() = 0;
  // Asked once the write went well: whether the disc is to be verified now.
  virtual bool VerifyAfterWrite() = 0;
  // Runs the verification; the tray has been opened and closed again.
  virtual void Verify() = 0;
};

class TBurnJob {
 public:
  // image writes through its DiscWrite, whose OnUpdate reports the write's progress.
  TBurnJob(TDiscRecorder& recorder, TDiscImage& image) : FRecorder(recorder), FImage(image) {}

  // Why a folder of folderBytes is not burnt to a medium with freeBytes free, or ""
  // when it may be.
  static std::string SpaceRefusal(int64_t folderBytes, int64_t freeBytes);
  // The same once the medium was asked: why is what asking it raised ("" when it
  // answered), which is the refusal as shown (a busy recorder, no medium, a closed
  // write-once disc), rather than "Erase the medium".
  static std::string SpaceRefusal(int64_t folderBytes, int64_t freeBytes, const std::string& why);

  // Writes the image's folder to the recorder's medium and, when the sink asks for it,
  // cycles the tray and verifies. Raises what the write raised.
  void Run(TBurnSink& sink);

 private:
  TDiscRecorder& FRecorder;
  TDiscImage& FImage;
};
