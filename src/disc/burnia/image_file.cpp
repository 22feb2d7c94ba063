// A disc image file as its content shows it: the ISO 9660 volume through libisoburn
// and libisofs, else a UDF volume (recognition sequence, Anchor, logical volume), and
// whatever makes it bootable from other than its volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "disc/burnia/image_file.h"

namespace burnia {
namespace {

constexpr int kBlock = 2048;
constexpr int kHeadBlocks = 32;  // the 64 KiB before and around the volume descriptors

uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// An OSTA CS0 dstring (its last byte the length used) as UTF-8.
std::string DecodeDstring(const unsigned char* field, size_t size) {
  const size_t used = std::min<size_t>(field[size - 1], size - 1);
  std::string out;
  if (used < 1) return out;
  if (field[0] == 8) {
    for (size_t i = 1; i < used; ++i) AppendUtf8(out, field[i]);
  } else if (field[0] == 16) {
    for (size_t i = 1; i + 1 < used; i += 2) {
      char32_t c = char32_t(field[i] << 8 | field[i + 1]);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < used) {
        const char32_t low = char32_t(field[i + 2] << 8 | field[i + 3]);
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      AppendUtf8(out, c);
    }
  }
  return out;
}

// A UDF descriptor tag of this id whose checksum holds.
bool IsTag(const unsigned char* b, uint16_t id) {
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += b[i];
  return Le16(b) == id && (sum & 0xFF) == b[4];
}

// BEA01, then NSR02 or NSR03, then TEA01, in the blocks after the system area.
bool HasUdfRecognition(const std::vector<unsigned char>& head) {
  bool extended = false, nsr = false;
  for (int block = 16; block < kHeadBlocks; ++block) {
    const std::string id(reinterpret_cast<const char*>(&head[size_t(block) * kBlock + 1]), 5);
    if (id == "BEA01") extended = true;
    else if (extended && (id == "NSR02" || id == "NSR03")) nsr = true;
    else if (id == "TEA01") return extended && nsr;
    else if (id != "CD001" && id != "BOOT2" && id != "CDW02") return false;
  }
  return false;
}

// The logical volume's name, through the Anchor at block 256 and the main volume
// descriptor sequence; false when there is no Anchor.
bool UdfVolumeName(const TBlockReader& read, std::string& name) {
  std::vector<unsigned char> block(kBlock);
  char* raw = reinterpret_cast<char*>(block.data());
  if (!read(256, 1, raw) || !IsTag(block.data(), 2)) return false;
  const int64_t count = std::min<int64_t>(Le32(&block[16]) / kBlock, 64);
  const int64_t location = Le32(&block[20]);
  for (int64_t i = 0; i < count && read(location + i, 1, raw); ++i) {
    if (IsTag(block.data(), 8)) break;  // the terminating descriptor
    if (IsTag(block.data(), 6)) {
      name = DecodeDstring(&block[84], 128);
      break;
    }
  }
  return true;
}

[[noreturn]] void NoImage(const std::string& path, const std::string& why) {
  throw TDiscImageException(path + " is no disc image: " + why);
}

// A boot area beside the volume: an MBR's signature, or a GPT header in block 1 of 512 bytes.
bool HasPartitionTable(const std::vector<unsigned char>& head) {
  return (head[510] == 0x55 && head[511] == 0xAA) || std::memcmp(&head[512], "EFI PART", 8) == 0;
}

// Whether libisofs finds an El Torito boot catalog in the image.
bool HasElTorito(const std::string& path) {
  IsoDataSource* source = nullptr;
  if (iso_data_source_new_from_file(path.c_str(), &source) < 0 || !source) return false;
  const TOwned<IsoDataSource, iso_data_source_unref> heldSource(source);
  IsoReadOpts* raw = nullptr;
  if (iso_read_opts_new(&raw, 0) < 0 || !raw) return false;
  const TOwned<IsoReadOpts, iso_read_opts_free> options(raw);
  // The plain ISO 9660 tree is enough to find the catalog.
  iso_read_opts_set_no_rockridge(raw, 1);
  iso_read_opts_set_no_joliet(raw, 1);
  iso_read_opts_set_no_iso1999(raw, 1);
  iso_read_opts_set_no_aaip(raw, 1);
  IsoImage* image = nullptr;
  if (iso_image_new("", &image) < 0 || !image) return false;
  const TIsoImagePtr heldImage(image);
  IsoReadImageFeatures* features = nullptr;
  const int imported = iso_image_import(image, source, raw, &features);
  const TOwned<IsoReadImageFeatures, iso_read_image_features_destroy> heldFeatures(features);
  TakeMessages();  // what libisofs said of the image is not the caller's error
  return imported >= 0 && features && iso_read_image_features_has_eltorito(features) == 1;
}

}  // namespace

TVolumeSeen SeeVolume(const TBlockReader& read) {
  TVolumeSeen seen;
  std::vector<unsigned char> head(size_t(kHeadBlocks) * kBlock);
  if (!read(0, kHeadBlocks, reinterpret_cast<char*>(head.data()))) return seen;
  // libisoburn takes the 64 KiB from us (bit13) and copies the volume id back (mode 1).
  std::vector<char> info(head.begin(), head.end());
  int blocks = 0;
  if (isoburn_read_iso_head(nullptr, 0, &blocks, info.data(), (1 << 13) | 1) > 0) {
    seen.Iso = true;
    seen.Blocks = blocks;
    seen.Name = std::string(info.data(), strnlen(info.data(), 33));
    return seen;
  }
  if (HasUdfRecognition(head)) seen.Udf = UdfVolumeName(read, seen.Name);
  return seen;
}

TImageFileInfo InspectImage(const std::string& path) {
  Initialize();
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) NoImage(path, std::string("it cannot be read: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) NoImage(path, std::string("it cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) NoImage(path, "it is a folder");
  if (!S_ISREG(st.st_mode)) NoImage(path, "it is not a regular file");
  if (st.st_size < 17 * kBlock)
    NoImage(path, "it is too small to hold a volume (" + std::to_string(st.st_size) + " bytes)");
  TImageFileInfo info;
  info.Path = path;
  info.Bytes = st.st_size;
  // A medium holds whole blocks: a last block the file fills in part is written padded with zeros.
  info.Blocks = (st.st_size + kBlock - 1) / kBlock;
  const int64_t fileBlocks = info.Blocks;
  int readError = 0;
  const TBlockReader read = [&](int64_t first, int count, char* out) {
    const size_t want = size_t(count) * kBlock;
    std::memset(out, 0, want);
    if (first + count > fileBlocks && first > 0) return false;
    const ssize_t got = ::pread(fd.Get(), out, want, off_t(first) * kBlock);
    if (got < 0) readError = errno;
    return got >= 0;
  };
  const TVolumeSeen seen = SeeVolume(read);
  if (readError) NoImage(path, std::string("it cannot be read: ") + std::strerror(readError));
  if (!seen.Found()) NoImage(path, "it holds neither an ISO 9660 nor a UDF volume");
  if (seen.Iso && seen.Blocks > fileBlocks)
    NoImage(path, "it is cut short: its volume takes " + std::to_string(seen.Blocks) + " blocks, the file holds " +
                      std::to_string(fileBlocks));
  info.VolumeName = seen.Name;
  std::vector<unsigned char> head(1024);
  info.Hybrid = (::pread(fd.Get(), head.data(), head.size(), 0) == ssize_t(head.size()) && HasPartitionTable(head)) ||
                (seen.Iso && HasElTorito(path));
  return info;
}

}  // namespace burnia
