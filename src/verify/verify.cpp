// Listing, comparing and reporting for the verification run.
#include "verify/verify.h"

#include "fs/filetree.h"
#include "fs/handles.h"
#include "fs/paths.h"
#include "measure/measure.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "*.*" and "*" match every name, dotless ones included; other patterns are shell
// wildcards.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// The file search treats a run of delimiters like one.
std::string CollapseDelimiters(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

void Collect(TFileTree& tree, std::string folder, const std::string& mask, std::vector<std::string>& list,
             bool recursive, TFolderPath& onPath) {
  if (folder.back() != '/') folder += '/';
  // The mask may carry a folder part of its own ("/*.*"): the search splits the whole
  // pattern at its last delimiter.
  const std::string pattern = folder + mask;
  const size_t split = pattern.rfind('/');
  const std::string searched = CollapseDelimiters(pattern.substr(0, split + 1));
  const std::string namePattern = pattern.substr(split + 1);
  const std::string own = CollapseDelimiters(folder);

  std::vector<TFileEntry> entries;
  const bool listed = tree.ListFolder(searched, entries);
  if (listed) {
    for (const TFileEntry& entry : entries) {
      if ((entry.Attr & faDirectory) || !NameMatches(namePattern, entry.Name)) continue;
      list.push_back(folder + entry.Name);
    }
  }
  if (!recursive) return;
  // The folder pass always searches the folder itself; reuse the file pass's listing
  // when both searched the same folder.
  if (searched != own) {
    if (!tree.ListFolder(own, entries)) return;
  } else if (!listed) {
    return;
  }
  for (const TFileEntry& entry : entries) {
    if (!(entry.Attr & faDirectory)) continue;
    if (onPath.Holds(entry.Id)) continue;
    onPath.Enter(entry.Id);
    Collect(tree, folder + entry.Name, mask, list, true, onPath);
    onPath.Leave();
  }
}

// The components of a path below root, empty ones left out; false when the path does
// not lie below root.
bool PartsBelow(const std::string& root, const std::string& path, std::vector<std::string_view>& parts) {
  if (path.compare(0, root.size(), root) != 0) return false;
  const std::string_view rest = std::string_view(path).substr(root.size());
  if (!root.empty() && root.back() != '/' && !rest.empty() && rest[0] != '/') return false;
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    if (end > at) parts.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

std::string SystemReason(int error) { return std::strerror(error); }

[[noreturn]] void RaiseLogError(const std::string& path, int error) {
  throw std::runtime_error("Cannot write the log \"" + path + "\": " + SystemReason(error));
}

// Opens the log for writing without following a link at its path and only when it is
// a fresh file or a plain file of ours: in a shared temp folder another user could have
// put a link or a file of theirs there.
TFd OpenLog(const std::string& path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    TFd fresh(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fresh.Get() >= 0) return fresh;
    if (errno != EEXIST) RaiseLogError(path, errno);
    TFd existing(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (existing.Get() < 0) {
      if (errno == ENOENT) continue;  // removed in between: create it afresh
      RaiseLogError(path, errno);
    }
    struct stat st;
    if (::fstat(existing.Get(), &st) != 0) RaiseLogError(path, errno);
    if (!S_ISREG(st.st_mode)) RaiseLogError(path, EINVAL);
    if (st.st_uid != ::geteuid() || st.st_nlink != 1) RaiseLogError(path, EPERM);
    const int flags = ::fcntl(existing.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(existing.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) RaiseLogError(path, errno);
    if (::ftruncate(existing.Get(), 0) != 0) RaiseLogError(path, errno);
    return existing;
  }
  RaiseLogError(path, EAGAIN);
}

constexpr int64_t kCompareChunk = 2048;

void OnCallersSide(const TCompareProgress& progress, const std::function<void()>& f) {
  progress.Back ? progress.Back(f) : f();
}

// Reads both open files chunk by chunk: false at the first difference, a short read or a
// stop. Runs where progress.Aside puts it; the bar and Stop go back to the caller's side.
bool SameContent(TFileReader& source, TFileReader& disc, int64_t size, int32_t& comparePercent,
                 const TCompareProgress& progress) {
  auto first = std::make_unique<unsigned char[]>(kCompareChunk);
  auto second = std::make_unique<unsigned char[]>(kCompareChunk);
  const bool barMoves = size > 1000000;
  int64_t remaining = size;
  for (int64_t chunk = 1; remaining != 0; ++chunk) {
    const int64_t n = remaining > kCompareChunk ? kCompareChunk : remaining;
    remaining -= n;
    if (!source.ReadExact(first.get(), size_t(n)) || !disc.ReadExact(second.get(), size_t(n))) return false;
    const bool equal = BuffersEqual(first.get(), second.get(), size_t(n));
    comparePercent = CompletedPercent(size, remaining);
    const bool last = remaining == 0 || !equal;
    const bool report = !last && chunk % kCompareReportChunks == 0;
    bool stop = false;
    if (report || (last && barMoves)) {
      OnCallersSide(progress, [&] {
        if (barMoves && progress.Position && progress.Position() < comparePercent && progress.RepaintWindow)
          progress.RepaintWindow();
        if (barMoves && progress.SetPosition) progress.SetPosition(comparePercent);
        stop = report && progress.Stop && progress.Stop();
      });
    }
    if (!equal || stop) return false;
  }
  return true;
}

bool OpenAndCompare(TFileTree& sourceTree, const std::string& sourcePath, TFileTree& discTree,
                    const std::string& discPath, int32_t& comparePercent, const TCompareProgress& progress) {
  const std::unique_ptr<TFileReader> source = sourceTree.OpenRead(sourcePath);
  const std::unique_ptr<TFileReader> disc = source ? discTree.OpenRead(discPath) : nullptr;
  if (!source || !disc) return false;
  const int64_t sourceSize = GetFileSize64(sourceTree, sourcePath);
  const int64_t discSize = GetFileSize64(discTree, discPath);
  if (sourceSize != discSize || sourceSize <= 0) return sourceSize == 0 && discSize == 0;
  return SameContent(*source, *disc, discSize, comparePercent, progress);
}

}  // namespace

void CollectFiles(TFileTree& tree, const std::string& folder, const std::string& mask,
                  std::vector<std::string>& list, bool recursive) {
  // No current folder or drive stands behind an empty text here: it names nothing.
  if (folder.empty()) return;
  try {
    TFolderPath onPath;
    onPath.Enter(tree.FolderId(folder));
    Collect(tree, folder, mask, list, recursive, onPath);
  } catch (...) {
    // Listing never raises; what could not be listed adds nothing.
  }
}

void SortPaths(std::vector<std::string>& list) {
  QCollator collator{QLocale::system()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // In the C locale the collator's keys keep letter case; fold it ourselves there.
  const bool fold = collator.sortKey("A").compare(collator.sortKey("a")) != 0;
  std::vector<QCollatorSortKey> keys;
  keys.reserve(list.size());
  for (const std::string& path : list) {
    QString text = QString::fromLocal8Bit(path.data(), qsizetype(path.size()));
    keys.push_back(collator.sortKey(fold ? text.toCaseFolded() : text));
  }
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Paths the collation calls equal fall back to their bytes, so both lists of a run
  // come out in the same order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = keys[a].compare(keys[b]);
    return c != 0 ? c < 0 : list[a] < list[b];
  });
  std::vector<std::string> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list.swap(sorted);
}

bool BuffersEqual(const unsigned char* first, const unsigned char* second, size_t length) {
  return std::memcmp(first, second, length) == 0;
}

bool SameRelativePath(const std::string& sourceRoot, const std::string& sourcePath, const std::string& discRoot,
                      const std::string& discPath) {
  std::vector<std::string_view> source, disc;
  if (!PartsBelow(sourceRoot, sourcePath, source) || !PartsBelow(discRoot, discPath, disc)) return false;
  if (source.size() != disc.size()) return false;
  // Byte for byte: Linux names differ by letter case and Rock Ridge keeps it, so a name
  // changed only in case names another file.
  return std::equal(source.begin(), source.end(), disc.begin());
}

bool CompareFiles(TFileTree& sourceTree, const std::string& sourcePath, TFileTree& discTree,
                  const std::string& discPath, int32_t& comparePercent, const TCompareProgress& progress) {
  bool answer = false;
  try {
    if (progress.SetMax) progress.SetMax(100);
    if (progress.ProcessMessages) progress.ProcessMessages();
    const std::function<void()> compare = [&] {
      try {
        answer = OpenAndCompare(sourceTree, sourcePath, discTree, discPath, comparePercent, progress);
      } catch (...) {
        answer = false;
      }
    };
    progress.Aside ? progress.Aside(compare) : compare();
  } catch (...) {
    answer = false;
  }
  try {
    if (progress.SetPosition) progress.SetPosition(0);
  } catch (...) {
  }
  return answer;
}

int32_t CompletedPercent(int64_t size, int64_t remaining) {
  if (size <= 0) return 0;
  // Exact: (size - remaining) / size * 100, a half to the even neighbour.
  const __int128 numerator = (__int128)(size - remaining) * 100;
  __int128 quotient = numerator / size;
  const __int128 twice = (numerator % size) * 2;
  if (twice > size || (twice == size && (quotient & 1))) ++quotient;
  return int32_t(quotient);
}

std::string ShortenMiddle(const std::string& text, int width) {
  // Characters are UTF-8 sequences, a byte that starts none counts as one, so the cut
  // never splits a letter.
  std::vector<size_t> starts;
  starts.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                  : lead >= 0xF0 && lead < 0xF5    ? 4
                                                                   : 1;
    if (i + length > text.size()) length = 1;
    for (size_t j = 1; j < length; ++j)
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) length = 1;
    i += length;
  }
  const auto count = int64_t(starts.size());
  if (width >= count) return text;
  const int64_t k = int64_t(width / 2) - 2;  // width < count, so head and tail never meet
  const int64_t head = std::max<int64_t>(k, 0);
  const int64_t tail = std::max<int64_t>(k + 1, 0);
  auto offset = [&](int64_t character) { return character < count ? starts[size_t(character)] : text.size(); };
  return text.substr(0, offset(head)) + "..." + text.substr(offset(count - tail));
}

std::string UserLogFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && DirectoryExists(runtime)) return runtime;
  std::string home;
  if (const char* value = std::getenv("HOME"); value && *value) {
    home = value;
  } else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  if (home.empty()) return "";
  std::string folder = home;
  for (const char* part : {"/.cache", "/pellwyn"}) {
    folder += part;
    // Private: the log names the user's files.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  }
  return DirectoryExists(folder) ? folder : "";
}

void SaveLog(const std::string& path, const std::vector<std::string>& lines) {
  TFd fd(OpenLog(path));
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.Get(), at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseLogError(path, errno);
    at += written;
    left -= size_t(written);
  }
  if (::close(fd.Release()) != 0) RaiseLogError(path, errno);
}
