#pragma once
// Listing, comparing and reporting for the verification run. SaveLog raises when the log
// cannot be written; the others raise nothing but std::bad_alloc, and CollectFiles and
// CompareFiles not even that.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TFileTree;

// A listing's paths, each kept once as its part below the listed folder in blocks of text:
// a verification of many files holds two listings for its whole run, and a string and a
// vector slot per path cost more than the path.
class TPathList {
 public:
  explicit TPathList(std::string root = {}) : FRoot(std::move(root)) {}
  const std::string& Root() const { return FRoot; }
  size_t size() const { return FStarts.size(); }
  bool empty() const { return FStarts.empty(); }
  // The whole path: the root, then the part below it.
  std::string Path(size_t i) const { return FRoot + std::string(Below(i)); }
  std::string_view Below(size_t i) const;
  // Adds folder + name, where folder is the root or a folder below it (starts with it).
  void Add(std::string_view folder, std::string_view name);
  // Puts the paths in the order of the given positions (a permutation of 0..size()-1).
  void Reorder(const std::vector<uint32_t>& order);

 private:
  static constexpr size_t kBlock = size_t(1) << 16;
  std::string FRoot;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  size_t FUsed = kBlock;  // in the last block
  // Block number * kBlock + offset of each path's first byte; a path ends at a NUL. A
  // path longer than a block has a block of its own.
  std::vector<uint32_t> FStarts;
};

// Appends the full paths of the files below folder, depth first, by the listing's
// attribute rules; mask is appended to the folder to form the file pass's pattern.
void CollectFiles(TFileTree& tree, const std::string& folder, const std::string& mask,
                  std::vector<std::string>& list, bool recursive);

// With takenOver, the files a medium's newest session took over from an earlier one go
// there instead of into list.
void CollectFiles(TFileTree& tree, const std::string& mask, TPathList& list, bool recursive,
                  TPathList* takenOver = nullptr);

// Adds to into (same root as from) the paths of from whose part below its root names a
// file of names below theirs.
void AddNamedIn(const TPathList& from, const TPathList& names, TPathList& into);

// The whole paths of the files that one list names and the other does not, by their
// parts below the roots, letter case included: first's, then second's, each in its
// list's order.
std::vector<std::string> UnpairedPaths(const TPathList& first, const TPathList& second);

// Sorts whole paths with one case-insensitive comparison of the user's locale.
void SortPaths(std::vector<std::string>& list);
void SortPaths(TPathList& list);

bool BuffersEqual(const unsigned char* first, const unsigned char* second, size_t length);

// True when the paths below their roots name the same file, letter case included: the
// pairing by sorted position, which ignores case, lines a renamed file up with another
// name.
bool SameRelativePath(const std::string& sourceRoot, const std::string& sourcePath, const std::string& discRoot,
                      const std::string& discPath);

// What the comparison drives on the window: the progress bar, the pump, the repaint.
struct TCompareProgress {
  std::function<void(int)> SetMax;
  std::function<int()> Position;
  std::function<void(int)> SetPosition;
  std::function<void()> ProcessMessages;
  std::function<void()> RepaintWindow;
  // Where the files are opened, read and compared (the caller waits for it there), and
  // how the bar's calls and Stop come back to the caller's thread: a slow drive must not
  // keep a window from its events. Both run in place when empty.
  std::function<void(const std::function<void()>& work, const std::function<void()>& meanwhile)> Aside;
  std::function<void(const std::function<void()>&)> Back;
  // With Aside: what the caller's thread does while a file is opened and read, in place of
  // ProcessMessages before it (a window paints the pair's texts then, and its queue runs
  // without user input, whose handlers could call into the medium being read).
  std::function<void()> Meanwhile;
  // Asked after every kCompareReportChunks chunks but the last; true ends the comparison
  // (it answers false).
  std::function<bool()> Stop;
};

// The 2048-byte chunks read between two reports of the comparison (the bar, Stop): often
// enough for a cancel to act within a fraction of a second on a slow drive, seldom enough
// that a fast one pays little for handing them over.
constexpr int64_t kCompareReportChunks = 128;

// True when both files have the same size and bytes, or are both empty. comparePercent
// receives the percentage after each 2048-byte chunk; the bar moves (files over 1,000,000
// bytes) at each report and after the last chunk.
bool CompareFiles(TFileTree& sourceTree, const std::string& sourcePath, TFileTree& discTree,
                  const std::string& discPath, int32_t& comparePercent, const TCompareProgress& progress);

// Percentage of a file compared, rounded half to even.
int32_t CompletedPercent(int64_t size, int64_t remaining);

std::string ShortenMiddle(const std::string& text, int width);

// The user's own folder for a log whose place in the temp folder cannot be had:
// $XDG_RUNTIME_DIR, else ~/.cache/pellwyn (made when missing); "" when neither can be.
std::string UserLogFolder();

// Writes one path per line, each ending in a line feed, replacing the file. Refuses to follow
// a link at path or to write into a file that is not the caller's. Raises
// std::runtime_error naming the path and the system's reason.
void SaveLog(const std::string& path, const std::vector<std::string>& lines);
