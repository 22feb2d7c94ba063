/*
 * Walks local folders depth first. Walk resets the shared state; WalkFolder lists one open folder,
 * reports entries through the virtual hooks, then closes it and recurses into the subfolders it
 * queued in FPending, growing and trimming FPath per level.
 */
#include "fs/local_walk.h"

#include <fcntl.h>

#include <cerrno>

#include "fs/handles.h"

bool TLocalWalk::Walk(const std::string& root, bool recursive) {
  FRecursive = recursive;
  FPath = root;
  // Names are appended straight after FPath, so it must end in "/"; an empty root becomes "/".
  if (FPath.empty() || FPath.back() != '/') FPath += '/';
  FPending.clear();
  FOnPath.Clear();
  return WalkFolder();
}

bool TLocalWalk::WalkFolder() {
  // This level's subfolders are queued after pendingMark; deeper levels push and trim above their
  // own marks.
  const size_t pendingMark = FPending.size();
  {
    TDirHandle dir(::opendir(FPath.c_str()));
    if (!dir) {
      Unreadable(FolderPath(), errno);
      return false;
    }
    const int dfd = ::dirfd(dir.get());
    if (::fstat(dfd, &FStat) != 0) {
      Unreadable(FolderPath(), errno);
      return false;
    }
    FOnPath.Enter({uint64_t(FStat.st_dev), uint64_t(FStat.st_ino)});
    FFolderFd = dfd;
    errno = 0;
    while (dirent* e = ::readdir(dir.get())) {
      if (IsDotOrDotDot(e->d_name)) continue;
      // fstatat follows links; when that fails, a look without following tells a dangling or
      // looping link, skipped silently.
      if (::fstatat(dfd, e->d_name, &FStat, 0) != 0) {
        const int error = errno;
        struct stat link {};
        const bool dangling = (error == ENOENT || error == ELOOP) &&
                              ::fstatat(dfd, e->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        if (!dangling && error != ENOENT) Unreadable(FPath + e->d_name, error);  // ENOENT: gone meanwhile
        errno = 0;
        continue;
      }
      if (S_ISREG(FStat.st_mode)) {
        File(e->d_name, FStat);
      } else if (S_ISDIR(FStat.st_mode)) {
        Subfolder(e->d_name, FStat);
        const TFolderId id{uint64_t(FStat.st_dev), uint64_t(FStat.st_ino)};
        // A folder already on the path, reached again through a link, is still reported but never
        // queued.
        if (FRecursive && !FOnPath.Holds(id)) FPending.push_back({e->d_name, FStat});
      }
      errno = 0;
    }
    FFolderFd = -1;
    if (errno != 0) Unreadable(FolderPath(), errno);
  }
  const size_t pathMark = FPath.size();
  for (size_t at = pendingMark; at < FPending.size(); ++at) {
    // Indices, not references: the walks below append to FPending and may move it.
    FPath.append(FPending[at].Name);
    FPath += '/';
    if (Enter(FPending[at].Name.c_str(), FPending[at].Stat)) {
      WalkFolder();
      Leave();
    }
    FPath.resize(pathMark);
  }
  // Leaves FPending as the caller's loop had it.
  FPending.resize(pendingMark);
  FOnPath.Leave();
  return true;
}
