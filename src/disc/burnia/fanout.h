#pragma once
// One session's stream written to several recorders at once. libburn reads a track's
// source on the write thread of its drive, each drive at its own speed; the session is
// made once, and every drive takes the same bytes from a ring that keeps what the
// slowest drive has not yet taken. A drive that runs a ring ahead of the slowest waits.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "disc/burnia/library.h"

namespace burnia {

class TFanOut {
 public:
  // source: what the session streams (one reference of ours is taken); readers: how
  // many drives read it; ringBytes: what the ring keeps, a multiple of 2 KiB.
  TFanOut(burn::burn_source* source, size_t readers, size_t ringBytes);
  ~TFanOut();
  TFanOut(const TFanOut&) = delete;
  TFanOut& operator=(const TFanOut&) = delete;

  // Reader i's source, for one track: a reference the caller owns.
  burn::burn_source* NewReader(size_t i);
  // Reader i no longer holds the others back (its write failed or was cancelled).
  void Drop(size_t i);
  // How long the readers that were ahead waited for the slowest, in all, in seconds.
  double HeldBackSeconds() const;

  struct TReader;

 private:
  int Read(size_t i, unsigned char* buffer, int size);
  bool Produce(std::unique_lock<std::mutex>& lock, size_t want);
  int64_t SlowestLive() const;

  burn::burn_source* FSource;
  const int64_t FTotal;
  std::vector<unsigned char> FRing;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  int64_t FProduced = 0;  // bytes taken from the source so far
  bool FProducing = false;
  bool FFailed = false;
  std::vector<int64_t> FAt;  // each reader's position
  std::vector<bool> FLive;
  std::vector<std::unique_ptr<TReader>> FReaders;
  double FHeldBack = 0;
};

}  // namespace burnia
