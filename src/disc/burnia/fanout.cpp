#include "disc/burnia/fanout.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace burnia {

struct TFanOut::TReader {
  TFanOut* Owner;
  size_t Index;
};

namespace {
// What the drive at the front takes from the session at once.
constexpr size_t kPiece = 256 * 1024;
}  // namespace

TFanOut::TFanOut(burn::burn_source* source, size_t readers, size_t ringBytes)
    : FSource(source),
      FTotal(int64_t(source->get_size(source))),
      FRing(std::max<size_t>(ringBytes / 2048 * 2048, kPiece)),
      FAt(readers, 0),
      FLive(readers, true) {
  ++FSource->refcount;
  for (size_t i = 0; i < readers; ++i) FReaders.push_back(std::make_unique<TReader>(TReader{this, i}));
}

TFanOut::~TFanOut() { burn::burn_source_free(FSource); }

burn::burn_source* TFanOut::NewReader(size_t i) {
  // libburn frees a source with free() once its last reference goes.
  auto* s = static_cast<burn::burn_source*>(std::calloc(1, sizeof(burn::burn_source)));
  if (!s) return nullptr;
  s->refcount = 1;
  s->version = 1;
  s->data = FReaders[i].get();
  s->get_size = [](burn::burn_source* self) {
    return off_t(static_cast<TReader*>(self->data)->Owner->FTotal);
  };
  s->set_size = [](burn::burn_source*, off_t) { return 1; };
  s->free_data = [](burn::burn_source*) {};  // the reader belongs to the fan-out
  s->read_xt = [](burn::burn_source* self, unsigned char* buffer, int size) {
    const auto* r = static_cast<TReader*>(self->data);
    return r->Owner->Read(r->Index, buffer, size);
  };
  // A drive's cancel ends its own copy; the session goes on for the others.
  s->cancel = [](burn::burn_source* self) {
    const auto* r = static_cast<TReader*>(self->data);
    r->Owner->Drop(r->Index);
    return 1;
  };
  return s;
}

void TFanOut::Drop(size_t i) {
  const std::lock_guard<std::mutex> lock(FLock);
  FLive[i] = false;
  FChanged.notify_all();
}

double TFanOut::HeldBackSeconds() const {
  const std::lock_guard<std::mutex> lock(FLock);
  return FHeldBack;
}

int64_t TFanOut::SlowestLive() const {
  int64_t slowest = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < FAt.size(); ++i)
    if (FLive[i]) slowest = std::min(slowest, FAt[i]);
  return slowest;
}

int TFanOut::Read(size_t i, unsigned char* buffer, int size) {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    if (FAt[i] < FProduced) {
      // What the ring holds for this reader, in at most two pieces around its end.
      const int64_t ringSize = int64_t(FRing.size());
      int64_t n = std::min<int64_t>(size, FProduced - FAt[i]);
      const int64_t at = FAt[i] % ringSize;
      n = std::min(n, ringSize - at);
      std::memcpy(buffer, FRing.data() + at, size_t(n));
      FAt[i] += n;
      FChanged.notify_all();  // the slowest may have made room
      return int(n);
    }
    if (FFailed) return -1;
    if (FAt[i] >= FTotal) return 0;
    if (FProducing) {
      FChanged.wait(lock);
      continue;
    }
    const int64_t room = int64_t(FRing.size()) - (FProduced - SlowestLive());
    if (room < int64_t(2048)) {
      const auto waited = std::chrono::steady_clock::now();
      FChanged.wait(lock);
      FHeldBack += std::chrono::duration<double>(std::chrono::steady_clock::now() - waited).count();
      continue;
    }
    if (!Produce(lock, size_t(std::min<int64_t>(room, int64_t(kPiece))))) return -1;
  }
}

// Takes the next piece of the session into the ring, outside the lock: no reader reads
// past what is produced, and the slowest has left the room.
bool TFanOut::Produce(std::unique_lock<std::mutex>& lock, size_t want) {
  const size_t ringSize = FRing.size();
  const size_t at = size_t(FProduced % int64_t(ringSize));
  want = std::min({want, ringSize - at, size_t(FTotal - FProduced)});
  FProducing = true;
  lock.unlock();
  const int got = FSource->read_xt(FSource, FRing.data() + at, int(want));
  lock.lock();
  FProducing = false;
  if (got <= 0) FFailed = true;
  else FProduced += got;
  FChanged.notify_all();
  return got > 0;
}

}  // namespace burnia
