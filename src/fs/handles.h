#pragma once
// One way to own what a C library or the system hands out: a unique_ptr whose deleter
// is the library's own free function, or, for a file descriptor, TFd. Neither copies.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
using TFileHandle = TOwned<std::FILE, ::fclose>;

// What malloc, calloc or realpath hand out, and what a library hands back for the caller
// to free(); also what a library takes over and frees with free() itself, until it does.
inline void FreeMalloced(void* p) { std::free(p); }
template <class T>
using TMalloced = TOwned<T, FreeMalloced>;

// The path with every link and "." or ".." resolved, as realpath(3) gives it; "" when
// it cannot be (errno says why).
inline std::string RealPath(const std::string& path) {
  const TMalloced<char> real(::realpath(path.c_str(), nullptr));
  return real ? std::string(real.get()) : std::string();
}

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
