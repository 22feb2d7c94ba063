#include "disc/burnia/session_pass.h"

#include <algorithm>

#include "disc/burnia/session_sum.h"

namespace burnia {
namespace {

constexpr uint64_t BlockBytes = 2048;
// Buffers between the reading thread and the files' one: enough that neither waits
// for the other while both keep pace.
constexpr int Buffers = 4;

uint64_t BlocksOf(uint64_t bytes) { return (bytes + BlockBytes - 1) / BlockBytes; }

}  // namespace

TSessionPass::TSessionPass(std::vector<TPassFile>& files, uint32_t from, uint32_t to, int chunkBlocks)
    : FFiles(files), FFrom(from), FTo(to), FChunkBlocks(chunkBlocks) {
  Place(from, to);
  FSums.resize(files.size());
  for (int i = 0; i < Buffers; ++i) {
    FBuffers.emplace_back(size_t(chunkBlocks) * BlockBytes);
    FFree.push_back(i);
  }
}

TSessionPass::~TSessionPass() { Finish(); }

// The files' extents as pieces in the order of their blocks. A file takes part only
// when every extent lies in the blocks read and they follow each other on the medium,
// as its content does.
void TSessionPass::Place(uint32_t from, uint32_t to) {
  for (size_t i = 0; i < FFiles.size(); ++i) {
    const auto& extents = FFiles[i].Extents;
    bool inside = !extents.empty();
    uint64_t next = from;
    for (const auto& e : extents) {
      inside = inside && e.Bytes > 0 && e.Block >= next && e.Block + BlocksOf(e.Bytes) <= to;
      next = e.Block + BlocksOf(e.Bytes);
    }
    if (!inside) continue;
    FTaken.resize(FFiles.size());
    FTaken[i] = true;
    for (size_t k = 0; k < extents.size(); ++k)
      FPieces.push_back({extents[k].Block, extents[k].Bytes, int(i), k + 1 == extents.size()});
  }
  std::stable_sort(FPieces.begin(), FPieces.end(), [](const TPiece& a, const TPiece& b) { return a.Block < b.Block; });
}

int TSessionPass::FileAt(uint32_t block) const {
  auto it = std::upper_bound(FPieces.begin(), FPieces.end(), block,
                             [](uint32_t b, const TPiece& p) { return b < p.Block; });
  if (it == FPieces.begin()) return -1;
  --it;
  return block < it->Block + BlocksOf(it->Bytes) ? it->File : -1;
}

bool TSessionPass::Run(const TReader& read, const THasher& session) {
  FWorker = std::thread([this] { Work(); });
  bool cancelled = false;
  for (uint32_t lba = FFrom; lba < FTo;) {
    const int buffer = TakeFree();
    TChunk chunk;
    chunk.Lba = lba;
    chunk.Blocks = int(std::min<uint64_t>(uint64_t(FChunkBlocks), uint64_t(FTo - lba)));
    chunk.Data = FBuffers[size_t(buffer)].data();
    const TRead r = read(chunk);
    if (r != rRead) {
      FReadable = r != rUnreadable;
      cancelled = r == rCancel;
      break;
    }
    session(chunk);
    Publish(chunk, buffer);
    lba += uint32_t(chunk.Blocks);
  }
  Finish();
  return !cancelled;
}

int TSessionPass::TakeFree() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [this] { return !FFree.empty(); });
  const int buffer = FFree.back();
  FFree.pop_back();
  return buffer;
}

void TSessionPass::Publish(const TChunk& chunk, int buffer) {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FQueue.emplace_back(chunk, buffer);
  }
  FChanged.notify_all();
}

void TSessionPass::Finish() {
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FEnded = true;
  }
  FChanged.notify_all();
  if (FWorker.joinable()) FWorker.join();
}

// The files' thread: each chunk in the order read, its buffer handed back after.
void TSessionPass::Work() {
  bool failed = false;
  for (;;) {
    std::pair<TChunk, int> item;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FChanged.wait(lock, [this] { return !FQueue.empty() || FEnded; });
      if (FQueue.empty()) return;
      item = FQueue.front();
      FQueue.pop_front();
    }
    try {
      if (!failed) Hash(item.first);
    } catch (const std::exception&) {
      failed = true;  // what is left undecided is read apart
    }
    {
      const std::lock_guard<std::mutex> lock(FLock);
      FFree.push_back(item.second);
    }
    FChanged.notify_all();
  }
}

void TSessionPass::Hash(const TChunk& chunk) {
  const uint32_t end = chunk.Lba + uint32_t(chunk.Blocks);
  while (FNext < FPieces.size() && FPieces[FNext].Block < end) {
    const TPiece& p = FPieces[FNext];
    if (!FSums[size_t(p.File)]) FSums[size_t(p.File)] = std::make_unique<TMd5>();
    FActive.push_back(FNext++);
  }
  // In the order of their blocks, so that a file's extents are summed in turn.
  FActive.erase(std::remove_if(FActive.begin(), FActive.end(),
                               [&](size_t i) { return HashPiece(FPieces[i], chunk); }),
                FActive.end());
}

// Sums what the chunk holds of the piece; true once the piece is whole.
bool TSessionPass::HashPiece(TPiece& p, const TChunk& chunk) {
  const uint64_t chunkStart = uint64_t(chunk.Lba) * BlockBytes;
  const uint64_t chunkEnd = chunkStart + uint64_t(chunk.Blocks) * BlockBytes;
  const uint64_t from = uint64_t(p.Block) * BlockBytes + p.Done;
  const uint64_t to = std::min(uint64_t(p.Block) * BlockBytes + p.Bytes, chunkEnd);
  TMd5& sum = *FSums[size_t(p.File)];
  if (from >= chunkStart && from < to) {
    sum.Add(chunk.Data + (from - chunkStart), int(to - from));
    p.Done += to - from;
  }
  if (p.Done < p.Bytes) return false;
  if (p.Last) {
    TPassFile& file = FFiles[size_t(p.File)];
    file.Verdict = sum.Matches(file.Sum) ? TPassFile::vEqual : TPassFile::vDifferent;
    FSums[size_t(p.File)].reset();
  }
  return true;
}

}  // namespace burnia
