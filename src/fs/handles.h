#pragma once
// One way to own what a C library or the system hands out: a unique_ptr whose deleter
// is the library's own free function, or, for a file descriptor, TFd. Neither copies.
#include <dirent.h>
#include <unistd.h>

#include <memory>

// Frees with Free(p); for libraries whose free function takes the pointer itself.
template <auto Free>
struct TFreeWith {
  template <class T>
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
template <class T, auto Free>
using TOwned = std::unique_ptr<T, TFreeWith<Free>>;

using TDirHandle = TOwned<DIR, ::closedir>;

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(TFd&& other) noexcept : FFd(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      if (FFd >= 0) ::close(FFd);
      FFd = other.Release();
    }
    return *this;
  }
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
