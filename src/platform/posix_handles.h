/*
 * Owners of a directory stream and a file descriptor that close them in their destructors. A
 * failed opendir or fd -1 is not closed, copying is deleted, and Release hands the descriptor out.
 */
#pragma once
// Owners of the raw handles the file-system code opens: closed on every way out.
#include <dirent.h>
#include <unistd.h>

class TDirHandle {
 public:
  explicit TDirHandle(const char* path) : FDir(::opendir(path)) {}
  ~TDirHandle() {
    if (FDir) ::closedir(FDir);
  }
  TDirHandle(const TDirHandle&) = delete;
  TDirHandle& operator=(const TDirHandle&) = delete;
  DIR* Get() const { return FDir; }

 private:
  DIR* FDir;
};

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

// True only for "." and "..".
inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
