#pragma once
// A chain of folders "d/d/d/..." far deeper than a path can name, made and removed
// through folder descriptors, since neither full paths nor QDir reach its bottom.
#include <QtTest>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class TDeepTree {
 public:
  // Puts a file "f" of fileSize bytes into the levels listed (1 = base/d).
  TDeepTree(const std::string& base, int depth, std::initializer_list<std::pair<int, int>> files)
      : FBase(base) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    for (int level = 1; level <= depth; ++level) {
      QCOMPARE(::mkdirat(fd, "d", 0755), 0);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      QVERIFY(next >= 0);
      fd = next;
      for (auto [fileLevel, size] : files) {
        if (fileLevel != level) continue;
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        QCOMPARE(::write(file, std::string(size_t(size), 'x').data(), size_t(size)), ssize_t(size));
        ::close(file);
      }
    }
    ::close(fd);
  }
  ~TDeepTree() {
    // Lifts the chain one level at a time: base/d/d becomes base/d once base/d is gone.
    const int base = ::open(FBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return;
    for (;;) {
      const int top = ::openat(base, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (top < 0) break;
      ::unlinkat(top, "f", 0);
      const bool more = ::renameat(top, "d", base, "d.next") == 0;
      ::close(top);
      ::unlinkat(base, "d", AT_REMOVEDIR);
      if (!more || ::renameat(base, "d.next", base, "d") != 0) break;
    }
    ::close(base);
  }
  TDeepTree(const TDeepTree&) = delete;
  TDeepTree& operator=(const TDeepTree&) = delete;

 private:
  std::string FBase;
};
