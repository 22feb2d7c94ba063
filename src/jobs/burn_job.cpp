#include "jobs/burn_job.h"

#include "platform/disc_components.h"

std::string TBurnJob::SpaceRefusal(int64_t folderBytes, int64_t freeBytes) {
  if (freeBytes == 0) return "Erase the medium before burn.";
  if (folderBytes > freeBytes) return "Not enough free space on this medium";
  return "";
}

void TBurnJob::Run(TBurnSink& sink) {
  // One acquisition for the write, the tray and the verification.
  const TDiscRecorder::THold hold = FRecorder.Hold(duWrite);
  {
    struct TEnded {
      TBurnSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    FImage.WriteImage();
  }
  if (!sink.VerifyAfterWrite()) return;
  FRecorder.EjectMedia();
  FRecorder.CloseTray();
  sink.Verify();
}
