#pragma once
// One read of a session's blocks for both kinds of sum. The caller's thread reads the
// blocks and sums the session as a whole; a second thread sums, from the same buffers,
// every file whose data lie in the blocks read. Reading the files again one by one
// after the session, as a check would otherwise, reads the medium twice and hashes on
// one processor.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace burnia {

class TMd5;

// A file whose content lies in the blocks of a pass, in its extents' order.
struct TPassFile {
  struct TExtent {
    uint32_t Block;
    uint64_t Bytes;
  };
  std::vector<TExtent> Extents;
  char Sum[16] = {};
  // Decided only when every byte was read in the pass; else the file is read apart.
  enum TVerdict { vUndecided, vEqual, vDifferent } Verdict = vUndecided;
};

class TSessionPass {
 public:
  struct TChunk {
    uint32_t Lba = 0;
    int Blocks = 0;
    uint8_t* Data = nullptr;
  };
  enum TRead { rRead, rUnreadable, rCancel };
  using TReader = std::function<TRead(TChunk&)>;
  using THasher = std::function<void(TChunk&)>;

  // files: those whose extents all lie in [from, to); the others are left undecided.
  TSessionPass(std::vector<TPassFile>& files, uint32_t from, uint32_t to, int chunkBlocks);
  ~TSessionPass();
  TSessionPass(const TSessionPass&) = delete;
  TSessionPass& operator=(const TSessionPass&) = delete;

  // Reads [from, to) in order through read, then hands each chunk to session on this
  // thread and to the files' sums on the other. Stops at the first chunk that cannot be
  // read; false when read asked to cancel.
  bool Run(const TReader& read, const THasher& session);
  bool Readable() const { return FReadable; }
  // The file whose content the block holds, or -1 (for the progress shown).
  int FileAt(uint32_t block) const;
  // Whether the pass sums the file (every extent in its blocks), or leaves it to be read
  // apart.
  bool Takes(size_t file) const { return file < FTaken.size() && FTaken[file]; }

 private:
  struct TPiece {
    uint32_t Block;
    uint64_t Bytes;
    int File;
    bool Last;  // the file's last extent
    uint64_t Done = 0;
  };
  void Place(uint32_t from, uint32_t to);
  void Work();
  void Hash(const TChunk& chunk);
  bool HashPiece(TPiece& p, const TChunk& chunk);
  int TakeFree();
  void Publish(const TChunk& chunk, int buffer);
  void Finish();

  std::vector<TPassFile>& FFiles;
  uint32_t FFrom, FTo;
  int FChunkBlocks;
  std::vector<TPiece> FPieces;   // by first block
  std::vector<bool> FTaken;      // by file: has pieces
  size_t FNext = 0;              // the first piece not yet begun (worker)
  std::vector<size_t> FActive;   // pieces begun, not ended (worker)
  std::vector<std::unique_ptr<TMd5>> FSums;  // per file, while its content is summed (worker)
  bool FReadable = true;

  // The buffers between the two threads.
  std::vector<std::vector<uint8_t>> FBuffers;
  std::vector<int> FFree;
  std::deque<std::pair<TChunk, int>> FQueue;
  bool FEnded = false;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::thread FWorker;
};

}  // namespace burnia
