/*
 * Turns the image-recorder setting into checked entries. Each text entry is split into a path and
 * an optional capacity, the capacity is read by ParseImageCapacity, and TEntryList makes the path
 * canonical and checks it: folders, special files other than block devices, and duplicates by
 * spelling or by device and inode are refused. A refused entry adds a line to the caller's
 * complaints and nothing is raised. With the variable unset, the default file in the home folder
 * goes through the same TEntryList checks under a DVD's capacity.
 */
#include "disc/image_recorders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fs/handles.h"
#include "fs/paths.h"

namespace {

// Only ASCII letters are lowered, so capacity names such as "DVD" match in any case.
std::string Lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  // When the working folder cannot be read, relative paths are taken from the root.
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// The folder part resolved, the name kept: a missing image file still gets one
// spelling, so duplicates are found whatever way they were written.
bool Canonical(const std::string& path, std::string& result, std::string& why) {
  const std::string abs = WithoutTrailingSlashes(path[0] == '/' ? path : CurrentFolder() + "/" + path);
  if (std::string real = RealPath(abs); !real.empty()) {
    result = std::move(real);
    return true;
  }
  const auto slash = abs.rfind('/');
  // A slash at position 0 means the file sits in the root, whose folder is "/".
  const std::string folder = slash == 0 ? "/" : abs.substr(0, slash);
  const std::string name = abs.substr(slash + 1);
  const std::string base = RealPath(folder);
  if (base.empty()) {
    why = "its folder " + folder + " cannot be found (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = base + " is not a folder";
    return false;
  }
  if (name.empty() || name == "." || name == "..") {
    why = "it names no file";
    return false;
  }
  // For example, "/tmp/../tmp/new.iso" with no such file resolves its folder "/tmp/../tmp" to
  // "/tmp" and gives "/tmp/new.iso"; a file in the root gets no doubled slash.
  result = base == "/" ? "/" + name : base + "/" + name;
  return true;
}

}  // namespace

bool ParseImageCapacity(const std::string& text, int64_t& sectors) {
  const std::string t = Lower(text);
  // Named capacities are fixed sector counts and are matched before any digits are read.
  if (t == "cd") return sectors = 359846, true;
  if (t == "dvd") return sectors = 2295104, true;
  if (t == "dvd-dl") return sectors = 4173824, true;
  if (t == "bd") return sectors = 12219392, true;
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // At most 18 digits stay below 10^18, so strtoll cannot overflow int64.
  if (digits == 0 || digits > 18) return false;
  int shift = 0;
  const std::string suffix = t.substr(digits);
  if (suffix == "k") shift = 10;
  else if (suffix == "m") shift = 20;
  else if (suffix == "g") shift = 30;
  else if (!suffix.empty()) return false;
  const int64_t number = std::strtoll(t.substr(0, digits).c_str(), nullptr, 10);
  // A number whose shift would pass INT64_MAX is refused; "4m" is 4 << 20 = 4194304 bytes, which
  // gives 2048 sectors.
  if (number > (INT64_MAX >> shift)) return false;
  const int64_t bytes = number << shift;
  // Less than one 2048-byte sector is refused, and a remainder past whole sectors is dropped, so
  // "3000" gives 1 sector.
  if (bytes < 2048) return false;
  sectors = bytes / 2048;
  return true;
}

namespace {

// The entries admitted so far, and the checks each new one goes through.
class TEntryList {
 public:
  explicit TEntryList(std::vector<std::string>& complaints) : FComplaints(complaints) {}

  // entry: the text as written, for the complaints.
  void Add(const std::string& entry, const std::string& path, int64_t capacity) {
    // The first 64 KiB of an image hold its table of sessions: no session would fit.
    if (capacity >= 0 && capacity <= 32) return Complain(entry, "a capacity of 64 KiB or less holds no session");
    if (path.empty()) return Complain(entry, "no file named");
    TImageRecorderEntry e;
    e.CapacitySectors = capacity;
    std::string why;
    if (!Canonical(path, e.Path, why)) return Complain(entry, why);
    struct stat st {};
    // A file that does not exist yet is admitted; any stat failure other than ENOENT becomes a
    // complaint.
    const bool exists = ::stat(e.Path.c_str(), &st) == 0;
    if (exists) {
      if (S_ISDIR(st.st_mode)) return Complain(entry, "it is a folder");
      if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return Complain(entry, "not a regular file or block device");
    } else if (errno != ENOENT) {
      return Complain(entry, std::strerror(errno));
    }
    // A hard link is the same file under another name.
    const TFileId id = exists ? TFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)} : TFileId{};
    // Existing files are compared by path and by (device, inode). A file not yet made is compared
    // only by path, since its zero id would match every other missing file.
    for (size_t i = 0; i < FResult.size(); ++i)
      if (FResult[i].Path == e.Path || (exists && FIds[i] == id)) return Complain(entry, e.Path + " is listed already");
    FResult.push_back(e);
    FIds.push_back(id);
  }

  void Complain(const std::string& entry, const std::string& why) {
    FComplaints.push_back("Image recorder \"" + entry + "\" left out: " + why);
  }

  // Moves the admitted entries out; call it once, after the last Add.
  std::vector<TImageRecorderEntry> Take() { return std::move(FResult); }

 private:
  struct TFileId {
    uint64_t Dev = 0, Ino = 0;
    bool operator==(const TFileId&) const = default;
  };
  std::vector<std::string>& FComplaints;
  std::vector<TImageRecorderEntry> FResult;
  std::vector<TFileId> FIds;  // beside FResult; zero for a file that does not exist yet
};

}  // namespace

// Walks the text one ':' at a time. Because start may reach text.size(), a last entry without a
// colon is still read, and empty entries, as in "a::b" or an empty text, are skipped without
// complaint.
std::vector<TImageRecorderEntry> ParseImageRecorders(const std::string& text, std::vector<std::string>& complaints) {
  TEntryList list(complaints);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::string path = entry;
    int64_t capacity = -1;
    const auto at = entry.rfind('@');
    if (at != std::string::npos) {
      path = entry.substr(0, at);
      if (!ParseImageCapacity(entry.substr(at + 1), capacity)) {
        list.Complain(entry, "bad capacity \"" + entry.substr(at + 1) + "\"");
        continue;
      }
    }
    list.Add(entry, path, capacity);
  }
  return list.Take();
}

std::string DefaultImageFile() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else {
    // sysconf may answer -1 when there is no fixed size; getpwuid_r then gets a 16384-byte buffer.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return "";
  home = WithoutTrailingSlashes(home);
  // A home of "/" gives "/Pellwyn.iso" rather than a doubled slash.
  return (home == "/" ? "" : home) + "/Pellwyn.iso";
}

std::vector<TImageRecorderEntry> ImageRecordersFromEnvironment(std::vector<std::string>& complaints) {
  // Set but empty parses to no entries at all, not to the default.
  if (const char* env = std::getenv("PELLWYN_IMAGE_RECORDERS")) return ParseImageRecorders(env, complaints);
  // Unset: a machine without a drive can still do the whole job, onto an image file.
  TEntryList list(complaints);
  const std::string file = DefaultImageFile();
  int64_t dvd = 0;
  // Takes the DVD sector count from ParseImageCapacity's own names.
  ParseImageCapacity("dvd", dvd);
  // Taken as one entry, not parsed: a home folder's name may hold ":" or "@".
  if (file.empty()) list.Complain("~/Pellwyn.iso", "there is no home folder");
  else list.Add(file + "@dvd", file, dvd);
  return list.Take();
}
