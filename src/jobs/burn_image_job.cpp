#include "jobs/burn_image_job.h"

#include <optional>

#include "disc/components.h"

std::string TBurnImageJob::SpaceRefusal(int64_t imageBlocks, int64_t freeBlocks) {
  if (freeBlocks == 0) return "Erase the medium before burn.";
  if (imageBlocks > freeBlocks)
    return "Not enough free space on this medium: the image takes " + std::to_string(imageBlocks) +
           " blocks, the medium has " + std::to_string(freeBlocks) + " free";
  return "";
}

void TBurnImageJob::Run(const TImageFileRequest& request, TBurnImageSink& sink) {
  std::optional<TDiscRecorder::THold> hold;
  {
    struct TEnded {
      TBurnImageSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    hold.emplace(FRecorder.Hold(duWrite));
    TImageFileRequest asked = request;
    try {
      FWrite.WriteImageFile(asked);
    } catch (const TDiscOverwriteException& question) {
      if (!sink.ConfirmOverwrite(question.what())) throw TDiscWriteException("Nothing was written.");
      asked.OverwriteConfirmed = true;
      FWrite.WriteImageFile(asked);
    }
  }
  if (!sink.VerifyAfterWrite()) return;
  FRecorder.EjectMedia();
  FRecorder.CloseTray();
  sink.Verified(FRecorder.CompareWithImage(request.ImagePath, [&](const TBlockProgress& p) {
    return sink.VerifyProgress(p);
  }));
}
