/*
 * Runs a quick or full erase while holding the recorder for writing.
 */
#include "jobs/erase_job.h"

#include "disc/components.h"

void TEraseJob::Run(bool full) {
  const TDiscRecorder::THold hold = FRecorder.Hold(duWrite);
  FErase.FullErase = full;
  FErase.EraseMedia();
}
