// Runs Pellwyn's own measuring, burning and verifying code paths without the window, so
// that bench/run.sh can time them beside the reference tools on the same data.
//
//   pellwyn_bench size DIR          FolderSize(DIR, true), as adopting a folder does
//   pellwyn_bench burn SRC IMG      the burn button's path through the disc components
//   pellwyn_bench verify SRC IMG    the verification run's listing, sorting and comparing
//   pellwyn_bench make-many DIR F D D files in D folders of small files (for size and memory)
//   pellwyn_bench make-big DIR      one 1.5 GB file and 20,000 small files
//
// Each command prints one line of key=value figures on stdout; the time and memory of the
// whole process are taken by the caller.
#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "disc/components.h"
#include "drive/drive.h"
#include "fs/filetree.h"
#include "measure/measure.h"
#include "verify/verify.h"

namespace {

using TClock = std::chrono::steady_clock;

// The calling thread's own processor time, which other programs on the machine do not stretch.
double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The process's peak resident set so far (VmHWM), in KiB; 0 when unknown.
long PeakKib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

double MsBetween(TClock::time_point a, TClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string Canonical(const std::string& path) {
  // The image file may not exist yet: resolve its folder and keep its name.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return path;
  std::string result = real;
  std::free(real);
  return result == "/" ? "/" + name : result + "/" + name;
}

// The recorders are the image file alone; it is found by its address.
void UseImageRecorder(const std::string& image) {
  ::setenv("PELLWYN_IMAGE_RECORDERS", (image + "@dvd-dl").c_str(), 1);
}

int RecorderOf(TDiscRecorder& recorder, const std::string& image) {
  const int count = recorder.DeviceCount();
  for (int i = 1; i <= count; ++i)
    if (recorder.Backend().RecorderAddress(i - 1) == image) return i;
  std::fprintf(stderr, "pellwyn_bench: no recorder for %s\n", image.c_str());
  std::exit(2);
}

int Size(const std::string& folder) {
  const auto start = TClock::now();
  const int64_t bytes = FolderSize(folder, true);
  std::printf("bytes=%lld ms=%.1f\n", (long long)bytes, MsBetween(start, TClock::now()));
  return 0;
}

int Burn(const std::string& source, const std::string& imagePath) {
  const std::string image = Canonical(imagePath);
  UseImageRecorder(image);
  // The window's components, wired as the window wires them.
  TDiscRecorder recorder(&LibburniaBackend());
  TDiscWrite write;
  TDiscImage discImage;
  write.Recorder = &recorder;
  discImage.DiscWrite = &write;

  const auto start = TClock::now();
  const std::string product = recorder.ProductOf(RecorderOf(recorder, image));
  const int64_t freeBytes = MediumFreeBytes(recorder, write, product);
  if (freeBytes == 0) {
    std::fprintf(stderr, "pellwyn_bench: no free space on %s\n", image.c_str());
    return 2;
  }

  TClock::time_point last{};
  TClock::time_point first{};
  double longestGap = 0;
  double longestGapEnd = 0;
  int longestGapPhases[2] = {-1, -1};
  int lastAction = -1;
  long events = 0;
  write.OnUpdate = [&](TDiscWrite*, TWriteAction action, bool& Cancel, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t) {
    const auto now = TClock::now();
    if (events == 0) first = now;
    else if (MsBetween(last, now) > longestGap) {
      longestGap = MsBetween(last, now);
      longestGapEnd = MsBetween(start, now);
      longestGapPhases[0] = lastAction;
      longestGapPhases[1] = int(action);
    }
    lastAction = int(action);
    ++events;
    // The window pumps its queue once per event; so does this.
    QCoreApplication::processEvents();
    last = TClock::now();
    Cancel = false;
  };

  write.FinalizeMedia = false;
  discImage.VolumeName = "BENCH";
  discImage.SourceTree = source;
  const auto writeStart = TClock::now();
  try {
    discImage.WriteImage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellwyn_bench: burn failed: %s\n", e.what());
    return 1;
  }
  const auto end = TClock::now();
  // Where the longest gap ended, and the write phases before and after it.
  std::printf("ms=%.1f events=%ld max_gap_ms=%.1f gap_end_ms=%.1f gap_phases=%d-%d first_event_ms=%.1f "
              "after_last_event_ms=%.1f\n",
              MsBetween(start, end), events, longestGap, longestGapEnd, longestGapPhases[0], longestGapPhases[1],
              events ? MsBetween(writeStart, first) : -1.0, events ? MsBetween(last, end) : -1.0);
  return 0;
}

int Verify(const std::string& source, const std::string& imagePath) {
  const std::string image = Canonical(imagePath);
  UseImageRecorder(image);
  TDiscRecorder recorder(&LibburniaBackend());
  const auto start = TClock::now();
  recorder.SetDevice(RecorderOf(recorder, image));
  const std::string discPath = recorder.VolumePathNames();
  if (!recorder.MediumPresent(discPath)) {
    std::fprintf(stderr, "pellwyn_bench: no medium in %s\n", discPath.c_str());
    return 2;
  }
  std::unique_ptr<TFileTree> discTree;
  try {
    discTree = recorder.OpenMediumTree(discPath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellwyn_bench: %s\n", e.what());
    return 2;
  }
  const auto opened = TClock::now();
  const long openedKib = PeakKib();
  TPathList sourceList(source), discList(discPath);
  CollectFiles(*discTree, "*.*", discList, true);
  CollectFiles(LocalFileTree(), "/*.*", sourceList, true);
  const auto listed = TClock::now();
  const long listedKib = PeakKib();
  SortPaths(sourceList);
  SortPaths(discList);
  const auto sorted = TClock::now();
  const long sortedKib = PeakKib();
  if (sourceList.size() != discList.size()) {
    std::fprintf(stderr, "pellwyn_bench: wrong file amount: %zu source, %zu disc\n", sourceList.size(),
                 discList.size());
    return 1;
  }
  TCompareProgress progress;
  progress.SetMax = [](int) {};
  progress.Position = [] { return 0; };
  progress.SetPosition = [](int) {};
  progress.ProcessMessages = [] {};
  progress.RepaintWindow = [] {};
  int32_t percent = 0;
  size_t differing = 0;
  const double compareCpu = ThreadCpuMs();
  for (size_t i = 0; i < sourceList.size(); ++i)
    if (!CompareFiles(LocalFileTree(), sourceList.Path(i), *discTree, discList.Path(i), percent, progress))
      ++differing;
  const auto end = TClock::now();
  std::printf("ms=%.1f files=%zu differing=%zu open_ms=%.1f list_ms=%.1f sort_ms=%.1f compare_ms=%.1f "
              "compare_cpu_ms=%.0f peak_kib_opened=%ld peak_kib_listed=%ld peak_kib_sorted=%ld peak_kib=%ld\n",
              MsBetween(start, end), sourceList.size(), differing, MsBetween(start, opened), MsBetween(opened, listed),
              MsBetween(listed, sorted), MsBetween(sorted, end), ThreadCpuMs() - compareCpu, openedKib, listedKib, sortedKib, PeakKib());
  return differing == 0 ? 0 : 1;
}

// Test data: deterministic, incompressible enough, written in large blocks.
class TNoise {
 public:
  explicit TNoise(uint64_t seed) : FState(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  void Fill(char* at, size_t n) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
      const uint64_t v = Next();
      std::memcpy(at + i, &v, 8);
    }
    for (size_t i = n & ~size_t(7); i < n; ++i) at[i] = char(Next());
  }

 private:
  uint64_t FState;
};

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(2);
  }
}

