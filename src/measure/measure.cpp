// Folder measurement and the size and name texts.
#include "measure/measure.h"

#include "fs/filetree.h"
#include "fs/handles.h"
#include "fs/local_walk.h"
#include "fs/paths.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The local file system measured by the walk the image builder takes too.
class TLocalMeasure : public TLocalWalk {
 public:
  // Sum of the positive sizes the walk reports; files of size zero or below add nothing.
  int64_t Total = 0;

 protected:
  void File(const char*, const struct stat& st) override {
    if (st.st_size > 0) Total += int64_t(st.st_size);
  }
};

// Any tree, through its listing and a separate size lookup per entry.
int64_t MeasureTree(TFileTree& tree, std::string& folder, bool recursive, TFolderPath& onPath) {
  // folder is never empty here, because FolderSize returns 0 for an empty one first; the trailing
  // slash lets each entry's name be appended directly.
  if (folder.back() != '/') folder += '/';
  std::vector<TFileEntry> entries;
  // A folder that cannot be listed counts 0, and so does its whole subtree.
  if (!tree.ListFolder(folder, entries)) return 0;
  int64_t total = 0;
  // One string serves the whole recursion: each name is appended at mark and cut back after its
  // entry, so the caller gets folder back as it was passed, plus the slash.
  const size_t mark = folder.size();
  for (const TFileEntry& entry : entries) {
    folder += entry.Name;
    const int64_t size = tree.FileSize(folder);
    // A negative size (an entry that no longer resolves) is skipped instead of subtracted.
    if (size > 0) total += size;
    // onPath holds the ids of the folders on the current path; a folder whose id is already there
    // leads back into it and is counted but not entered, which ends link cycles.
    if ((entry.Attr & faDirectory) && recursive && !onPath.Holds(entry.Id)) {
      onPath.Enter(entry.Id);
      total += MeasureTree(tree, folder, true, onPath);
      onPath.Leave();
    }
    folder.resize(mark);
  }
  return total;
}

// Shared by every FormatSize call; "," and "." until a setter replaces them.
TNumberSeparators gSeparators;

// Groups the decimal digits of value in threes from the right.
std::string GroupDigits(uint64_t value, const std::string& separator) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * separator.size());
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 (7 digits), a separator goes before i=1 and i=4, where 6 and 3 digits remain:
    // "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

int64_t GetFileSize64(const std::string& path) { return LocalFileTree().FileSize(path); }

int64_t GetFileSize64(TFileTree& tree, const std::string& path) { return tree.FileSize(path); }

int64_t FolderSize(const std::string& folder, bool recursive) {
  return FolderSize(LocalFileTree(), folder, recursive);
}

int64_t FolderSize(TFileTree& tree, const std::string& folder, bool recursive) {
  if (folder.empty()) return 0;
  // The local tree is recognised by its address and measured through the walk instead of one size
  // lookup per entry.
  if (&tree == &LocalFileTree()) {
    TLocalMeasure measure;
    measure.Walk(folder, recursive);  // what cannot be read counts nothing
    return measure.Total;
  }
  TFolderPath onPath;
  // The start folder's own id goes on the path, so a link back to it is not entered.
  onPath.Enter(tree.FolderId(folder));
  std::string path = folder;
  return MeasureTree(tree, path, recursive, onPath);
}

std::string FormatSize(int64_t count) {
  // Below one KB the exact count is shown with no space and no decimals; negative counts land here
  // too.
  if (count < 1024) return std::to_string(count) + "B";
  int shift = 30;
  const char* unit = " GB";
  // Bounds of 1 MiB and 1 GiB pick KB, MB or GB; anything from 1 GiB up stays in GB.
  if (count < 1048576) {
    shift = 10;
    unit = " KB";
  } else if (count < 1073741824) {
    shift = 20;
    unit = " MB";
  }
  // Hundredths of the unit, rounded on the exact quotient with ties away from zero.
  const unsigned __int128 divisor = (unsigned __int128)1 << shift;
  // 128 bits keep count*100 from overflowing; 1157 bytes gives (115700+512)/1024 = 113 hundredths,
  // so "1.13 KB".
  const unsigned __int128 hundredths = ((unsigned __int128)count * 100 + divisor / 2) / divisor;
  const auto whole = uint64_t(hundredths / 100);
  const auto fraction = unsigned(hundredths % 100);
  std::string text = GroupDigits(whole, gSeparators.Thousands);
  text += gSeparators.Decimal;
  text += char('0' + fraction / 10);
  text += char('0' + fraction % 10);
  text += unit;
  return text;
}

void SetNumberSeparators(TNumberSeparators separators) { gSeparators = std::move(separators); }

TNumberSeparators NumberSeparators() { return gSeparators; }

// A separator the locale gives as empty keeps its default.
void ReadNumberSeparators() {
  const QLocale locale = QLocale::system();
  TNumberSeparators separators;
  const QString group = locale.groupSeparator();
  const QString decimal = locale.decimalPoint();
  if (!group.isEmpty()) separators.Thousands = group.toUtf8().toStdString();
  if (!decimal.isEmpty()) separators.Decimal = decimal.toUtf8().toStdString();
  SetNumberSeparators(std::move(separators));
}

std::string VolumeNameFromFolder(const std::string& path) {
  std::string rest = path;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  const size_t slash = rest.rfind('/');
  // "/media/disc/" gives "disc"; "disc" stays "disc"; "/" gives "".
  return slash == std::string::npos ? rest : rest.substr(slash + 1);
}

std::string AbsoluteFolder(const std::string& path) {
  if (path.empty()) return path;
  std::string whole = path;
  if (path[0] != '/') {
    const TMalloced<char> current(::getcwd(nullptr, 0));
    // A current folder that does not start with '/' is also refused, and path is returned
    // unchanged.
    if (!current || current.get()[0] != '/') return path;  // the current folder was removed
    whole = std::string(current.get()) + "/" + path;
  }
  std::vector<std::string_view> parts;
  const std::string_view text(whole);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('/', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(at, end - at);
    // "/a//b/./c/" splits into a, b, c: empty parts from doubled or trailing slashes and "." are
    // dropped.
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  // A link before a ".." leads elsewhere, so no ".." is resolved by dropping the
  // component before it: the system resolves everything up to the last one.
  size_t kept = 0;
  std::string out;
  const auto last = std::find(parts.rbegin(), parts.rend(), std::string_view(".."));
  if (last != parts.rend()) {
    // through counts the parts up to and including the last "..": for a,b,..,c it is 3, so
    // "/a/b/.." is resolved and "/c" appended.
    const size_t through = size_t(parts.rend() - last);
    std::string prefix;
    for (size_t i = 0; i < through; ++i) (prefix += '/') += parts[i];
    if (std::string real = RealPath(prefix); !real.empty()) {
      out = std::move(real);
      // A resolved root is cleared so appending the rest does not give "//c".
      if (out == "/") out.clear();
      kept = through;
    }
  }
  // When RealPath returns "", kept stays 0 and every part, ".." included, is kept as spelled.
  for (size_t i = kept; i < parts.size(); ++i) (out += '/') += parts[i];
  return out.empty() ? "/" : out;
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as one.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
