/*
 * Splits a colon-separated list of image recorder entries, each optionally carrying a capacity
 * after its last "@", into entries with a canonical path and a sector count. Canonical resolves
 * the folder part with realpath, so a file that does not exist yet still gets one spelling. Each
 * entry is checked in turn: capacity, path, file type, then duplicates by path or by device and
 * inode number. Every rejected entry adds one line to complaints, and the entries that pass keep
 * their order.
 */
#include "platform/image_recorders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string Lower(std::string s) {
  // Only ASCII letters are lowered; any other byte is left unchanged.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  // When getcwd fails, relative paths are taken from the root.
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// The folder part resolved, the name kept: a missing image file still gets one
// spelling, so duplicates are found whatever way they were written.
bool Canonical(const std::string& path, std::string& result, std::string& why) {
  // path must not be empty, which ParseImageRecorders checks first; trailing slashes go but a lone
  // "/" is kept.
  std::string abs = path[0] == '/' ? path : CurrentFolder() + "/" + path;
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  // An existing path is resolved completely, symlinks in the last part included.
  if (char* real = ::realpath(abs.c_str(), nullptr)) {
    result = real;
    std::free(real);
    return true;
  }
  const auto slash = abs.rfind('/');
  // "/tmp/new.iso" splits into "/tmp" and "new.iso"; "/x.iso" has its slash at 0, so its folder is
  // "/".
  const std::string folder = slash == 0 ? "/" : abs.substr(0, slash);
  const std::string name = abs.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) {
    why = "its folder " + folder + " cannot be found (" + std::strerror(errno) + ")";
    return false;
  }
  std::string base = real;
  std::free(real);
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = base + " is not a folder";
    return false;
  }
  if (name.empty() || name == "." || name == "..") {
    why = "it names no file";
    return false;
  }
  // Joining to the root this way avoids "//name".
  result = base == "/" ? "/" + name : base + "/" + name;
  return true;
}

}  // namespace

bool ParseImageCapacity(const std::string& text, int64_t& sectors) {
  // The names and suffixes are compared lowercased, so "DVD" and "2G" are accepted.
  const std::string t = Lower(text);
  if (t == "cd") return sectors = 359846, true;
  if (t == "dvd") return sectors = 2295104, true;
  if (t == "dvd-dl") return sectors = 4173824, true;
  if (t == "bd") return sectors = 12219392, true;
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // At most 18 digits stay below INT64_MAX, so strtoll cannot overflow; a sign, spaces or a
  // decimal point make digits 0 or leave a suffix that is refused.
  if (digits == 0 || digits > 18) return false;
  int shift = 0;
  const std::string suffix = t.substr(digits);
  if (suffix == "k") shift = 10;
  else if (suffix == "m") shift = 20;
  else if (suffix == "g") shift = 30;
  else if (!suffix.empty()) return false;
  const int64_t number = std::strtoll(t.substr(0, digits).c_str(), nullptr, 10);
  // Refuses a number that the shift would overflow: "9000000000g" is above INT64_MAX >> 30.
  if (number > (INT64_MAX >> shift)) return false;
  const int64_t bytes = number << shift;
  // "2047" is refused and "4k" gives 4096 bytes, or 2 sectors.
  if (bytes < 2048) return false;
  // The division truncates: "3000" gives 1 sector.
  sectors = bytes / 2048;
  return true;
}

std::vector<TImageRecorderEntry> ParseImageRecorders(const std::string& text, std::vector<std::string>& complaints) {
  std::vector<TImageRecorderEntry> result;
  struct TFileId {
    uint64_t Dev = 0, Ino = 0;
    bool operator==(const TFileId&) const = default;
  };
  // ids[i] belongs to result[i]; both are pushed together.
  std::vector<TFileId> ids;  // beside result; zero for a file that does not exist yet
  size_t start = 0;
  // Using <= handles the text after the last colon, and an empty text yields one empty entry that
  // is skipped, as are those from leading, trailing or doubled colons.
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;

    TImageRecorderEntry e;
    std::string path = entry;
    const auto at = entry.rfind('@');
    if (at != std::string::npos) {
      path = entry.substr(0, at);
      if (!ParseImageCapacity(entry.substr(at + 1), e.CapacitySectors)) {
        complaints.push_back("Image recorder \"" + entry + "\" left out: bad capacity \"" + entry.substr(at + 1) + "\"");
        continue;
      }
      // The first 64 KiB of an image hold its table of sessions: no session would fit.
      if (e.CapacitySectors <= 32) {
        complaints.push_back("Image recorder \"" + entry + "\" left out: a capacity of 64 KiB or less holds no session");
        continue;
      }
    }
    if (path.empty()) {
      complaints.push_back("Image recorder \"" + entry + "\" left out: no file named");
      continue;
    }
    std::string why;
    if (!Canonical(path, e.Path, why)) {
      complaints.push_back("Image recorder \"" + entry + "\" left out: " + why);
      continue;
    }
    struct stat st {};
    // A missing file is accepted; only errors other than ENOENT leave the entry out.
    const bool exists = ::stat(e.Path.c_str(), &st) == 0;
    if (exists) {
      if (S_ISDIR(st.st_mode)) {
        complaints.push_back("Image recorder \"" + entry + "\" left out: it is a folder");
        continue;
      }
      if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        complaints.push_back("Image recorder \"" + entry + "\" left out: not a regular file or block device");
        continue;
      }
    } else if (errno != ENOENT) {
      complaints.push_back("Image recorder \"" + entry + "\" left out: " + std::strerror(errno));
      continue;
    }
    // A hard link is the same file under another name.
    const TFileId id = exists ? TFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)} : TFileId{};
    bool duplicate = false;
    for (size_t i = 0; i < result.size(); ++i)
      duplicate = duplicate || result[i].Path == e.Path || (exists && ids[i] == id);
    if (duplicate) {
      complaints.push_back("Image recorder \"" + entry + "\" left out: " + e.Path + " is listed already");
      continue;
    }
    result.push_back(e);
    ids.push_back(id);
  }
  return result;
}
