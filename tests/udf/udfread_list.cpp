// Lists a UDF image through libudfread: "D path" for folders, "F path size read fnv"
// for files, with an FNV-1a 64 of every byte read. usage: udfread_list IMAGE
#include <udfread/udfread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared volume handle for Walk; main sets it before the first call.
udfread* Volume = nullptr;

void Walk(const std::string& path) {
  UDFDIR* dir = udfread_opendir(Volume, path.c_str());
  if (!dir) {
    std::printf("! cannot open %s\n", path.c_str());
    return;
  }
  udfread_dirent entry;
  while (udfread_readdir(dir, &entry)) {
    // Skipping "." and ".." keeps the recursion from revisiting the same folder forever.
    if (!std::strcmp(entry.d_name, ".") || !std::strcmp(entry.d_name, "..")) continue;
    // The root gets no extra slash: "/" plus "A" gives "/A", and "/A" plus "b" gives "/A/b".
    const std::string full = (path == "/" ? "" : path) + "/" + entry.d_name;
    if (entry.d_type == UDF_DT_DIR) {
      std::printf("D %s\n", full.c_str());
      Walk(full);
      continue;
    }
    UDFFILE* file = udfread_file_open(Volume, full.c_str());
    if (!file) {
      std::printf("! cannot open %s\n", full.c_str());
      continue;
    }
    uint64_t hash = 1469598103934665603ULL;
    int64_t total = 0;
    std::vector<unsigned char> buffer(1 << 20);
    ssize_t n;
    while ((n = udfread_file_read(file, buffer.data(), buffer.size())) > 0) {
      for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buffer[size_t(i)]) * 1099511628211ULL;
      total += n;
    }
    // The F line is still printed after a read error, so its read total may fall short of the
    // reported size.
    if (n < 0) std::printf("! read error in %s\n", full.c_str());
    std::printf("F %s %" PRId64 " %" PRId64 " %016" PRIx64 "\n", full.c_str(), int64_t(udfread_file_size(file)), total,
                hash);
    udfread_file_close(file);
  }
  udfread_closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong argument count exits with 2 and prints nothing.
  if (argc != 2) return 2;
  Volume = udfread_init();
  if (udfread_open(Volume, argv[1]) < 0) {
    std::printf("! udfread_open failed\n");
    return 1;
  }
  std::printf("V %s\n", udfread_get_volume_id(Volume));
  Walk("/");
  udfread_close(Volume);
  return 0;
}
