// Lists an image's UDF tree through libudfread, an independent reader: one line per
// entry, "D path" or "F path size md5", paths from the root, sorted by the caller.
#include <QCryptographicHash>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
extern "C" {
#include <udfread/udfread.h>
}

namespace {

// libudfread decodes UCS-2 only: a character outside the BMP comes out as its two
// surrogates, each in UTF-8's three-byte form. Put back together, they show what the
// volume holds.
std::string Recombined(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    if (i + 5 < s.size() && b(i) == 0xED && (b(i + 1) & 0xF0) == 0xA0 && b(i + 3) == 0xED &&
        (b(i + 4) & 0xF0) == 0xB0) {
      const unsigned high = ((b(i + 1) & 0x0F) << 6) | (b(i + 2) & 0x3F);
      const unsigned low = ((b(i + 4) & 0x0F) << 6) | (b(i + 5) & 0x3F);
      const unsigned c = 0x10000 + (high << 10) + low;
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

int Walk(udfread* u, const std::string& path) {
  UDFDIR* d = udfread_opendir(u, path.c_str());
  if (!d) {
    std::printf("ERROR cannot open folder %s\n", path.c_str());
    return 1;
  }
  int errors = 0;
  udfread_dirent e {};
  std::vector<char> buffer(1 << 20);
  while (udfread_readdir(d, &e)) {
    if (!std::strcmp(e.d_name, ".") || !std::strcmp(e.d_name, "..")) continue;
    const std::string full = (path == "/" ? "" : path) + "/" + e.d_name;
    const std::string shown = Recombined(full);
    if (e.d_type == UDF_DT_DIR) {
      std::printf("D %s\n", shown.c_str());
      errors += Walk(u, full);
      continue;
    }
    UDFFILE* f = udfread_file_open(u, full.c_str());
    if (!f) {
      std::printf("ERROR cannot open %s\n", full.c_str());
      ++errors;
      continue;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    ssize_t n = 0;
    int64_t total = 0;
    while ((n = udfread_file_read(f, buffer.data(), buffer.size())) > 0) {
      md5.addData(QByteArrayView(buffer.data(), n));
      total += n;
    }
    const int64_t size = udfread_file_size(f);
    if (n < 0 || total != size) {
      std::printf("ERROR reading %s: %lld of %lld bytes\n", full.c_str(), (long long)total, (long long)size);
      ++errors;
    }
    std::printf("F %s %lld %s\n", shown.c_str(), (long long)size, md5.result().toHex().constData());
    udfread_file_close(f);
  }
  udfread_closedir(d);
  return errors;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  udfread* u = udfread_init();
  if (!u || udfread_open(u, argv[1]) < 0) {
    std::printf("ERROR cannot open %s as UDF\n", argv[1]);
    return 1;
  }
  std::printf("V %s\n", udfread_get_volume_id(u));
  const int errors = Walk(u, "/");
  udfread_close(u);
  return errors ? 1 : 0;
}
