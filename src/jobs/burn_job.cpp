#include "jobs/burn_job.h"

#include <optional>

#include "disc/components.h"
#include "jobs/jobs.h"

std::string TBurnJob::SpaceRefusal(int64_t folderBytes, int64_t freeBytes) {
  if (freeBytes == 0) return "Erase the medium before burn.";
  if (folderBytes > freeBytes) return "Not enough free space on this medium";
  return "";
}

std::string TBurnJob::SpaceRefusal(int64_t folderBytes, int64_t freeBytes, const std::string& why) {
  return why.empty() ? SpaceRefusal(folderBytes, freeBytes) : ExceptionMessageText(why);
}

void TBurnJob::Run(TBurnSink& sink) {
  // One acquisition for the write, the tray and the verification.
  std::optional<TDiscRecorder::THold> hold;
  {
    // The write is over on every way out, a recorder that cannot be had included.
    struct TEnded {
      TBurnSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    hold.emplace(FRecorder.Hold(duWrite));
    FImage.WriteImage();
  }
  if (!sink.VerifyAfterWrite()) return;
  FRecorder.EjectMedia();
  FRecorder.CloseTray();
  sink.Verify();
}
