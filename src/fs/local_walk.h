#pragma once
// The one walk of the machine's own folders. Measuring, the verification's listing and
// the image builder all go through it, so they agree on what a folder holds:
// - links are followed: a linked file or folder counts as what it leads to;
// - a folder on the current path (reached again through a link) is not entered again;
// - a dangling link, a FIFO, a socket and a device hold nothing and are never opened;
// - everything else that cannot be looked at is told, for each user to decide.
// Entries are looked up relative to their open folder, and only one folder is open at
// any depth: its listing is closed before its subfolders are entered.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fs/filetree.h"
#include "fs/paths.h"

class TLocalWalk {
 public:
  virtual ~TLocalWalk() = default;

  // Walks the entries of root and, when recursive, of every folder below it, depth
  // first. Answers false when root itself cannot be listed.
  bool Walk(const std::string& root, bool recursive);

 protected:
  // The folder being walked, with its trailing "/", and without it ("/" stays "/").
  const std::string& Folder() const { return FPath; }
  std::string FolderPath() const { return FPath.size() > 1 ? FPath.substr(0, FPath.size() - 1) : FPath; }
  // The folder open while File and Subfolder are called, for lookups relative to it.
  int FolderFd() const { return FFolderFd; }
  // A regular file, or a folder, of Folder(); st describes what a link leads to.
  virtual void File(const char* name, const struct stat& st) = 0;
  virtual void Subfolder(const char* /*name*/, const struct stat& /*st*/) {}
  // Called with Folder() set to the subfolder about to be walked, and after it; false
  // from Enter leaves it out.
  virtual bool Enter(const char* /*name*/, const struct stat& /*st*/) { return true; }
  virtual void Leave() {}
  // path cannot be listed (a folder) or looked at (an entry): error is the system's
  // reason. A folder's path comes without its trailing "/".
  virtual void Unreadable(const std::string& /*path*/, int /*error*/) {}

 private:
  struct TPending {
    std::string Name;
    struct stat Stat;
  };
  bool WalkFolder();

  bool FRecursive = true;
  std::string FPath;
  std::vector<TPending> FPending;  // subfolders still to walk, of every level
  TFolderPath FOnPath;
  int FFolderFd = -1;
  struct stat FStat {};            // shared by all levels: keeps each level's frame small
};
