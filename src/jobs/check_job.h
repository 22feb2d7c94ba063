#pragma once
// The check of a medium against the MD5 sums its newest session carries, through one
// hold on the recorder. Needs no source folder.
#include "disc/backend.h"

class TDiscRecorder;

class TCheckJob {
 public:
  // mediumWaitMs: how long a medium may take to become readable.
  TCheckJob(TDiscRecorder& recorder, int mediumWaitMs) : FRecorder(recorder), FMediumWaitMs(mediumWaitMs) {}
  // Raises TDiscException saying why when no readable medium comes (none, blank, the
  // tray open), and what the reading raised.
  TChecksumReport Run(const TChecksumSink& progress);

 private:
  TDiscRecorder& FRecorder;
  int FMediumWaitMs;
};
