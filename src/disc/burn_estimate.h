#pragma once
// How long a whole burn will take, known from its first progress event and refined as
// it goes: the tree is built and laid out at a rate per entry, the data written at the
// recorder's speed, the sources checked at a rate per file. What each step is seen to
// cost replaces what was assumed for it.
//
// The times it hands out keep two promises to the bar of elapsed/estimated: the
// estimate stays above the elapsed time until the burn is over, and the bar never
// falls back by more than a few points when the estimate grows.
#include <cstdint>

class TBurnEstimate {
 public:
  // What a burn is expected to cost before it has run.
  struct TRates {
    double EntrySeconds = 25e-6;      // building the tree, per file or folder
    double LayoutEntrySeconds = 8e-6;  // laying it out, per entry
    double WriteBytesPerSecond = 0;   // the recorder's; 0: ImageBytesPerSecond
    double ImageBytesPerSecond = 150e6;
    double WriteEntrySeconds = 30e-6;  // opening and reading each file as it is written
    double CheckFileSeconds = 3e-6;   // checking a source after the write
    double SettleSeconds = 1;         // starting the write, syncing and committing it
  };

  // bytes and entries: the folder to burn as counted before the tree is built.
  TBurnEstimate(int64_t bytes, int64_t entries, const TRates& rates);
  TBurnEstimate(int64_t bytes, int64_t entries) : TBurnEstimate(bytes, entries, TRates{}) {}

  // The steps, in the order a burn takes them; elapsed is seconds from the burn's start.
  void Building(double elapsed, int64_t entriesDone);
  void LayingOut(double elapsed);
  void Writing(double elapsed, int64_t sectors, int64_t sectorsDone);
  void Checking(double elapsed, int64_t filesDone);

  // The estimated total in whole seconds for a report at elapsed seconds, as the report
  // shows elapsed time (whole seconds, cut). A burn that is over has its elapsed time.
  int32_t Total(double elapsed, bool completed);

  // How far the bar may fall back, as a fraction of its length.
  static constexpr double kMaxFallBack = 0.09;

 private:
  enum TStep { sCounting, sBuilding, sLayingOut, sWriting, sChecking };
  double Remaining(double elapsed) const;
  double WriteSeconds(int64_t bytes) const;  // the whole write of an image of bytes

  TRates FRates;
  int64_t FBytes;
  int64_t FEntries;
  TStep FStep = sCounting;
  // Building.
  double FBuildStart = -1;
  int64_t FBuilt = 0;
  double FBuildEntrySeconds;  // assumed, then seen
  // Laying out.
  double FLayoutStart = -1;
  // Writing.
  double FWriteStart = -1;
  int64_t FSectors = 0;
  int64_t FSectorsDone = 0;
  double FWriteSeen = 0;  // seconds of the write when FSectorsDone was last seen to grow
  // Checking.
  double FCheckStart = -1;
  int64_t FChecked = 0;
  // The bar's furthest point so far.
  double FFraction = 0;
};
