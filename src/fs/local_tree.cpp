// The machine's own file system as a TFileTree. Names are raw bytes throughout.
#include "fs/filetree.h"
#include "fs/handles.h"
#include "fs/local_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Callers take 2 KiB at a time; one read() per call cost more than the comparing.
// The file is fetched in 64 KiB pieces, the size the disc side reads its blocks in.
class TLocalReader : public TFileReader {
 public:
  TLocalReader(int fd, int64_t size) : FFd(fd), FSize(size) {}
  int64_t Size() const override { return FSize; }
  bool ReadExact(void* buffer, size_t n) override {
    auto* at = static_cast<unsigned char*>(buffer);
    while (n > 0) {
      if (FAt == FHave) {
        if (!FPiece) FPiece = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
        ssize_t got = ::read(FFd.Get(), FPiece.get(), kPiece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        FHave = size_t(got);
        FAt = 0;
      }
      const size_t take = std::min(n, FHave - FAt);
      std::memcpy(at, FPiece.get() + FAt, take);
      FAt += take;
      at += take;
      n -= take;
    }
    return true;
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  TFd FFd;
  int64_t FSize;
  std::unique_ptr<unsigned char[]> FPiece;
  size_t FHave = 0;
  size_t FAt = 0;
};

// One folder's files and subfolders, by the walk's rules: a linked folder is a folder,
// a dangling link or a FIFO is nothing.
class TListing : public TLocalWalk {
 public:
  explicit TListing(std::vector<TFileEntry>& entries) : FEntries(entries) {}

 protected:
  void File(const char* name, const struct stat& st) override { Add(name, faArchive, st); }
  void Subfolder(const char* name, const struct stat& st) override { Add(name, faDirectory, st); }

 private:
  void Add(const char* name, uint32_t attr, const struct stat& st) {
    TFileEntry entry;
    entry.Name = name;
    entry.Attr = attr | (st.st_mode & S_IWUSR ? 0u : uint32_t(faReadOnly));
    if (attr == faDirectory) entry.Id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    FEntries.push_back(std::move(entry));
  }
  std::vector<TFileEntry>& FEntries;
};

class TLocalTree : public TFileTree {
 public:
  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    entries.clear();
    if (folder.empty()) return false;
    return TListing(entries).Walk(folder, false);
  }

  int64_t FileSize(const std::string& path) override {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    if (S_ISREG(st.st_mode)) return int64_t(st.st_size);
    return -1;  // not delivered by the listing either
  }

  TFolderId FolderId(const std::string& folder) override {
    struct stat st;
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
  }

  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override {
    if (path.empty()) return nullptr;
    // Non-blocking open: a FIFO would otherwise wait for a writer forever.
    TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return nullptr;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
    // A file is held without sharing: a second opener of the same file is refused.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    // A read lease is refused while anyone holds the file open for writing; release it
    // at once so no writer is ever kept waiting. Where leases are not allowed (not the
    // file's owner, a file system without them) the check is left out.
    if (::fcntl(fd.Get(), F_SETLEASE, F_RDLCK) == 0)
      ::fcntl(fd.Get(), F_SETLEASE, F_UNLCK);
    else if (errno == EAGAIN || errno == EBUSY)
      return nullptr;
    return std::make_unique<TLocalReader>(fd.Release(), int64_t(st.st_size));
  }
};

}  // namespace

TFileTree& LocalFileTree() {
  static TLocalTree tree;
  return tree;
}
