/*
 * Burns an image file through one recorder hold, asks once before overwriting, and, if the sink
 * wants it, cycles the tray and compares blocks, stamping the image before and after to catch a
 * changed file.
 */
#include "jobs/burn_image_job.h"

#include <sys/stat.h>

#include <optional>

#include "disc/components.h"

TImageStamp TImageStamp::Of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), uint64_t(st.st_dev),
          uint64_t(st.st_ino)};
}

void CheckImageUnchanged(const std::string& path, const TImageStamp& before) {
  if (TImageStamp::Of(path) != before) throw TDiscWriteException("Image file changed during the verification: " + path);
}

std::string TBurnImageJob::SpaceRefusal(int64_t imageBlocks, int64_t freeBlocks) {
  // A medium with no free blocks is refused as one to erase, before sizes are compared.
  if (freeBlocks == 0) return "Erase the medium before burn.";
  if (imageBlocks > freeBlocks)
    return "Not enough free space on this medium: the image takes " + std::to_string(imageBlocks) +
           " blocks, the medium has " + std::to_string(freeBlocks) + " free";
  return "";
}

void TBurnImageJob::Run(const TImageFileRequest& request, TBurnImageSink& sink) {
  const TImageStamp before = TImageStamp::Of(request.ImagePath);
  // Declared outside the block so the hold lasts through the tray cycle and comparison.
  std::optional<TDiscRecorder::THold> hold;
  {
    // Reports WriteEnded on every exit from the block, a failed Hold included.
    struct TEnded {
      TBurnImageSink& Sink;
      ~TEnded() { Sink.WriteEnded(); }
    } ended{sink};
    hold.emplace(FRecorder.Hold(duWrite));
    // A copy, so only the retry carries the overwrite confirmation.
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
  // Cycling the tray makes the drive read the medium afresh.
  FRecorder.EjectMedia();
  FRecorder.CloseTray();
  const TBlockReport report = FRecorder.CompareWithImage(request.ImagePath, [&](const TBlockProgress& p) {
    return sink.VerifyProgress(p);
  });
  // Checked after the comparison, so a file changed meanwhile voids the report.
  CheckImageUnchanged(request.ImagePath, before);
  sink.Verified(report);
}
