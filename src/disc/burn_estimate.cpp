#include "disc/burn_estimate.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int64_t kSectorBytes = 2048;
// A measured rate is trusted once it rests on this much of its step.
constexpr double kSettledSeconds = 0.5;
}  // namespace

TBurnEstimate::TBurnEstimate(int64_t bytes, int64_t entries, const TRates& rates)
    : FRates(rates), FBytes(std::max<int64_t>(bytes, 0)), FEntries(std::max<int64_t>(entries, 0)),
      FBuildEntrySeconds(rates.EntrySeconds) {}

void TBurnEstimate::Building(double elapsed, int64_t entriesDone) {
  if (FStep < sBuilding) {
    FStep = sBuilding;
    FBuildStart = elapsed;
  }
  FBuilt = std::max(FBuilt, entriesDone);
  // A tree that turns out larger than counted (the folder grew) is as large as seen.
  FEntries = std::max(FEntries, FBuilt);
  const double spent = elapsed - FBuildStart;
  if (spent >= kSettledSeconds && FBuilt > 0) FBuildEntrySeconds = spent / double(FBuilt);
}

void TBurnEstimate::LayingOut(double elapsed) {
  if (FStep < sLayingOut) {
    // What the whole build cost per entry, when more than its start showed: laying out
    // is expected to be as much slower than assumed as building was.
    if (FBuildStart >= 0 && FBuilt > 0)
      FBuildEntrySeconds = std::max(FBuildEntrySeconds, (elapsed - FBuildStart) / double(FBuilt));
    FStep = sLayingOut;
    FLayoutStart = elapsed;
  }
}

void TBurnEstimate::Writing(double elapsed, int64_t sectors, int64_t sectorsDone) {
  if (FStep < sWriting) {
    FStep = sWriting;
    FWriteStart = elapsed;
  }
  FSectors = std::max<int64_t>(sectors, 0);
  if (sectorsDone > FSectorsDone) {
    FSectorsDone = sectorsDone;
    FWriteSeen = elapsed - FWriteStart;
  }
}

void TBurnEstimate::Checking(double elapsed, int64_t filesDone) {
  if (FStep < sChecking) {
    FStep = sChecking;
    FCheckStart = elapsed;
  }
  FChecked = std::max(FChecked, filesDone);
}

double TBurnEstimate::WriteSeconds(int64_t bytes) const {
  const double rate = FRates.WriteBytesPerSecond > 0 ? FRates.WriteBytesPerSecond : FRates.ImageBytesPerSecond;
  return double(bytes) / rate + double(FEntries) * FRates.WriteEntrySeconds;
}

// Seconds still to go at elapsed, by what each step still to come is expected to cost.
double TBurnEstimate::Remaining(double elapsed) const {
  const double layoutPerEntry =
      FRates.LayoutEntrySeconds * (FBuildEntrySeconds / std::max(FRates.EntrySeconds, 1e-9));
  const int64_t imageBytes = FSectors > 0 ? FSectors * kSectorBytes : FBytes;
  const double write = WriteSeconds(imageBytes) + FRates.SettleSeconds;
  const double check = double(FEntries) * FRates.CheckFileSeconds;
  switch (FStep) {
    case sCounting:
    case sBuilding: {
      const double build = double(FEntries - FBuilt) * FBuildEntrySeconds;
      return build + double(FEntries) * layoutPerEntry + write + check;
    }
    case sLayingOut: {
      const double layout = double(FEntries) * layoutPerEntry - (elapsed - FLayoutStart);
      return std::max(layout, 0.0) + write + check;
    }
    case sWriting: {
      double left = FSectors > 0 ? WriteSeconds(imageBytes) * double(FSectors - FSectorsDone) / double(FSectors) : 0;
      // What the recorder is seen to do replaces what it was assumed to do, once it has
      // written for a while: a slow drive, a fast page cache, a stall.
      const double spent = elapsed - FWriteStart;
      if (FSectorsDone > 0 && FWriteSeen >= kSettledSeconds) {
        const double seenRate = double(FSectorsDone) / spent;  // a stall lowers it
        left = double(FSectors - FSectorsDone) / seenRate;
      } else if (spent > WriteSeconds(imageBytes)) {
        // Nothing written yet and longer than the whole was expected to take: as long
        // again as it has waited.
        left = spent;
      }
      return left + FRates.SettleSeconds * (FSectorsDone < FSectors ? 1.0 : 0.5) + check;
    }
    case sChecking: {
      const double spent = elapsed - FCheckStart;
      if (FChecked > 0 && spent >= kSettledSeconds)
        return double(FEntries - FChecked) * spent / double(FChecked);
      return double(FEntries - FChecked) * FRates.CheckFileSeconds;
    }
  }
  return 0;
}

int32_t TBurnEstimate::Total(double elapsed, bool completed) {
  const int32_t shown = int32_t(std::max(elapsed, 0.0));
  if (completed) {
    FFraction = 1;
    return shown;
  }
  const double raw = elapsed + std::max(Remaining(elapsed), 0.0);
  int64_t total = std::max<int64_t>(std::llround(raw), int64_t(shown) + 1);
  // A grown estimate moves the bar back by a few points at most; the rest of the growth
  // shows in the following reports, as the elapsed time catches up.
  const double floor = FFraction - kMaxFallBack;
  if (floor > 0 && double(shown) / double(total) < floor)
    total = std::max<int64_t>(int64_t(std::floor(double(shown) / floor)), int64_t(shown) + 1);
  total = std::min<int64_t>(total, INT32_MAX);
  FFraction = std::max(FFraction, double(shown) / double(total));
  return int32_t(total);
}
