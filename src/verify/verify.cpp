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
#include <unordered_set>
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

// add(folder, entry) takes each file, folder ending in '/'.
template <class TAdd>
void Collect(TFileTree& tree, std::string folder, const std::string& mask, const TAdd& add, bool recursive,
             TFolderPath& onPath) {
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
      add(folder, entry);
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
    Collect(tree, folder + entry.Name, mask, add, true, onPath);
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
  auto first = std::make_unique_for_overwrite<unsigned char[]>(kCompareChunk);
  auto second = std::make_unique_for_overwrite<unsigned char[]>(kCompareChunk);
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
  // The readers know their files' sizes; asking the trees again costs a lookup each.
  const int64_t sourceSize = source->Size() >= 0 ? source->Size() : GetFileSize64(sourceTree, sourcePath);
  const int64_t discSize = disc->Size() >= 0 ? disc->Size() : GetFileSize64(discTree, discPath);
  if (sourceSize != discSize || sourceSize <= 0) return sourceSize == 0 && discSize == 0;
  return SameContent(*source, *disc, discSize, comparePercent, progress);
}

}  // namespace

namespace {

template <class TAdd>
void CollectBelow(TFileTree& tree, const std::string& folder, const std::string& mask, const TAdd& add,
                  bool recursive) {
  // No current folder or drive stands behind an empty text here: it names nothing.
  if (folder.empty()) return;
  try {
    TFolderPath onPath;
    onPath.Enter(tree.FolderId(folder));
    Collect(tree, folder, mask, add, recursive, onPath);
  } catch (...) {
    // Listing never raises; what could not be listed adds nothing.
  }
}

}  // namespace

void CollectFiles(TFileTree& tree, const std::string& folder, const std::string& mask,
                  std::vector<std::string>& list, bool recursive) {
  CollectBelow(
      tree, folder, mask, [&](const std::string& in, const TFileEntry& e) { list.push_back(in + e.Name); },
      recursive);
}

void CollectFiles(TFileTree& tree, const std::string& mask, TPathList& list, bool recursive, TPathList* takenOver) {
  CollectBelow(
      tree, list.Root(), mask,
      [&](const std::string& in, const TFileEntry& e) { (e.TakenOver && takenOver ? *takenOver : list).Add(in, e.Name); },
      recursive);
}

namespace {

// A path below its list's root without the delimiters that lead it, so that lists with
// roots written with and without a final "/" name a file alike.
std::string_view KeyOf(const TPathList& list, size_t i) {
  std::string_view below = list.Below(i);
  while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  return below;
}

std::unordered_set<std::string_view> KeysOf(const TPathList& list) {
  std::unordered_set<std::string_view> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys.insert(KeyOf(list, i));
  return keys;
}

}  // namespace

void AddNamedIn(const TPathList& from, const TPathList& names, TPathList& into) {
  if (from.empty()) return;
  const std::unordered_set<std::string_view> keys = KeysOf(names);
  for (size_t i = 0; i < from.size(); ++i)
    if (keys.count(KeyOf(from, i))) into.Add(into.Root(), from.Below(i));
}

std::vector<std::string> UnpairedPaths(const TPathList& first, const TPathList& second) {
  std::vector<std::string> paths;
  const std::unordered_set<std::string_view> firstKeys = KeysOf(first), secondKeys = KeysOf(second);
  for (size_t i = 0; i < first.size(); ++i)
    if (!secondKeys.count(KeyOf(first, i))) paths.push_back(first.Path(i));
  for (size_t i = 0; i < second.size(); ++i)
    if (!firstKeys.count(KeyOf(second, i))) paths.push_back(second.Path(i));
  return paths;
}

std::string_view TPathList::Below(size_t i) const {
  const uint32_t start = FStarts[i];
  return FBlocks[start / kBlock].get() + start % kBlock;
}

void TPathList::Add(std::string_view folder, std::string_view name) {
  // Every folder the listing passes starts with its root.
  folder.remove_prefix(std::min(FRoot.size(), folder.size()));
  const size_t length = folder.size() + name.size() + 1;
  if (FUsed + length > kBlock) {
    if (FBlocks.size() >= (size_t(UINT32_MAX) + 1) / kBlock) throw std::length_error("listing too long");
    FBlocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, length)));
    FUsed = 0;
  }
  char* at = FBlocks.back().get() + FUsed;
  FStarts.push_back(uint32_t((FBlocks.size() - 1) * kBlock + FUsed));
  std::memcpy(at, folder.data(), folder.size());
  std::memcpy(at + folder.size(), name.data(), name.size());
  at[length - 1] = '\0';
  // A path longer than a block fills its own.
  FUsed = length > kBlock ? kBlock : FUsed + length;
}

