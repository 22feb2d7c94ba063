// The recorder model: MMC drives whose media live in state files and sparse images beside
// them, so that several processes (xorriso, Pellwyn, a test) meet the same discs.
// Each command locks its drive's state, loads it, acts, and saves it again. Drives share
// nothing: one process may write several at once, one thread each.
#include "vdrive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 2048;

// Sizes in 2 KiB blocks: an 80-minute CD, a single-layer DVD, a 25 GB BD and the BD-RE
// payload with the default spare area.
constexpr long kCdBlocks = 359846;
constexpr long kDvdBlocks = 2295104;
constexpr long kBdBlocks = 12219392;
constexpr long kBdReDefaultFormat = 11826176;

bool IsCd(int p) { return p == 0x09 || p == 0x0A; }
bool IsBd(int p) { return p >= 0x40 && p <= 0x43; }
bool IsOverwritable(int p) { return p == 0x13 || p == 0x1A || p == 0x43; }
bool IsSequential(int p) { return p == 0x09 || p == 0x0A || p == 0x11 || p == 0x14 || p == 0x1B || p == 0x41; }
bool IsErasable(int p) { return p == 0x0A || p == 0x13 || p == 0x14 || p == 0x1A || p == 0x43; }
bool IsDvdMinus(int p) { return p == 0x11 || p == 0x14; }
bool IsPlusOrBdR(int p) { return p == 0x1B || p == 0x41; }
// Test writes (simulation) are what CD and DVD-R/-RW drives offer; DVD+R and BD have none.
bool OffersTestWrite(int p) { return IsCd(p) || IsDvdMinus(p); }

// The nominal 1x of each family in 2 KiB blocks a second (CD 75, DVD 1,385,000 B/s,
// BD 4,495,000 B/s) and in kB/s as speeds are named in MMC.
double BlocksPerSecond1x(int p) { return IsCd(p) ? 75.0 : IsBd(p) ? 4495000.0 / kBlock : 1385000.0 / kBlock; }
double KBps1x(int p) { return IsCd(p) ? 176.4 : IsBd(p) ? 4495.0 : 1385.0; }

struct MediumKind {
  const char* Name;
  int Profile;
  long Capacity;
  bool Formatted;
  bool TrayOpen;
};

