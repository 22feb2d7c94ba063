#pragma once
// The file search the measuring and listing code runs on: one interface, two trees
// (the local file system and the medium in a recorder).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What an entry is: a folder (faDirectory) or a file (faArchive), read-only when its
// owner may not write it. No entry is hidden: a leading "." is a file manager's
// convention, and the burn writes dot-files like any other, so the verification must
// enter dot-folders too.
enum : uint32_t {
  faReadOnly = 1,
  faDirectory = 16,
  faArchive = 32,
};

// (device, inode) of a folder; lets walkers enter a linked folder once per path.
struct TFolderId {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  bool operator==(const TFolderId&) const = default;
};

struct TFileEntry {
  std::string Name;      // without its folder; raw bytes
  uint32_t Attr = 0;     // faXxx bits
  TFolderId Id;          // meaningful for directories on trees that have links
  // On a medium: a file an earlier session wrote, which the newest session took over
  // without writing it again.
  bool TakenOver = false;
};

class TFileReader {
 public:
  virtual ~TFileReader() = default;
  // Reads exactly n bytes at the current position; false when fewer arrive.
  virtual bool ReadExact(void* buffer, size_t n) = 0;
  // The size of the file opened, as its tree's FileSize tells it; -1 when the reader does
  // not know, and the caller asks the tree.
  virtual int64_t Size() const { return -1; }
};

class TFileTree {
 public:
  virtual ~TFileTree() = default;
  // Entries of one folder in the tree's own order, never "." or "..". False when the
  // folder cannot be searched (missing, not a folder, no access).
  // Never raises.
  virtual bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) = 0;
  // Size of the file at path; 0 for a folder; -1 when the path names nothing. Never raises.
  virtual int64_t FileSize(const std::string& path) = 0;
  // The folder's identity for the link-cycle guard; a zero id when unknown.
  virtual TFolderId FolderId(const std::string& folder) = 0;
  // Opens a file for reading; nullptr when it cannot be opened (missing, a folder,
  // a FIFO/socket/device, no access). Never blocks on special files. Never raises.
  virtual std::unique_ptr<TFileReader> OpenRead(const std::string& path) = 0;
};

// The machine's own file system. Symbolic links are followed; FIFOs, sockets and
// device nodes are not delivered at all, so measuring, listing and the image agree.
TFileTree& LocalFileTree();