int64_t WriteFile(const std::string& path, int64_t size, TNoise& noise) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(2);
  }
  std::vector<char> block(size_t(std::min<int64_t>(size, 4 << 20)));
  for (int64_t left = size; left > 0;) {
    const size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
    noise.Fill(block.data(), n);
    if (::write(fd, block.data(), n) != ssize_t(n)) {
      std::perror(path.c_str());
      std::exit(2);
    }
    left -= int64_t(n);
  }
  ::close(fd);
  return size;
}

// files spread evenly over folders: a folder of its own every hundred folders, holding
// ninety-nine more.
int MakeMany(const std::string& root, long files, long folders) {
  TNoise noise(1);
  MakeFolder(root);
  int64_t total = 0;
  const long perFolder = files / folders;
  std::string parent;
  for (long f = 0; f < folders; ++f) {
    std::string folder;
    if (f % 100 == 0) {
      parent = root + "/group" + std::to_string(f / 100);
      folder = parent;
    } else {
      folder = parent + "/folder" + std::to_string(f);
    }
    MakeFolder(folder);
    for (long i = 0; i < perFolder; ++i)
      total += WriteFile(folder + "/file" + std::to_string(i) + ".dat", int64_t(noise.Next() % 2048), noise);
  }
  std::printf("files=%ld folders=%ld bytes=%lld\n", perFolder * folders, folders, (long long)total);
  return 0;
}

int MakeBig(const std::string& root) {
  TNoise noise(2);
  MakeFolder(root);
  int64_t total = WriteFile(root + "/big.bin", 1536ll << 20, noise);
  const std::string small = root + "/small";
  MakeFolder(small);
  for (int f = 0; f < 200; ++f) {
    const std::string folder = small + "/dir" + std::to_string(f);
    MakeFolder(folder);
    // About 25 KiB on average: 20,000 files of about 0.5 GB together.
    for (int i = 0; i < 100; ++i)
      total += WriteFile(folder + "/part" + std::to_string(i) + ".bin", int64_t(noise.Next() % 52429), noise);
  }
  std::printf("files=20001 bytes=%lld\n", (long long)total);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: pellwyn_bench size DIR | burn SRC IMG | verify SRC IMG | make-many DIR FILES FOLDERS | "
               "make-big DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "size") return Size(args[1]);
  if (args.size() == 3 && args[0] == "burn") return Burn(args[1], args[2]);
  if (args.size() == 3 && args[0] == "verify") return Verify(args[1], args[2]);
  if (args.size() == 4 && args[0] == "make-many") return MakeMany(args[1], std::atol(args[2].c_str()), std::atol(args[3].c_str()));
  if (args.size() == 2 && args[0] == "make-big") return MakeBig(args[1]);
  return Usage();
}