const MediumKind kMedia[] = {
    {"cd-r", 0x09, kCdBlocks, false, false},
    {"cd-rw", 0x0A, kCdBlocks, false, false},
    {"dvd-r", 0x11, kDvdBlocks, false, false},
    {"dvd-rw", 0x14, kDvdBlocks, false, false},
    {"dvd-rw-ro", 0x13, kDvdBlocks, true, false},
    {"dvd+r", 0x1B, kDvdBlocks, false, false},
    {"dvd+rw", 0x1A, kDvdBlocks, true, false},
    {"dvd+rw-unformatted", 0x1A, kDvdBlocks, false, false},
    {"bd-r", 0x41, kBdBlocks, false, false},
    {"bd-re", 0x43, kBdBlocks, true, false},
    {"bd-re-unformatted", 0x43, kBdBlocks, false, false},
    {"none", 0, 0, false, false},
    {"open", 0, 0, false, true},
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void SleepMs(long ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

uint32_t Be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
unsigned Be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
void Put32(unsigned char* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}
void Put16(unsigned char* p, unsigned v) {
  p[0] = v >> 8;
  p[1] = v;
}
// CD addresses: LBA 0 is 00:02:00; the lead-in lies at minutes 90 and above.
void PutMsf(unsigned char* p, long lba) {
  long f = lba + 150;
  if (f < 0) f += 450000;
  p[0] = f / (60 * 75);
  p[1] = (f / 75) % 60;
  p[2] = f % 75;
}
long MsfToLba(int m, int s, int f) {
  long v = (m * 60L + s) * 75 + f;
  return m < 90 ? v - 150 : v - 450150;
}

// ----------------------------------------------------------------------------- state

struct Track {
  long Start = 0;
  long Size = 0;     // extent in the table of contents
  long Written = 0;  // readable blocks from Start
  bool Closed = false;
  int Session = 1;
};

struct State {
  std::string MediumName;  // the kind of medium in the drive, "none" once taken out
  std::string SwappedBy;   // the control file's "medium=" value last acted upon
  int Profile = 0;  // the loaded medium's profile, kept while the tray is open
  bool Medium = false;
  bool TrayOpen = false;
  long Capacity = 0;
  bool Formatted = false;
  long FormattedBlocks = 0;
  bool Incremental = true;  // DVD-RW: feature 21h survives only a full blank
  bool Finalized = false;
  int SessionsClosed = 0;
  long InvStart = 0;  // the invisible track: where the next track begins
  long InvWritten = 0;
  std::vector<Track> Tracks;
  int WriteType = 1, Multi = 0, BlockType = 8;
  bool TestWrite = false;  // page 05's Test Write bit: writes go through and record nothing
  bool Prevent = false;
  int BusyKind = 0;  // 1 blanking, 2 formatting
  double BusyStart = 0, BusyEnd = 0;
  double ReadyAt = 0;
  bool UnitAttention = false;
  bool SaoActive = false;  // a cue sheet was sent and its session is being written
  long SaoNext = 0;
  std::vector<std::pair<long, long>> Cue;  // CD SAO tracks: start, end
};

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// NAME_<drive> where it is set (even empty, to clear a common value for one drive), else NAME.
std::string EnvFor(const char* name, int drive) {
  const std::string own = std::string(name) + "_" + std::to_string(drive);
  if (const char* v = getenv(own.c_str())) return v;
  return Env(name);
}

int DriveCount() {
  static const int count = [] {
    const std::string n = Env("VDRIVE_DRIVES");
    return n.empty() ? 1 : std::clamp(atoi(n.c_str()), 1, VDRIVE_MAX_DRIVES);
  }();
  return count;
}

struct Settings {
  long WriteErrorAt = -1;
  long ReadErrorFirst = -1, ReadErrorLast = -1;  // a block range whose READs fail
  long ReadErrorTimes = -1;                      // ... this many times in a process; -1: always
  long RemoveAfterBlocks = -1;
  long WriteDelayMs = 0;
  long ReadDelayMs = 0;
  long CommandDelayMs = 0;
  double LoadDelayS = 0;
  double BlankFastS = 1;
  double BlankFullS = 3;
  double FormatS = 1;
  double SpeedX = 0;            // writes paced at this multiple of the medium's 1x; 0: unpaced
  bool StreamRecording = true;  // feature 107h offers stream writing
  std::string Medium;  // a medium to swap in, see Drive::SwapMedium
};

void ApplySettings(Settings& s, const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(",\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string key = item.substr(0, eq);
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t\r") + 1);
    std::string value = item.substr(eq + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r") + 1);
    double v = atof(value.c_str());
    if (key == "write_error_at") s.WriteErrorAt = long(v);
    else if (key == "read_error_at") {
      s.ReadErrorFirst = long(v);
      size_t dash = value.find('-');
      s.ReadErrorLast = dash == std::string::npos ? s.ReadErrorFirst : atol(value.c_str() + dash + 1);
    } else if (key == "read_error_times") s.ReadErrorTimes = long(v);
    else if (key == "remove_after_blocks") s.RemoveAfterBlocks = long(v);
    else if (key == "write_delay_ms") s.WriteDelayMs = long(v);
    else if (key == "read_delay_ms") s.ReadDelayMs = long(v);
    else if (key == "command_delay_ms") s.CommandDelayMs = long(v);
    else if (key == "load_delay_s") s.LoadDelayS = v;
    else if (key == "blank_fast_s") s.BlankFastS = v;
    else if (key == "blank_full_s") s.BlankFullS = v;
    else if (key == "format_s") s.FormatS = v;
    else if (key == "speed_x") s.SpeedX = v;
    else if (key == "stream_recording") s.StreamRecording = v != 0;
    else if (key == "medium") s.Medium = value;
  }
}

std::string ReadWholeFile(const std::string& path, bool* exists) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (exists) *exists = fd >= 0;
  if (fd < 0) return out;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  return out;
}

// Faults and timings: VDRIVE_FAULTS first, then the control file, read anew on each
// command so that a test can change them between (or during) processes.
Settings CurrentSettings(int drive) {
  Settings s;
  ApplySettings(s, EnvFor("VDRIVE_FAULTS", drive));
  std::string control = EnvFor("VDRIVE_CONTROL", drive);
  if (!control.empty()) ApplySettings(s, ReadWholeFile(control, nullptr));
  return s;
}

const MediumKind* FindMedium(const std::string& name) {
  for (const auto& m : kMedia)
    if (name == m.Name) return &m;
  return nullptr;
}

class Drive {
 public:
  explicit Drive(int index) : Index(index) {
    StatePath = Env(("VDRIVE_STATE_" + std::to_string(index)).c_str());
    if (StatePath.empty()) {
      StatePath = Env("VDRIVE_STATE");
      if (index > 0 && !StatePath.empty()) StatePath += ".sr" + std::to_string(index);
    }
    Enabled = !StatePath.empty();
    if (!Enabled) return;
    if (StatePath[0] != '/') {
      // The process may change its folder later; the drive stays where it was put.
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) StatePath = std::string(cwd) + "/" + StatePath;
    }
    HandlePath = StatePath + ".dev";
    ImagePath = StatePath + ".img";
    LockPath = StatePath + ".lock";
    TracePath = EnvFor("VDRIVE_TRACE", index);
    if (DriveCount() > 1) DeviceTag = " dev=/dev/sr" + std::to_string(index);
  }

  const int Index;
  bool Enabled = false;
  std::string DeviceTag;  // names the drive on its trace lines once there are several
  std::string StatePath, HandlePath, ImagePath, LockPath, TracePath;

  int Execute(const unsigned char* cdb, int cdbLen, int dir, unsigned char* data, unsigned dataLen,
              unsigned* transferred, unsigned char* sense, int* senseLen);
  int DriveStatus();

 private:
  std::mutex Mutex;
  int LockFd = -1;
  int ImageFd = -1;
  long BlocksWrittenHere = 0;  // counts toward remove_after_blocks in this process
  long ReadErrorsGiven = 0;    // per process, so that a reader's retries can succeed
  double PaceUntil = 0;        // when the medium has taken what this process sent (speed_x)

  State S;
  bool Dirty = false;
  Settings Cfg;

  // Per command
  const unsigned char* Cdb = nullptr;
  int CdbLen = 0;
  unsigned char* Data = nullptr;
  unsigned DataLen = 0;
  unsigned Moved = 0;
  int Key = 0, Asc = 0, Ascq = 0, Progress = -1;
  double SleepAfterS = 0;
  int PacedKBps = 0;  // the rate a paced WRITE went at, for the trace

  void Lock();
  void Unlock();
  void Load();
  void Save();
  void Fresh();
  void NewMedium(const std::string& name);
  void SwapMedium();
  int Image();
  void Trace(const unsigned char* cdb, int cdbLen);

  bool Fail(int key, int asc, int ascq) {
    Key = key;
    Asc = asc;
    Ascq = ascq;
    return false;
  }
  void Reply(const std::vector<unsigned char>& r) {
    Moved = std::min<unsigned>(DataLen, r.size());
    if (Moved) memcpy(Data, r.data(), Moved);
  }
  bool Accessible() const { return S.Medium && !S.TrayOpen; }
  bool NeedMedium() {
    if (S.TrayOpen) return Fail(2, 0x3A, 0x02);
    if (!S.Medium) return Fail(2, 0x3A, 0x00);
    return true;
  }
  bool Busy() const { return S.BusyKind != 0 && Now() < S.BusyEnd; }
  int BusyProgress() const {
    double span = S.BusyEnd - S.BusyStart;
    double done = span > 0 ? (Now() - S.BusyStart) / span : 1;
    return std::clamp(int(done * 65536), 0, 65535);
  }
  bool BusyFail() {
    Progress = BusyProgress();
    return Fail(2, 0x04, S.BusyKind == 2 ? 0x04 : 0x07);
  }

  void Dispatch();
  bool TestUnitReady();
  bool RequestSense();
  bool Inquiry();
  bool GetConfiguration();
  bool ModeSense();
  bool ModeSelect();
  bool GetPerformance();
  bool StartStop();
  bool PreventAllow();
  bool ReadDiscInformation();
  bool ReadTrackInformation();
  bool ReadCapacity();
  bool ReadFormatCapacities();
  bool FormatUnit();
  bool ReadToc();
  bool ReadData(long lba, long count);
  bool WriteData(long lba, long count);
  bool SynchronizeCache();
  bool ReserveTrack();
  bool CloseTrackSession();
  bool SendCueSheet();
  bool Blank();
  bool ReadBufferCapacity();
  bool GetEventStatus();

  // Model helpers
  int CurrentSession() const { return S.SessionsClosed + 1; }
  int TrackCount() const { return int(S.Tracks.size()) + (S.Finalized ? 0 : 1); }
  long Alignment() const { return IsBd(S.Profile) ? 32 : IsCd(S.Profile) ? 1 : 16; }
  long AlignUp(long v) const {
    long a = Alignment();
    return (v + a - 1) / a * a;
  }
  long ReadableEnd() const;
  long SessionGap() const;
  bool SessionHasTracks(int session) const;
  void MaterializeInvisible();
  void CloseOpenTracks();
  void CloseSession(bool finalize);
  void FillTrackInfo(std::vector<unsigned char>& r, int number);
  bool HasData() const { return !S.Tracks.empty() || S.InvWritten > 0; }
  bool Simulating() const { return S.TestWrite && OffersTestWrite(S.Profile); }
  // The highest and a lower speed in kB/s, fixed per family; with speed_x, that speed
  // alone, so that it is the fastest write a host is offered.
  std::array<int, 2> Speeds(int p) const {
    if (Cfg.SpeedX > 0) return {int(Cfg.SpeedX * KBps1x(p) + 0.5), int(Cfg.SpeedX * KBps1x(p) + 0.5)};
    return {IsCd(p) ? 7056 : IsBd(p) ? 35964 : 22160, IsCd(p) ? 1764 : IsBd(p) ? 8991 : 5540};
  }
  void Pace(long count);
  bool SimulatedWrite(long lba, long count);
};

void Drive::Lock() {
  if (LockFd < 0) LockFd = open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (LockFd >= 0)
    while (flock(LockFd, LOCK_EX) == -1 && errno == EINTR) {
    }
}

void Drive::Unlock() {
  if (LockFd >= 0) flock(LockFd, LOCK_UN);
}

// The image as it is now: another process may have removed and made it anew.
int Drive::Image() {
  struct stat onDisk, held;
  if (ImageFd >= 0 && (stat(ImagePath.c_str(), &onDisk) != 0 || fstat(ImageFd, &held) != 0 ||
                       onDisk.st_ino != held.st_ino || onDisk.st_dev != held.st_dev)) {
    close(ImageFd);
    ImageFd = -1;
  }
  if (ImageFd < 0) ImageFd = open(ImagePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return ImageFd;
}

void Drive::Fresh() {
  S = State();
  std::string name = EnvFor("VDRIVE_PROFILE", Index);
  NewMedium(name.empty() ? "dvd+rw" : name);
  S.TrayOpen = FindMedium(S.MediumName)->TrayOpen;
}

// A new, empty medium of the named kind; the drive's own settings stay.
void Drive::NewMedium(const std::string& name) {
  const MediumKind* m = FindMedium(name);
  if (!m) {
    fprintf(stderr, "vdrive: unknown medium '%s', loading none\n", name.c_str());
    m = FindMedium("none");
  }
  State old = S;
  S = State();
  S.SwappedBy = old.SwappedBy;
  S.TrayOpen = old.TrayOpen;
  S.Prevent = old.Prevent;
  S.WriteType = old.WriteType;
  S.Multi = old.Multi;
  S.BlockType = old.BlockType;
  S.TestWrite = old.TestWrite;
  S.MediumName = m->Name;
  S.Profile = m->Profile;
  S.Medium = m->Profile != 0;
  S.Capacity = m->Capacity;
  std::string cap = EnvFor("VDRIVE_CAPACITY", Index);
  if (!cap.empty() && S.Medium) S.Capacity = atol(cap.c_str());
  S.Formatted = m->Formatted;
  if (S.Formatted) S.FormattedBlocks = S.Profile == 0x43 ? std::min(S.Capacity, kBdReDefaultFormat) : S.Capacity;
  if (Image() >= 0) ftruncate(ImageFd, 0);
  Dirty = true;
}

void Drive::Load() {
  bool exists = false;
  std::string text = ReadWholeFile(StatePath, &exists);
  if (!exists) {
    Fresh();
    return;
  }
  S = State();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    const char* v = line.c_str() + eq + 1;
    if (k == "medium_name") S.MediumName = v;
    else if (k == "swapped_by") S.SwappedBy = v;
    else if (k == "profile") S.Profile = strtol(v, nullptr, 0);
    else if (k == "medium") S.Medium = atoi(v);
    else if (k == "tray_open") S.TrayOpen = atoi(v);
    else if (k == "capacity") S.Capacity = atol(v);
    else if (k == "formatted") S.Formatted = atoi(v);
    else if (k == "formatted_blocks") S.FormattedBlocks = atol(v);
    else if (k == "incremental") S.Incremental = atoi(v);
    else if (k == "finalized") S.Finalized = atoi(v);
    else if (k == "sessions_closed") S.SessionsClosed = atoi(v);
    else if (k == "next_track_start") S.InvStart = atol(v);
    else if (k == "next_track_written") S.InvWritten = atol(v);
    else if (k == "write_type") S.WriteType = atoi(v);
    else if (k == "multi_session") S.Multi = atoi(v);
    else if (k == "block_type") S.BlockType = atoi(v);
    else if (k == "test_write") S.TestWrite = atoi(v);
    else if (k == "prevent") S.Prevent = atoi(v);
    else if (k == "busy_kind") S.BusyKind = atoi(v);
    else if (k == "busy_start") S.BusyStart = atof(v);
    else if (k == "busy_end") S.BusyEnd = atof(v);
    else if (k == "ready_at") S.ReadyAt = atof(v);
    else if (k == "unit_attention") S.UnitAttention = atoi(v);
    else if (k == "sao_active") S.SaoActive = atoi(v);
    else if (k == "sao_next") S.SaoNext = atol(v);
    else if (k == "track") {
      Track t;
      int closed = 0;
      if (sscanf(v, "%ld %ld %ld %d %d", &t.Start, &t.Size, &t.Written, &closed, &t.Session) == 5) {
        t.Closed = closed;
        S.Tracks.push_back(t);
      }
    } else if (k == "cue") {
      long a, b;
      if (sscanf(v, "%ld %ld", &a, &b) == 2) S.Cue.emplace_back(a, b);
    }
  }
}

void Drive::Save() {
  if (!Dirty) return;
  char buf[256];
  std::string out;
  auto add = [&](const char* fmt, auto... args) {
    snprintf(buf, sizeof buf, fmt, args...);
    out += buf;
  };
  add("medium_name=%s\n", S.MediumName.c_str());
  add("swapped_by=%s\n", S.SwappedBy.c_str());
  add("profile=0x%02x\n", S.Profile);
  add("medium=%d\n", int(S.Medium));
  add("tray_open=%d\n", int(S.TrayOpen));
  add("capacity=%ld\n", S.Capacity);
  add("formatted=%d\n", int(S.Formatted));
  add("formatted_blocks=%ld\n", S.FormattedBlocks);
  add("incremental=%d\n", int(S.Incremental));
  add("finalized=%d\n", int(S.Finalized));
  add("sessions_closed=%d\n", S.SessionsClosed);
  add("next_track_start=%ld\n", S.InvStart);
  add("next_track_written=%ld\n", S.InvWritten);
  add("write_type=%d\n", S.WriteType);
  add("multi_session=%d\n", S.Multi);
  add("block_type=%d\n", S.BlockType);
  add("test_write=%d\n", int(S.TestWrite));
  add("prevent=%d\n", int(S.Prevent));
  add("busy_kind=%d\n", S.BusyKind);
  add("busy_start=%.3f\n", S.BusyStart);
  add("busy_end=%.3f\n", S.BusyEnd);
  add("ready_at=%.3f\n", S.ReadyAt);
  add("unit_attention=%d\n", int(S.UnitAttention));
  add("sao_active=%d\n", int(S.SaoActive));
  add("sao_next=%ld\n", S.SaoNext);
  for (const Track& t : S.Tracks)
    add("track=%ld %ld %ld %d %d\n", t.Start, t.Size, t.Written, int(t.Closed), t.Session);
  for (const auto& c : S.Cue) add("cue=%ld %ld\n", c.first, c.second);
  // A reader in another process sees the old or the new state, never half of one.
  std::string tmp = StatePath + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = write(fd, out.data(), out.size()) == ssize_t(out.size());
  close(fd);
  if (ok) rename(tmp.c_str(), StatePath.c_str());
  else unlink(tmp.c_str());
  Dirty = false;
}

void Drive::Trace(const unsigned char* cdb, int cdbLen) {
  if (TracePath.empty()) return;
  std::string line;
  char buf[64];
  for (int i = 0; i < cdbLen; i++) {
    snprintf(buf, sizeof buf, i ? " %02x" : "%02x", cdb[i]);
    line += buf;
  }
  // The speeds a host asks for, in kB/s: SET CD SPEED carries them in its CDB, SET
  // STREAMING in its performance descriptor (sizes in kB per times in ms).
  if (cdb[0] == 0xBB && cdbLen >= 6) {
    snprintf(buf, sizeof buf, " read=%u write=%u", Be16(cdb + 2), Be16(cdb + 4));
    line += buf;
  } else if (cdb[0] == 0xB6 && Data && DataLen >= 28) {
    auto rate = [](const unsigned char* size) {
      const uint64_t ms = Be32(size + 4);
      return (unsigned long long)(ms ? uint64_t(Be32(size)) * 1000 / ms : 0);
    };
    snprintf(buf, sizeof buf, " read=%llu write=%llu", rate(Data + 12), rate(Data + 20));
    line += buf;
  }
  if (PacedKBps > 0) {
    snprintf(buf, sizeof buf, " pace=%d", PacedKBps);
    line += buf;
  }
  line += DeviceTag;
  // The thread that sent it: a test can tell which of its threads talks to the drive.
  snprintf(buf, sizeof buf, " thread=%ld", long(syscall(SYS_gettid)));
  line += buf;
  if (Key || Asc || Ascq) snprintf(buf, sizeof buf, " -> %X/%02X/%02X\n", Key, Asc, Ascq);
  else snprintf(buf, sizeof buf, " -> ok\n");
  line += buf;
  int fd = open(TracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line keeps lines whole when several processes trace at once.
  if (write(fd, line.data(), line.size()) < 0) {
  }
  close(fd);
}

int Drive::DriveStatus() {
  Settings cfg = CurrentSettings(Index);
  std::lock_guard<std::mutex> g(Mutex);
  Lock();
  Cfg = cfg;
  Load();
  SwapMedium();
  Save();
  Unlock();
  if (S.TrayOpen) return 2;  // CDS_TRAY_OPEN
  return S.Medium ? 4 : 1;   // CDS_DISC_OK : CDS_NO_DISC
}

int Drive::Execute(const unsigned char* cdb, int cdbLen, int dir, unsigned char* data, unsigned dataLen,
                   unsigned* transferred, unsigned char* sense, int* senseLen) {
  Settings cfg = CurrentSettings(Index);
  SleepMs(cfg.CommandDelayMs);
  if ((cdb[0] == 0x2A || cdb[0] == 0xAA)) SleepMs(cfg.WriteDelayMs);
  if ((cdb[0] == 0x28 || cdb[0] == 0xA8)) SleepMs(cfg.ReadDelayMs);

  std::lock_guard<std::mutex> g(Mutex);
  Lock();
  Cfg = cfg;
  Load();
  Cdb = cdb;
  CdbLen = cdbLen;
  Data = data;
  DataLen = dir == VDRIVE_DIR_NONE ? 0 : dataLen;
  Moved = 0;
  Key = Asc = Ascq = 0;
  Progress = -1;
  SleepAfterS = 0;
  PacedKBps = 0;
  if (dir == VDRIVE_DIR_TO_DEVICE) Moved = DataLen;
  Dispatch();
  Save();
  Unlock();
  Trace(cdb, cdbLen);

  *transferred = Key ? (dir == VDRIVE_DIR_FROM_DEVICE ? Moved : 0) : Moved;
  *senseLen = 0;
  if (Key || Asc || Ascq) {
    memset(sense, 0, 18);
    sense[0] = 0x70;
    sense[2] = Key;
    sense[7] = 10;
    sense[12] = Asc;
    sense[13] = Ascq;
    if (Progress >= 0) {
      sense[15] = 0x80;
      sense[16] = Progress >> 8;
      sense[17] = Progress & 0xFF;
    }
    *senseLen = 18;
  }
  if (SleepAfterS > 0) SleepMs(long(SleepAfterS * 1000));
  return *senseLen ? 1 : 0;
}

// "medium=NAME" in the control file puts a new medium of that kind in the drive each time the
// value changes, as a person swapping discs would; "none" takes it out, and "NAME#2" swaps in
// the same kind again. A disc arriving behind a closed tray is reported once (6/28/00).
void Drive::SwapMedium() {
  if (Cfg.Medium.empty() || Cfg.Medium == S.SwappedBy) return;
  std::string name = Cfg.Medium.substr(0, Cfg.Medium.find('#'));
  if (!FindMedium(name)) return;
  std::string by = Cfg.Medium;
  NewMedium(name);
  S.SwappedBy = by;
  if (!S.TrayOpen && S.Medium) S.UnitAttention = true;
}

void Drive::Dispatch() {
  SwapMedium();
  const int op = Cdb[0];
  // Commands a host may send at any time: they see no unit attention and no busy state.
  const bool anyTime = op == 0x12 || op == 0x03 || op == 0x46 || op == 0x4A;
  if (!anyTime) {
    if (S.ReadyAt > 0) {
      if (Now() < S.ReadyAt) {
        Fail(2, 0x04, 0x01);
        return;
      }
      S.ReadyAt = 0;
      Dirty = true;
    }
    if (S.UnitAttention) {
      S.UnitAttention = false;
      Dirty = true;
      Fail(6, 0x28, 0x00);
      return;
    }
    if (S.BusyKind && !Busy()) {
      S.BusyKind = 0;
      Dirty = true;
    }
    if (Busy() && op != 0x00 && op != 0x5A) {
      BusyFail();
      return;
    }
  }
  switch (op) {
    case 0x00: TestUnitReady(); break;
    case 0x03: RequestSense(); break;
    case 0x04: FormatUnit(); break;
    case 0x12: Inquiry(); break;
    case 0x1B: StartStop(); break;
    case 0x1E: PreventAllow(); break;
    case 0x23: ReadFormatCapacities(); break;
    case 0x25: ReadCapacity(); break;
    case 0x28: ReadData(int32_t(Be32(Cdb + 2)), Be16(Cdb + 7)); break;
    case 0xA8: ReadData(int32_t(Be32(Cdb + 2)), Be32(Cdb + 6)); break;
    case 0x2A: WriteData(int32_t(Be32(Cdb + 2)), Be16(Cdb + 7)); break;
    case 0xAA: WriteData(int32_t(Be32(Cdb + 2)), Be32(Cdb + 6)); break;
    case 0x35: SynchronizeCache(); break;
    case 0x43: ReadToc(); break;
    case 0x46: GetConfiguration(); break;
    case 0x4A: GetEventStatus(); break;
    case 0x51: ReadDiscInformation(); break;
    case 0x52: ReadTrackInformation(); break;
    case 0x53: ReserveTrack(); break;
    case 0x55: ModeSelect(); break;
    case 0x5A: ModeSense(); break;
    case 0x5B: CloseTrackSession(); break;
    case 0x5C: ReadBufferCapacity(); break;
    case 0x5D: SendCueSheet(); break;
    case 0xA1: Blank(); break;
    case 0xAC: GetPerformance(); break;
    case 0xB6:  // SET STREAMING: speeds are not modelled
    case 0xBB:  // SET CD SPEED
      break;
    case 0xAD:  // READ DISC STRUCTURE: no media ids; libburn tolerates the refusal
      Fail(5, 0x24, 0x00);
      break;
    default: Fail(5, 0x20, 0x00); break;
  }
}

// ----------------------------------------------------------------------------- commands

bool Drive::TestUnitReady() {
  if (Busy()) return BusyFail();
  return NeedMedium();
}

bool Drive::RequestSense() {
  std::vector<unsigned char> r(18, 0);
  r[0] = 0x70;
  r[7] = 10;
  if (Busy()) {
    int p = BusyProgress();
    r[2] = 2;
    r[12] = 0x04;
    r[13] = S.BusyKind == 2 ? 0x04 : 0x07;
    r[15] = 0x80;
    r[16] = p >> 8;
    r[17] = p & 0xFF;
  }
  Reply(r);
  return true;
}

bool Drive::Inquiry() {
  if (Cdb[1] & 1) return Fail(5, 0x24, 0x00);  // no vital product data pages
  std::vector<unsigned char> r(36, 0);
  r[0] = 0x05;  // CD/DVD device
  r[1] = 0x80;  // removable
  r[2] = 0x05;
  r[3] = 0x02;
  r[4] = 31;
  memcpy(&r[8], "PELLWYN ", 8);
  memcpy(&r[16], "Virtual Recorder", 16);
  memcpy(&r[32], "1.00", 4);
  Reply(r);
  return true;
}

bool Drive::GetConfiguration() {
  const int p = Accessible() ? S.Profile : 0;
  const int rt = Cdb[1] & 3;
  const unsigned start = Be16(Cdb + 2);
  std::vector<unsigned char> r(8, 0);
  Put16(&r[6], p);
  auto feature = [&](unsigned code, bool current, int version, std::vector<unsigned char> body) {
    if (rt == 2 && code != start) return;
    if (code < start) return;
    if (rt == 1 && !current) return;
    while (body.size() % 4) body.push_back(0);
    r.push_back(code >> 8);
    r.push_back(code & 0xFF);
    r.push_back((version << 2) | (current ? 1 : 0) | (code <= 3 || code == 0x100 ? 2 : 0));
    r.push_back(body.size());
    r.insert(r.end(), body.begin(), body.end());
  };
  // Newest first, as drives list them.
  const int profiles[] = {0x43, 0x41, 0x40, 0x1B, 0x1A, 0x14, 0x13, 0x11, 0x10, 0x0A, 0x09, 0x08};
  std::vector<unsigned char> list;
  for (int pr : profiles) {
    list.push_back(pr >> 8);
    list.push_back(pr & 0xFF);
    list.push_back(pr == p ? 1 : 0);
    list.push_back(0);
  }
  const bool cd = IsCd(p), bd = IsBd(p), dvd = p >= 0x10 && p <= 0x2B;
  feature(0x0000, true, 0, list);
  feature(0x0001, true, 2, {0, 0, 0, 2, 1, 0, 0, 0});  // ATAPI
  feature(0x0002, true, 1, {0x02, 0, 0, 0});
  feature(0x0003, true, 0, {0x29, 0, 0, 0});  // tray, eject, lock
  feature(0x0010, p != 0, 0, {0, 0, 8, 0, 0, 1, 0, 0});
  feature(0x001D, cd, 0, {});
  feature(0x001E, cd, 2, {0, 0, 0, 0});
  feature(0x001F, dvd, 1, {0, 0, 0, 0});
  feature(0x0021, cd || p == 0x11 || (p == 0x14 && S.Incremental), 1,
          {0x01, 0x00, 0x00, 0x01, (unsigned char)(cd ? 7 : 16)});
  feature(0x0023, p == 0x1A || p == 0x13 || p == 0x14 || p == 0x43 || p == 0x41, 1, {0, 0, 0, 0, 0, 0, 0, 0});
  feature(0x0024, p == 0x43, 0, {0x80, 0, 0, 0});
  feature(0x0026, p == 0x13, 0, {});
  feature(0x002A, p == 0x1A, 1, {0x01, 0, 0, 0});
  feature(0x002B, p == 0x1B, 0, {0x01, 0, 0, 0});
  feature(0x002C, p == 0x13, 0, {0x08, 0, 0, 0});
  feature(0x002D, cd, 2, {0x42, 0, 0x00, 0x01});
  feature(0x002E, cd, 0, {0x62, 0x00, 0x10, 0x00});
  feature(0x002F, IsDvdMinus(p), 1, {0x42, 0, 0, 0});
  feature(0x0040, bd, 0, std::vector<unsigned char>(28, 0));
  feature(0x0041, p == 0x41 || p == 0x43, 0, std::vector<unsigned char>(20, 0));
  feature(0x0100, true, 0, {});
  // The write speed bit invites GET PERFORMANCE type 3; stream writing (bit 0, libburn's
  // condition for stream recording on BD) unless stream_recording=0.
  feature(0x0107, true, 3, {(unsigned char)(Cfg.StreamRecording ? 0x0F : 0x0E), 0, 0, 0});
  feature(0x0108, true, 0, {'P', 'W', 'V', 'D', '0', '0', '0', '1'});
  Put32(&r[0], r.size() - 4);
  Reply(r);
  return true;
}

bool Drive::ModeSense() {
  const int page = Cdb[2] & 0x3F;
  const int pc = Cdb[2] >> 6;
  if (pc == 3) return Fail(5, 0x39, 0x00);  // saved values are not supported
  std::vector<unsigned char> r(8, 0);
  auto addPage = [&](std::vector<unsigned char> pg) {
    if (pc == 1) std::fill(pg.begin() + 2, pg.end(), 0);  // nothing is changeable
    r.insert(r.end(), pg.begin(), pg.end());
  };
  if (page == 0x01 || page == 0x3F) {
    std::vector<unsigned char> pg(12, 0);
    pg[0] = 0x01;
    pg[1] = 10;
    pg[3] = 4;  // read retry count
    addPage(pg);
  }
  if (page == 0x05 || page == 0x3F) {
    std::vector<unsigned char> pg(52, 0);
    pg[0] = 0x05;
    pg[1] = 0x32;
    pg[2] = 0x40 | (S.TestWrite ? 0x10 : 0) | (S.WriteType & 0x0F);
    pg[3] = (S.Multi << 6) | 4;
    pg[4] = S.BlockType;
    pg[15] = 150;
    addPage(pg);
  }
  if (page == 0x2A || page == 0x3F) {
    const int p = S.Profile;
    const std::array<int, 2> speeds = Speeds(p);
    std::vector<unsigned char> pg(32 + 8, 0);
    pg[0] = 0x2A;
    pg[1] = pg.size() - 2;
    pg[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
    pg[3] = 0x13 | (OffersTestWrite(p) ? 0x04 : 0);  // writes CD-R, CD-RW, DVD-R; test write on CD, DVD-R/-RW
    pg[4] = 0xC0;  // buffer underrun protection, multi-session
    pg[5] = 0x00;
    pg[6] = 0x29;  // tray, eject, lock
    Put16(&pg[8], speeds[0]);
    Put16(&pg[10], 256);
    Put16(&pg[12], 4096);  // buffer KiB
    Put16(&pg[14], speeds[0]);
    Put16(&pg[18], speeds[0]);
    Put16(&pg[20], speeds[0]);
    Put16(&pg[28], speeds[0]);
    Put16(&pg[30], 2);
    for (int i = 0; i < 2; i++) Put16(&pg[32 + 4 * i + 2], speeds[i]);
    addPage(pg);
  }
  if (r.size() == 8) return Fail(5, 0x24, 0x00);
  Put16(&r[0], r.size() - 2);
  Reply(r);
  return true;
}

bool Drive::ModeSelect() {
  unsigned len = std::min<unsigned>(Be16(Cdb + 7), DataLen);
  if (len < 8) return len == 0 ? true : Fail(5, 0x1A, 0x00);
  unsigned pos = 8 + Be16(Data + 6);
  while (pos + 2 <= len) {
    const unsigned char* pg = Data + pos;
    int code = pg[0] & 0x3F, plen = pg[1];
    if (pos + 2 + plen > len) return Fail(5, 0x1A, 0x00);
    if (code == 0x05) {
      int wt = pg[2] & 0x0F;
      const bool testWrite = pg[2] & 0x10;
      if (testWrite && !OffersTestWrite(S.Profile)) return Fail(5, 0x26, 0x00);  // DVD+R, BD: no test write
      if (IsCd(S.Profile) && wt != 1 && wt != 2) return Fail(5, 0x26, 0x00);
      if (IsDvdMinus(S.Profile) && wt != 2 && !(wt == 0 && (S.Profile == 0x11 || S.Incremental)))
        return Fail(5, 0x26, 0x00);
      S.WriteType = wt;
      S.TestWrite = testWrite;
      S.Multi = pg[3] >> 6;
      S.BlockType = pg[4] & 0x0F;
      Dirty = true;
    } else if (code != 0x01) {
      return Fail(5, 0x26, 0x00);
    }
    pos += 2 + plen;
  }
  return true;
}

bool Drive::GetPerformance() {
  const int type = Cdb[10];
  const unsigned maxDescr = Be16(Cdb + 8);
  if (type != 0 && type != 3) return Fail(5, 0x24, 0x00);
  const int p = S.Profile;
  const long end = std::max(0L, S.Capacity - 1);
  std::vector<std::vector<unsigned char>> descr;
  if (Accessible()) {
    const std::array<int, 2> speeds = Speeds(p);
    if (type == 3) {
      for (int sp : speeds) {
        std::vector<unsigned char> d(16, 0);
        Put32(&d[4], end);
        Put32(&d[8], speeds[0]);
        Put32(&d[12], sp);
        descr.push_back(d);
      }
    } else {
      std::vector<unsigned char> d(16, 0);
      Put32(&d[4], speeds[1]);
      Put32(&d[8], end);
      Put32(&d[12], speeds[0]);
      descr.push_back(d);
    }
  }
  // The length counts the rest of the header, and every descriptor the drive has,
  // however few were asked for: libburn learns the count from a first call asking none.
  std::vector<unsigned char> r(8, 0);
  Put32(&r[0], 4 + 16 * descr.size());
  for (size_t i = 0; i < descr.size() && i < maxDescr; i++) r.insert(r.end(), descr[i].begin(), descr[i].end());
  Reply(r);
  return true;
}

bool Drive::StartStop() {
  const int pcond = Cdb[4] >> 4;
  const bool loej = Cdb[4] & 2, start = Cdb[4] & 1;
  if (pcond || !loej) {
    if (start && !S.TrayOpen && !S.Medium) return Fail(2, 0x3A, 0x00);
    return true;
  }
  if (!start) {
    if (S.Prevent) return Fail(5, 0x53, 0x02);
    if (!S.TrayOpen) {
      S.TrayOpen = true;
      Dirty = true;
    }
    return true;
  }
  if (S.TrayOpen) {
    S.TrayOpen = false;
    if (S.Medium) {
      S.UnitAttention = true;
      if (Cfg.LoadDelayS > 0) S.ReadyAt = Now() + Cfg.LoadDelayS;
    }
    Dirty = true;
  }
  return true;
}

bool Drive::PreventAllow() {
  bool prevent = Cdb[4] & 1;
  if (prevent != S.Prevent) {
    S.Prevent = prevent;
    Dirty = true;
  }
  return true;
}

// ----------------------------------------------------------------------------- media status

long Drive::ReadableEnd() const {
  long end = 0;
  for (const Track& t : S.Tracks) end = std::max(end, t.Start + t.Written);
  if (S.InvWritten) end = std::max(end, S.InvStart + S.InvWritten);
  if (S.SaoActive) end = std::max(end, S.SaoNext);
  return end;
}

bool Drive::SessionHasTracks(int session) const {
  for (const Track& t : S.Tracks)
    if (t.Session == session) return true;
  return session == CurrentSession() && S.InvWritten > 0;
}

// The space a closed session costs before the next one may begin. CD: lead-out, lead-in
// and pre-gap as libburn's cookbook counts them. DVD: a border or closure zone of an
// invented size. BD-R: none.
long Drive::SessionGap() const {
  if (IsCd(S.Profile)) return S.SessionsClosed <= 1 ? 11400 : 6900;
  if (IsDvdMinus(S.Profile)) return 12288;
  if (S.Profile == 0x1B) return 2048;
  return 0;
}

bool Drive::ReadDiscInformation() {
  if (!NeedMedium()) return false;
  if (Cdb[1] & 7) return Fail(5, 0x24, 0x00);
  const int p = S.Profile;
  std::vector<unsigned char> r(34, 0);
  Put16(&r[0], 32);
  int status, lastState, sessions, firstInLast, lastInLast;
  if (IsOverwritable(p)) {
    status = S.Formatted ? (p == 0x43 ? 3 : 2) : 0;
    lastState = S.Formatted ? 3 : 0;
    sessions = firstInLast = lastInLast = 1;
  } else {
    const int count = int(S.Tracks.size());
    if (S.Finalized) {
      status = 2;
      lastState = 3;
      sessions = S.SessionsClosed;
      lastInLast = count;
      firstInLast = count;
      for (int i = count - 1; i >= 0 && S.Tracks[i].Session == S.SessionsClosed; i--) firstInLast = i + 1;
    } else {
      status = HasData() ? 1 : 0;
      lastState = SessionHasTracks(CurrentSession()) ? 1 : 0;
      sessions = CurrentSession();
      lastInLast = count + 1;
      firstInLast = count + 1;
      for (int i = count - 1; i >= 0 && S.Tracks[i].Session == CurrentSession(); i--) firstInLast = i + 1;
    }
  }
  r[2] = (IsErasable(p) ? 0x10 : 0) | (lastState << 2) | status;
  r[3] = 1;
  r[4] = sessions & 0xFF;
  r[9] = sessions >> 8;
  r[5] = firstInLast & 0xFF;
  r[10] = firstInLast >> 8;
  r[6] = lastInLast & 0xFF;
  r[11] = lastInLast >> 8;
  r[7] = (IsCd(p) ? 0x20 : 0) | (p == 0x1A && S.Formatted ? 3 : 0);
  r[8] = 0x00;
  if (S.Finalized || (IsOverwritable(p) && S.Formatted)) {
    Put32(&r[16], 0xFFFFFFFF);
    Put32(&r[20], 0xFFFFFFFF);
  } else if (IsCd(p)) {
    PutMsf(&r[17], status == 0 ? -11634 : S.InvStart - 150 - 4500);
    PutMsf(&r[21], S.Capacity);
  } else {
    Put32(&r[16], status == 0 ? 0 : S.InvStart);
    Put32(&r[20], S.Capacity);
  }
  Reply(r);
  return true;
}

void Drive::FillTrackInfo(std::vector<unsigned char>& r, int number) {
  r.assign(48, 0);
  Put16(&r[0], 46);
  r[2] = number & 0xFF;
  r[32] = number >> 8;
  const int p = S.Profile;
  const bool cd = IsCd(p);
  long start, size, written, freeBlocks, nwa;
  int session;
  bool blank, nwaValid, reserved = false;
  if (IsOverwritable(p)) {
    start = 0;
    size = S.Formatted ? S.FormattedBlocks : S.Capacity;
    written = 0;
    freeBlocks = size;
    nwa = 0;
    session = 1;
    blank = !S.Formatted;
    nwaValid = true;
  } else if (number == int(S.Tracks.size()) + 1) {
    start = S.InvStart;
    written = S.InvWritten;
    nwa = start + written;
    size = std::max(0L, S.Capacity - start);
    freeBlocks = std::max(0L, S.Capacity - nwa);
    session = CurrentSession();
    blank = written == 0;
    nwaValid = true;
  } else {
    const Track& t = S.Tracks[number - 1];
    start = t.Start;
    size = t.Size;
    written = t.Written;
    session = t.Session;
    reserved = !t.Closed;
    blank = t.Written == 0;
    nwaValid = !t.Closed && t.Written < t.Size;
    nwa = nwaValid ? t.Start + t.Written : 0;
    freeBlocks = nwaValid ? t.Size - t.Written : 0;
  }
  r[3] = session & 0xFF;
  r[33] = session >> 8;
  r[5] = cd ? 4 : 5;  // data track; DVD tracks are written incrementally
  r[6] = (reserved ? 0x80 : 0) | (blank ? 0x40 : 0) | (!cd && IsSequential(p) ? 0x30 : 0) | 0x01;
  r[7] = (written > 0 ? 0x02 : 0) | (nwaValid ? 0x01 : 0);
  Put32(&r[8], start);
  Put32(&r[12], nwa);
  Put32(&r[16], freeBlocks);
  Put32(&r[20], cd ? 0 : 16);
  Put32(&r[24], size);
  Put32(&r[28], written > 0 ? start + written - 1 : 0);
}

bool Drive::ReadTrackInformation() {
  if (!NeedMedium()) return false;
  const int type = Cdb[1] & 3;
  const long value = long(Be32(Cdb + 2));
  const int tracks = IsOverwritable(S.Profile) ? 1 : TrackCount();
  int number = 0;
  if (type == 1) {
    if (value == 0xFF) number = IsOverwritable(S.Profile) ? 1 : S.Finalized ? 0 : tracks;
    else if (value >= 1 && value <= tracks) number = value;
  } else if (type == 0) {
    for (int i = 0; i < int(S.Tracks.size()) && !IsOverwritable(S.Profile); i++)
      if (value >= S.Tracks[i].Start && value < S.Tracks[i].Start + S.Tracks[i].Size) number = i + 1;
    if (!number && (IsOverwritable(S.Profile) || (!S.Finalized && value >= S.InvStart && value < S.Capacity)))
      number = tracks;
  } else if (type == 2) {
    for (int i = 0; i < int(S.Tracks.size()) && !number; i++)
      if (S.Tracks[i].Session == value) number = i + 1;
    if (!number && !S.Finalized && value == CurrentSession()) number = tracks;
    if (IsOverwritable(S.Profile) && value == 1) number = 1;
  }
  if (number <= 0) return Fail(5, 0x24, 0x00);
  std::vector<unsigned char> r;
  FillTrackInfo(r, number);
  Reply(r);
  return true;
}

bool Drive::ReadCapacity() {
  if (!NeedMedium()) return false;
  std::vector<unsigned char> r(8, 0);
  long last;
  if (IsOverwritable(S.Profile)) last = (S.Formatted ? S.FormattedBlocks : 0) - 1;
  else last = ReadableEnd() - 1;
  Put32(&r[0], uint32_t(std::max(0L, last)));
  Put32(&r[4], kBlock);
  Reply(r);
  return true;
}

bool Drive::ReadFormatCapacities() {
  std::vector<unsigned char> r(12, 0);
  auto descr = [&](long blocks, int type, long param) {
    unsigned char d[8];
    Put32(d, blocks);
    d[4] = type << 2;
    d[5] = param >> 16;
    d[6] = param >> 8;
    d[7] = param;
    r.insert(r.end(), d, d + 8);
  };
  Put32(&r[4], S.Capacity);
  Put32(&r[8], kBlock);  // byte 8 holds the descriptor type, set below
  const int p = S.Profile;
  if (!Accessible()) {
    r[8] = 3;
  } else if (p == 0x1A) {
    Put32(&r[4], S.Capacity);
    r[8] = S.Formatted ? 2 : 1;
    descr(S.Capacity, 0x26, 0);
  } else if (p == 0x13 || p == 0x14) {
    if (p == 0x13) {
      Put32(&r[4], S.FormattedBlocks);
      r[8] = 2;
    } else {
      r[8] = 1;
    }
    descr(S.Capacity, 0x00, 16);
    descr(S.Capacity, 0x10, 16);
    if (p == 0x13 && S.FormattedBlocks < S.Capacity) descr(S.Capacity - S.FormattedBlocks, 0x13, 16);
    descr(p == 0x13 ? S.Capacity : 0, 0x15, 16);
  } else if (p == 0x43) {
    Put32(&r[4], S.Formatted ? S.FormattedBlocks : S.Capacity);
    r[8] = S.Formatted ? 2 : 1;
    const long def = std::min(S.Capacity, kBdReDefaultFormat);
    descr(def, 0x00, 0x3000);
    descr(def, 0x30, 0x3000);
    descr(std::min(S.Capacity, 11564032L), 0x30, 0x5000);
    descr(std::min(S.Capacity, 12088320L), 0x30, 0x1000);
    descr(S.Capacity, 0x31, 0x800);
  } else if (p == 0x41) {
    r[8] = S.Formatted ? 2 : 1;
    const long def = std::min(S.Capacity, kBdReDefaultFormat);
    descr(def, 0x00, 0x3000);
    descr(def, 0x32, 0x3000);
    descr(std::min(S.Capacity, 11564032L), 0x32, 0x5000);
    descr(std::min(S.Capacity, 12088320L), 0x32, 0x1000);
  } else {
    r[8] = 3;
  }
  r[3] = r.size() - 4;
  Reply(r);
  return true;
}

bool Drive::FormatUnit() {
  if (!NeedMedium()) return false;
  if (!(Cdb[1] & 0x10) || DataLen < 12) return Fail(5, 0x24, 0x00);
  const bool immed = Data[1] & 0x02;
  const int type = Data[8] >> 2;
  const long blocks = long(Be32(Data + 4));
  const int p = S.Profile;
  auto sized = [&](long dflt) { return blocks <= 0 || blocks > S.Capacity ? dflt : blocks; };
  double seconds = Cfg.FormatS;
  if (p == 0x1A && type == 0x26) {
    // Background formatting: writing may start at once, so no waiting is modelled.
    S.Formatted = true;
    S.FormattedBlocks = S.Capacity;
    seconds = 0;
  } else if ((p == 0x13 || p == 0x14) && (type == 0x00 || type == 0x10 || type == 0x11 || type == 0x13 || type == 0x15)) {
    // Every format leaves a fully usable overwritable medium: the intermediate state of
    // quick formats is not modelled.
    if (p == 0x14) {
      S.Tracks.clear();
      S.SessionsClosed = 0;
      S.Finalized = false;
      S.InvStart = S.InvWritten = 0;
      if (Image() >= 0) ftruncate(ImageFd, 0);
    }
    S.Profile = 0x13;
    S.Formatted = true;
    S.FormattedBlocks = (type == 0x13 || type == 0x11) ? S.Capacity : sized(S.Capacity);
  } else if (p == 0x43 && (type == 0x00 || type == 0x30 || type == 0x31)) {
    S.Formatted = true;
    S.FormattedBlocks = type == 0x31 ? S.Capacity : sized(std::min(S.Capacity, kBdReDefaultFormat));
  } else if (p == 0x41 && (type == 0x00 || type == 0x32) && !HasData()) {
    S.Formatted = true;
    S.Capacity = sized(S.Capacity);
  } else {
    return Fail(5, 0x30, 0x06);
  }
  Dirty = true;
  if (seconds > 0) {
    if (immed) {
      S.BusyKind = 2;
      S.BusyStart = Now();
      S.BusyEnd = S.BusyStart + seconds;
    } else {
      SleepAfterS = seconds;
    }
  }
  return true;
}

bool Drive::ReadToc() {
  if (!NeedMedium()) return false;
  int format = Cdb[2] & 0x0F;
  if (!format) format = Cdb[9] >> 6;
  const bool msf = Cdb[1] & 2;
  const int p = S.Profile;
  std::vector<const Track*> done;  // tracks of complete sessions
  for (const Track& t : S.Tracks)
    if (t.Session <= S.SessionsClosed) done.push_back(&t);
  std::vector<unsigned char> r(4, 0);
  auto addr = [&](unsigned char* at, long lba) {
    if (msf) {
      at[0] = 0;
      PutMsf(at + 1, lba);
    } else {
      Put32(at, lba);
    }
  };
  if (format == 0 || format == 1) {
    if (done.empty()) return Fail(5, 0x24, 0x00);
    if (format == 0) {
      r[2] = 1;
      r[3] = done.size();
      for (size_t i = 0; i < done.size(); i++) {
        unsigned char d[8] = {0, 0x14, (unsigned char)(i + 1), 0};
        addr(d + 4, done[i]->Start);
        r.insert(r.end(), d, d + 8);
      }
      unsigned char d[8] = {0, 0x14, 0xAA, 0};
      addr(d + 4, done.back()->Start + done.back()->Size);
      r.insert(r.end(), d, d + 8);
    } else {
      r[2] = 1;
      r[3] = S.SessionsClosed;
      size_t first = 0;
      while (done[first]->Session != S.SessionsClosed) first++;
      unsigned char d[8] = {0, 0x14, (unsigned char)(first + 1), 0};
      addr(d + 4, done[first]->Start);
      r.insert(r.end(), d, d + 8);
    }
  } else if (format == 2 && IsCd(p)) {
    if (done.empty()) return Fail(5, 0x24, 0x00);
    r[2] = 1;
    r[3] = S.SessionsClosed;
    for (int s = 1; s <= S.SessionsClosed; s++) {
      int first = 0, last = 0;
      long leadout = 0;
      for (size_t i = 0; i < done.size(); i++)
        if (done[i]->Session == s) {
          if (!first) first = i + 1;
          last = i + 1;
          leadout = done[i]->Start + done[i]->Size;
        }
      if (!first) continue;
      auto entry = [&](int point, int pm, int ps, int pf) {
        unsigned char d[11] = {(unsigned char)s, 0x14, 0, (unsigned char)point, 0, 0, 0, 0,
                               (unsigned char)pm, (unsigned char)ps, (unsigned char)pf};
        r.insert(r.end(), d, d + 11);
      };
      entry(0xA0, first, 0x00, 0);
      entry(0xA1, last, 0, 0);
      unsigned char lo[3];
      PutMsf(lo, leadout);
      entry(0xA2, lo[0], lo[1], lo[2]);
      for (int t = first; t <= last; t++) {
        unsigned char m[3];
        PutMsf(m, done[t - 1]->Start);
        entry(t, m[0], m[1], m[2]);
      }
    }
  } else if (format == 4 && IsCd(p)) {
    r.assign(28, 0);
    r[4] = 0x80;
    r[6] = 0x80 | (p == 0x0A ? 0x40 : 0);
    PutMsf(&r[8], -11634);
    PutMsf(&r[12], S.Capacity);
  } else {
    return Fail(5, 0x24, 0x00);
  }
  Put16(&r[0], r.size() - 2);
  Reply(r);
  return true;
}

// ----------------------------------------------------------------------------- data

bool Drive::ReadData(long lba, long count) {
  if (!NeedMedium()) return false;
  if (count == 0) return true;
  long limit;
  if (IsOverwritable(S.Profile)) limit = S.Formatted ? S.FormattedBlocks : S.Capacity;
  else limit = ReadableEnd();
  if (lba < 0 || lba + count > limit) return Fail(5, 0x21, 0x00);
  if (Cfg.ReadErrorFirst >= 0 && lba <= Cfg.ReadErrorLast && lba + count > Cfg.ReadErrorFirst) {
    if (Cfg.ReadErrorTimes < 0 || ReadErrorsGiven < Cfg.ReadErrorTimes) {
      ++ReadErrorsGiven;
      return Fail(3, 0x11, 0x00);  // unrecovered read error
    }
  }
  unsigned want = std::min<unsigned long>(DataLen, (unsigned long)count * kBlock);
  memset(Data, 0, want);
  if (Image() >= 0) {
    // Blocks never written read as zeros; the sparse image gives exactly that.
    if (pread(ImageFd, Data, want, off_t(lba) * kBlock) < 0) return Fail(3, 0x11, 0x00);
  }
  Moved = want;
  return true;
}

bool Drive::WriteData(long lba, long count) {
  Moved = 0;
  if (!NeedMedium()) return false;
  if (count == 0) return true;
  if ((unsigned long)count * kBlock != DataLen) return Fail(5, 0x64, 0x00);  // only 2 KiB data blocks
  const int p = S.Profile;
  if (Cfg.RemoveAfterBlocks >= 0 && BlocksWrittenHere + count > Cfg.RemoveAfterBlocks) {
    S.Medium = false;
    S.MediumName = "none";
    S.TrayOpen = false;
    Dirty = true;
    return Fail(2, 0x3A, 0x00);
  }
  if (Cfg.WriteErrorAt >= 0 && Cfg.WriteErrorAt >= lba && Cfg.WriteErrorAt < lba + count) return Fail(3, 0x0C, 0x00);
  if (Simulating()) return SimulatedWrite(lba, count);
  long* pointer = nullptr;
  if (IsOverwritable(p)) {
    if (!S.Formatted) return Fail(2, 0x31, 0x00);
    if (lba < 0 || lba + count > S.FormattedBlocks) return Fail(5, 0x21, 0x00);
    if (p == 0x13 && (lba % 16 || count % 16)) return Fail(5, 0x21, 0x02);  // 32 KiB units
  } else {
    if (S.Finalized) return Fail(5, 0x21, 0x02);
    if (S.SaoActive) {
      if (lba != S.SaoNext) return Fail(5, 0x21, 0x02);
      if (lba + count > S.Capacity) return Fail(5, 0x21, 0x00);
      pointer = &S.SaoNext;
    } else if (lba == S.InvStart + S.InvWritten) {
      // A DAO session is laid out by RESERVE TRACK first.
      if (IsDvdMinus(p) && S.WriteType == 2) return Fail(5, 0x2C, 0x00);
      if (lba + count > S.Capacity) return Fail(5, 0x21, 0x00);
      pointer = &S.InvWritten;
    } else {
      for (Track& t : S.Tracks)
        if (!t.Closed && lba == t.Start + t.Written) {
          if (t.Written + count > t.Size) return Fail(5, 0x21, 0x02);
          pointer = &t.Written;
        }
      if (!pointer) return Fail(5, 0x21, 0x02);
    }
  }
  // The CD pre-gap and lead-in lie before block 0: accepted, not kept.
  long skip = lba < 0 ? std::min(count, -lba) : 0;
  if (count > skip) {
    if (Image() < 0) return Fail(4, 0x44, 0x00);
    size_t len = size_t(count - skip) * kBlock;
    if (pwrite(ImageFd, Data + skip * kBlock, len, off_t(lba + skip) * kBlock) != ssize_t(len))
      return Fail(3, 0x0C, 0x00);
  }
  if (pointer) *pointer += count;
  BlocksWrittenHere += count;
  Moved = DataLen;
  Dirty = true;
  Pace(count);
  return true;
}

// A test write: the drive goes through the write with the laser at reading power. It
// takes the blocks anywhere on the medium (from the CD pre-gap on), as long as a real
// write would, and the medium stays as it was.
bool Drive::SimulatedWrite(long lba, long count) {
  if (S.Finalized) return Fail(5, 0x21, 0x02);
  if (lba < -150 || lba + count > S.Capacity) return Fail(5, 0x21, 0x00);
  BlocksWrittenHere += count;
  Moved = DataLen;
  Pace(count);
  return true;
}

// speed_x: the medium takes blocks at that multiple of its 1x, and at half of it on BD
// when the drive verifies what it writes (defect management), which is every write but
// a WRITE(12) with its Streaming bit (stream recording). A WRITE returns once the
// drive's 4 MiB buffer has room for it; SYNCHRONIZE CACHE once the medium has it all.
void Drive::Pace(long count) {
  if (Cfg.SpeedX <= 0) return;
  const bool streaming = Cdb[0] == 0xAA && (Cdb[10] & 0x80);
  const double share = IsBd(S.Profile) && !streaming ? 0.5 : 1;
  const double rate = BlocksPerSecond1x(S.Profile) * Cfg.SpeedX * share;
  PacedKBps = int(KBps1x(S.Profile) * Cfg.SpeedX * share + 0.5);
  const double now = Now();
  PaceUntil = std::max(now, PaceUntil) + count / rate;
  const double buffered = (4 << 20) / kBlock / rate;
  SleepAfterS = std::max(0.0, PaceUntil - buffered - now);
}

// The invisible track becomes a closed track of what was written into it.
void Drive::MaterializeInvisible() {
  if (!S.InvWritten) return;
  Track t;
  t.Start = S.InvStart;
  t.Written = S.InvWritten;
  // TAO on CD ends a track with two run-out blocks that the TOC counts but nobody reads.
  t.Size = S.InvWritten + (IsCd(S.Profile) ? 2 : 0);
  t.Closed = true;
  t.Session = CurrentSession();
  S.Tracks.push_back(t);
  S.InvStart = IsCd(S.Profile) ? t.Start + t.Size + 150 : AlignUp(t.Start + t.Size);
  S.InvWritten = 0;
  Dirty = true;
}

void Drive::CloseOpenTracks() {
  for (Track& t : S.Tracks)
    if (!t.Closed) {
      t.Closed = true;  // a short reserved track is padded to its reserved size
      Dirty = true;
    }
  MaterializeInvisible();
}

void Drive::CloseSession(bool finalize) {
  CloseOpenTracks();
  if (SessionHasTracks(CurrentSession())) {
    S.SessionsClosed++;
    long end = 0;
    for (const Track& t : S.Tracks) end = std::max(end, t.Start + t.Size);
    S.InvStart = AlignUp(end + SessionGap());
    S.InvWritten = 0;
    Dirty = true;
  }
  if (finalize && S.SessionsClosed > 0) {
    S.Finalized = true;
    Dirty = true;
  }
  if (S.InvStart >= S.Capacity && S.SessionsClosed > 0) {
    S.Finalized = true;  // no room left for another session
    Dirty = true;
  }
}

bool Drive::SynchronizeCache() {
  if (!NeedMedium()) return false;
  SleepAfterS = std::max(0.0, PaceUntil - Now());  // the buffer drains to the medium
  if (Simulating()) return true;  // nothing was recorded, so nothing ends or closes
  const int p = S.Profile;
  if (S.SaoActive) {
    // SAO: the drive writes lead-in and lead-out itself once the cache is flushed.
    for (const auto& c : S.Cue) {
      Track t;
      t.Start = c.first;
      t.Size = c.second - c.first;
      t.Written = std::clamp(S.SaoNext - c.first, 0L, t.Size);
      t.Closed = true;
      t.Session = CurrentSession();
      S.Tracks.push_back(t);
    }
    S.SaoActive = false;
    S.Cue.clear();
    S.InvWritten = 0;
    Dirty = true;
    CloseSession(S.Multi != 3);
  } else if (IsCd(p)) {
    MaterializeInvisible();  // TAO: the flush ends the track
  } else if (IsDvdMinus(p) && S.WriteType == 2) {
    bool reservedWritten = false;
    for (const Track& t : S.Tracks)
      if (!t.Closed && t.Session == CurrentSession() && t.Written > 0) reservedWritten = true;
    if (reservedWritten) CloseSession(true);  // DAO closes the disc without CLOSE
  }
  return true;
}

bool Drive::ReserveTrack() {
  if (!NeedMedium()) return false;
  if (Simulating()) return true;
  if (!IsSequential(S.Profile) || S.Finalized) return Fail(5, 0x2C, 0x00);
  if (Cdb[1] & 1) return Fail(5, 0x24, 0x00);  // address-based reservation is not modelled
  if (S.InvWritten) return Fail(5, 0x2C, 0x00);
  long size = AlignUp(long(Be32(Cdb + 5)));
  if (size <= 0) return Fail(5, 0x24, 0x00);
  if (S.InvStart + size > S.Capacity) return Fail(5, 0x21, 0x00);
  Track t;
  t.Start = S.InvStart;
  t.Size = size;
  t.Session = CurrentSession();
  S.Tracks.push_back(t);
  S.InvStart = AlignUp(t.Start + size);
  Dirty = true;
  return true;
}

bool Drive::CloseTrackSession() {
  if (!NeedMedium()) return false;
  const int func = Cdb[2] & 7;
  const int p = S.Profile;
  if (IsOverwritable(p)) return true;  // ends background formatting or an intermediate session
  if (S.Finalized) return Fail(5, 0x2C, 0x00);
  if (Simulating()) return true;
  switch (func) {
    case 1: {
      const int number = Be16(Cdb + 4);
      if (number >= 1 && number <= int(S.Tracks.size())) {
        S.Tracks[number - 1].Closed = true;
        Dirty = true;
      } else {
        MaterializeInvisible();
      }
      return true;
    }
    case 2:
      // CD and DVD-R follow the multi-session field of page 05; DVD+R and BD-R stay open.
      CloseSession(IsPlusOrBdR(p) ? false : S.Multi != 3);
      return true;
    case 3:
    case 5:
    case 6:
      CloseSession(true);
      return true;
    default:
      return Fail(5, 0x24, 0x00);
  }
}

bool Drive::SendCueSheet() {
  if (!NeedMedium()) return false;
  if (!IsCd(S.Profile) || S.WriteType != 2 || S.Finalized || S.InvWritten) return Fail(5, 0x2C, 0x00);
  const unsigned len = std::min<unsigned>(DataLen, (Cdb[6] << 16) | (Cdb[7] << 8) | Cdb[8]);
  std::vector<std::pair<int, long>> starts;  // track number, index-1 address
  long leadout = -1, first = 1L << 30;
  for (unsigned i = 0; i + 8 <= len; i += 8) {
    const unsigned char* e = Data + i;
    if ((e[0] & 0x0F) != 1) continue;  // catalogue and ISRC entries
    int tno = e[1], index = e[2];
    long lba = MsfToLba(e[5], e[6], e[7]);
    if (tno == 0xAA) leadout = lba;
    else if (tno >= 1 && tno <= 99) {
      first = std::min(first, lba);
      if (index == 1) starts.emplace_back(tno, lba);
    }
  }
  if (starts.empty() || leadout < 0 || leadout > S.Capacity) return Fail(5, 0x26, 0x00);
  if (starts.front().second < S.InvStart) return Fail(5, 0x26, 0x00);
  if (Simulating()) return true;  // the simulated session's writes are taken anywhere
  S.Cue.clear();
  for (size_t i = 0; i < starts.size(); i++)
    S.Cue.emplace_back(starts[i].second, i + 1 < starts.size() ? starts[i + 1].second : leadout);
  S.SaoActive = true;
  S.SaoNext = first;
  Dirty = true;
  return true;
}

bool Drive::Blank() {
  if (!NeedMedium()) return false;
  const int type = Cdb[1] & 7;
  const bool immed = Cdb[1] & 0x10;
  const int p = S.Profile;
  if (!(p == 0x0A || p == 0x13 || p == 0x14)) return Fail(5, 0x30, 0x05);
  if (type > 1) return Fail(5, 0x24, 0x00);
  S.Tracks.clear();
  S.Cue.clear();
  S.SaoActive = false;
  S.SessionsClosed = 0;
  S.Finalized = false;
  S.InvStart = S.InvWritten = 0;
  if (p != 0x0A) {
    S.Profile = 0x14;
    S.Formatted = false;
    S.FormattedBlocks = 0;
    S.Incremental = type == 0;  // a minimal blank leaves DVD-RW for DAO only
  }
  if (Image() >= 0) ftruncate(ImageFd, 0);
  Dirty = true;
  double seconds = type == 0 ? Cfg.BlankFullS : Cfg.BlankFastS;
  if (seconds > 0) {
    if (immed) {
      S.BusyKind = 1;
      S.BusyStart = Now();
      S.BusyEnd = S.BusyStart + seconds;
    } else {
      SleepAfterS = seconds;
    }
  }
  return true;
}

bool Drive::ReadBufferCapacity() {
  if (Cdb[1] & 1) return Fail(5, 0x24, 0x00);
  std::vector<unsigned char> r(12, 0);
  Put16(&r[0], 10);
  Put32(&r[4], 4 << 20);
  Put32(&r[8], 4 << 20);  // always drained: the medium keeps up with any host
  Reply(r);
  return true;
}

bool Drive::GetEventStatus() {
  if (!(Cdb[1] & 1)) return Fail(5, 0x24, 0x00);  // only polled operation
  std::vector<unsigned char> r(4, 0);
  r[3] = 0x5E;
  if (Cdb[4] & 0x10) {
    r[2] = 4;
    r.resize(8, 0);
    r[5] = (Accessible() ? 0x02 : 0) | (S.TrayOpen ? 0x01 : 0);
  } else {
    r[2] = 0x80;
  }
  Put16(&r[0], r.size() - 2);
  Reply(r);
  return true;
}

// Made together on first use (a thread-safe static), never destroyed: commands may come
// during exit. Each drive guards itself; nothing here changes afterwards.
Drive* TheDrive(int index) {
  static Drive* const* drives = [] {
    static Drive* all[VDRIVE_MAX_DRIVES] = {};
    for (int i = 0; i < DriveCount(); i++) {
      all[i] = new Drive(i);
      if (!all[i]->Enabled) break;
    }
    return all;
  }();
  if (index < 0 || index >= VDRIVE_MAX_DRIVES || !drives[index] || !drives[index]->Enabled) return nullptr;
  return drives[index];
}

}  // namespace

extern "C" int vdrive_count(void) {
  int n = 0;
  while (n < DriveCount() && TheDrive(n)) n++;
  return n;
}

extern "C" int vdrive_index(const char* path) {
  if (!path || strncmp(path, "/dev/sr", 7) != 0) return -1;
  const char* digits = path + 7;
  if (!*digits || strspn(digits, "0123456789") != strlen(digits) || strlen(digits) > 1) return -1;
  const int index = *digits - '0';
  return TheDrive(index) ? index : -1;
}

extern "C" const char* vdrive_handle_file(int drive) {
  Drive* d = TheDrive(drive);
  return d ? d->HandlePath.c_str() : "";
}

extern "C" int vdrive_execute(int drive, const unsigned char* cdb, int cdb_len, int direction, unsigned char* data,
                              unsigned int data_len, unsigned int* transferred, unsigned char* sense,
                              int* sense_len) {
  try {
    Drive* d = TheDrive(drive);
    if (!d) throw 0;
    return d->Execute(cdb, cdb_len, direction, data, data_len, transferred, sense, sense_len);
  } catch (...) {
    memset(sense, 0, 18);
    sense[0] = 0x70;
    sense[2] = 4;
    sense[7] = 10;
    sense[12] = 0x44;
    *sense_len = 18;
    *transferred = 0;
    return 1;
  }
}

extern "C" int vdrive_drive_status(int drive) {
  try {
    Drive* d = TheDrive(drive);
    return d ? d->DriveStatus() : 1;
  } catch (...) {
    return 1;
  }
}