void TPathList::Reorder(const std::vector<uint32_t>& order) {
  std::vector<uint32_t> starts(order.size());
  for (size_t i = 0; i < order.size(); ++i) starts[i] = FStarts[order[i]];
  FStarts.swap(starts);
}

namespace {

// One path's place in the order: the collation's key of the whole path.
class TPathKeys {
 public:
  explicit TPathKeys(const TPathList& list) : FList(list), FCollator(QLocale::system()) {
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    // In the C locale the collator's keys keep letter case; fold it ourselves there.
    FFold = FCollator.sortKey("A").compare(FCollator.sortKey("a")) != 0;
  }
  QCollatorSortKey Key(size_t i) const {
    const std::string path = FList.Path(i);
    QString text = QString::fromLocal8Bit(path.data(), qsizetype(path.size()));
    return FCollator.sortKey(FFold ? text.toCaseFolded() : text);
  }
  // Paths the collation calls equal fall back to their bytes, so both lists of a run
  // come out in the same order; the order is total, and every way of sorting by it
  // gives the same list.
  bool Before(const QCollatorSortKey& keyA, size_t a, const QCollatorSortKey& keyB, size_t b) const {
    const int c = keyA.compare(keyB);
    return c != 0 ? c < 0 : FList.Below(a) < FList.Below(b);
  }

 private:
  const TPathList& FList;
  QCollator FCollator;
  bool FFold = false;
};

// A key of a few hundred bytes for each of a hundred thousand paths outweighs the
// paths: runs of this many are sorted on their keys, then merged holding one key a run.
constexpr size_t kSortRun = 4096;

}  // namespace

void SortPaths(TPathList& list) {
  const size_t n = list.size();
  if (n < 2) return;
  const TPathKeys keys(list);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), uint32_t(0));
  std::vector<QCollatorSortKey> runKeys;
  runKeys.reserve(std::min(n, kSortRun));
  for (size_t from = 0; from < n; from += kSortRun) {
    const size_t to = std::min(n, from + kSortRun);
    runKeys.clear();
    for (size_t i = from; i < to; ++i) runKeys.push_back(keys.Key(i));
    std::sort(order.begin() + ptrdiff_t(from), order.begin() + ptrdiff_t(to), [&](uint32_t a, uint32_t b) {
      return keys.Before(runKeys[a - from], a, runKeys[b - from], b);
    });
  }
  runKeys = {};
  if (n > kSortRun) {
    struct THead {
      QCollatorSortKey Key;
      uint32_t Path;
      size_t At, End;
    };
    std::vector<THead> heads;
    for (size_t from = 0; from < n; from += kSortRun)
      heads.push_back({keys.Key(order[from]), order[from], from, std::min(n, from + kSortRun)});
    // The heap's top is the run whose head comes first.
    const auto later = [&](const THead& a, const THead& b) { return keys.Before(b.Key, b.Path, a.Key, a.Path); };
    std::make_heap(heads.begin(), heads.end(), later);
    std::vector<uint32_t> merged;
    merged.reserve(n);
    while (!heads.empty()) {
      std::pop_heap(heads.begin(), heads.end(), later);
      THead& head = heads.back();
      merged.push_back(head.Path);
      if (++head.At < head.End) {
        head.Path = order[head.At];
        head.Key = keys.Key(head.Path);
        std::push_heap(heads.begin(), heads.end(), later);
      } else {
        heads.pop_back();
      }
    }
    order.swap(merged);
  }
  list.Reorder(order);
}

void SortPaths(std::vector<std::string>& list) {
  TPathList paths;
  for (const std::string& path : list) paths.Add({}, path);
  SortPaths(paths);
  for (size_t i = 0; i < list.size(); ++i) list[i] = paths.Path(i);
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
    if (!progress.Aside && progress.ProcessMessages) progress.ProcessMessages();
    const std::function<void()> compare = [&] {
      try {
        answer = OpenAndCompare(sourceTree, sourcePath, discTree, discPath, comparePercent, progress);
      } catch (...) {
        answer = false;
      }
    };
    progress.Aside ? progress.Aside(compare, progress.Meanwhile) : compare();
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
    text += '\n';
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
