/*
 * Checks a medium's checksums under one read hold, first waiting for a readable medium.
 */
#include "jobs/check_job.h"

#include <chrono>
#include <thread>

#include "disc/components.h"
#include "jobs/jobs.h"

TChecksumReport TCheckJob::Run(const TChecksumSink& progress) {
  const TDiscRecorder::THold hold = FRecorder.Hold(duRead);
  const std::string discPath = FRecorder.VolumePathNames();
  const auto start = std::chrono::steady_clock::now();
  // Polls every 100 ms until FMediumWaitMs passes; a cancel ends the wait with a coCancelled
  // report.
  while (!FRecorder.MediumPresent(discPath)) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(FMediumWaitMs))
      throw TDiscException(FRecorder.WhyNoMedium(discPath));
    // A cancel while the medium is awaited ends the wait.
    if (progress && progress(TChecksumProgress{})) {
      TChecksumReport cancelled;
      cancelled.Outcome = coCancelled;
      return cancelled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return FRecorder.CheckChecksums(progress);
}
