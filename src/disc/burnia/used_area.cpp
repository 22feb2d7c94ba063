// How far a medium read as one session is in use, by what its content points at.
#include "disc/burnia/used_area.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace burnia {
namespace {

constexpr int kBlock = 2048;
constexpr int kSector = 512;
// How far past the rest of a UDF volume its last Anchor is looked for: UDF puts it at
// the volume's last block or 256 blocks before it.
constexpr int64_t kAnchorReach = 512;

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Whole blocks holding the 512-byte sectors [0, sectorEnd).
int64_t BlocksOfSectors(uint64_t sectorEnd) { return int64_t((sectorEnd + 3) / 4); }

class TUse {
 public:
  TUse(const TBlockReader& read, int64_t limit) : FRead(read), FLimit(limit) {}

  bool Block(int64_t at, std::vector<unsigned char>& into, int count = 1) const {
    into.assign(size_t(count) * kBlock, 0);
    return at >= 0 && at + count <= FLimit && FRead(at, count, reinterpret_cast<char*>(into.data()));
  }
  void Reaches(int64_t end) { FEnd = std::max(FEnd, std::min(end, FLimit)); }
  int64_t End() const { return FEnd; }
  int64_t Limit() const { return FLimit; }
  const TBlockReader& Reader() const { return FRead; }

 private:
  const TBlockReader& FRead;
  int64_t FLimit;
  int64_t FEnd = 0;
};

// The MBR's partitions (a GPT's protective one is left to the GPT), and the GPT's
// partitions and its backup header.
void PartitionTables(TUse& use, const std::vector<unsigned char>& head) {
  if (head[510] == 0x55 && head[511] == 0xAA)
    for (int i = 0; i < 4; ++i) {
      const unsigned char* entry = &head[446 + 16 * i];
      const uint32_t start = Le32(entry + 8), count = Le32(entry + 12);
      if (entry[4] == 0 || entry[4] == 0xEE || count == 0) continue;
      use.Reaches(BlocksOfSectors(uint64_t(start) + count));
    }
  if (std::memcmp(&head[512], "EFI PART", 8) != 0) return;
  const unsigned char* gpt = &head[512];
  use.Reaches(BlocksOfSectors(Le64(gpt + 32) + 1));  // the backup header
  const uint64_t entriesAt = Le64(gpt + 72);
  const uint32_t entries = std::min<uint32_t>(Le32(gpt + 80), 1024), entryBytes = Le32(gpt + 84);
  if (entryBytes < 128 || entryBytes > 4096 || entriesAt > uint64_t(use.Limit()) * 4) return;
  const uint64_t firstByte = entriesAt * kSector, bytes = uint64_t(entries) * entryBytes;
  const int64_t firstBlock = int64_t(firstByte / kBlock);
  const int count = int((firstByte + bytes + kBlock - 1) / kBlock - uint64_t(firstBlock));
  std::vector<unsigned char> table;
  if (count <= 0 || !use.Block(firstBlock, table, count)) return;
  for (uint32_t i = 0; i < entries; ++i) {
    const unsigned char* entry = &table[firstByte % kBlock + size_t(i) * entryBytes];
    static const unsigned char unused[16] = {};
    if (std::memcmp(entry, unused, 16) == 0) continue;
    const uint64_t last = Le64(entry + 40);
    if (last >= Le64(entry + 32)) use.Reaches(BlocksOfSectors(last + 1));
  }
}

// A UDF descriptor tag of this id, recorded for the block it lies in, whose checksum holds.
bool IsTagAt(const std::vector<unsigned char>& b, uint16_t id, int64_t at) {
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += b[i];
  return (b[0] | b[1] << 8) == id && (sum & 0xFF) == b[4] && Le32(&b[12]) == uint32_t(at);
}

void Reaches(TUse& use, uint32_t location, uint32_t bytes) {
  if (bytes > 0) use.Reaches(int64_t(location) + (int64_t(bytes) + kBlock - 1) / kBlock);
}

// The UDF volume found through the Anchor at 256: its descriptor sequences, partition
// and integrity extent, then the last Anchor after them.
void UdfVolume(TUse& use) {
  std::vector<unsigned char> block;
  if (!use.Block(256, block) || !IsTagAt(block, 2, 256)) return;
  use.Reaches(257);
  const uint32_t mainBytes = Le32(&block[16]), mainAt = Le32(&block[20]);
  Reaches(use, mainAt, mainBytes);
  Reaches(use, Le32(&block[28]), Le32(&block[24]));
  const int64_t count = std::min<int64_t>(mainBytes / kBlock, 64);
  for (int64_t i = 0; i < count && use.Block(mainAt + i, block); ++i) {
    if (IsTagAt(block, 8, mainAt + i)) break;  // the terminating descriptor
    if (IsTagAt(block, 5, mainAt + i)) {
      const uint32_t start = Le32(&block[188]), length = Le32(&block[192]);
      if (length > 0) use.Reaches(int64_t(start) + length);
    } else if (IsTagAt(block, 6, mainAt + i)) {
      Reaches(use, Le32(&block[436]), Le32(&block[432]));
    }
  }
  // Only an Anchor of this volume, which names the same descriptor sequences: a later
  // session's head that a cancelled write left holds Anchors of its own.
  std::vector<unsigned char> anchor;
  if (!use.Block(256, anchor)) return;
  const int64_t from = use.End();
  const int64_t to = std::min(use.Limit(), from + kAnchorReach);
  constexpr int kRun = 32;
  for (int64_t at = from; at < to; at += kRun) {
    const int n = int(std::min<int64_t>(kRun, to - at));
    std::vector<unsigned char> run;
    if (!use.Block(at, run, n)) break;
    for (int b = 0; b < n; ++b) {
      std::vector<unsigned char> one(run.begin() + b * kBlock, run.begin() + (b + 1) * kBlock);
      if (IsTagAt(one, 2, at + b) && std::equal(one.begin() + 16, one.begin() + 32, anchor.begin() + 16))
        use.Reaches(at + b + 1);
    }
  }
}

// The El Torito boot images as libisofs finds them (a boot image kept outside the ISO
// 9660 tree included): their blocks on the medium.
void BootImages(TUse& use) {
  struct TSource {
    const TUse* Use;
  } data{&use};
  IsoDataSource source{};
  source.version = 0;
  source.refcount = 1;
  source.open = [](IsoDataSource*) { return 1; };
  source.close = [](IsoDataSource*) { return 1; };
  source.read_block = [](IsoDataSource* s, uint32_t lba, uint8_t* buffer) {
    const TUse* u = static_cast<TSource*>(s->data)->Use;
    std::memset(buffer, 0, kBlock);
    if (int64_t(lba) >= u->Limit()) return int(ISO_DATA_SOURCE_FAILURE);
    return u->Reader()(lba, 1, reinterpret_cast<char*>(buffer)) ? 1 : int(ISO_DATA_SOURCE_FAILURE);
  };
  source.free_data = [](IsoDataSource*) {};
  source.data = &data;
  IsoReadOpts* rawOpts = nullptr;
  if (iso_read_opts_new(&rawOpts, 0) < 0 || !rawOpts) return;
  const TOwned<IsoReadOpts, iso_read_opts_free> options(rawOpts);
  // The plain ISO 9660 tree is enough to find the catalog and its images.
  iso_read_opts_set_no_rockridge(rawOpts, 1);
  iso_read_opts_set_no_joliet(rawOpts, 1);
  iso_read_opts_set_no_iso1999(rawOpts, 1);
  iso_read_opts_set_no_aaip(rawOpts, 1);
  iso_read_opts_set_no_md5(rawOpts, 1);
  IsoImage* rawImage = nullptr;
  if (iso_image_new("", &rawImage) < 0 || !rawImage) return;
  const TIsoImagePtr image(rawImage);
  IsoReadImageFeatures* features = nullptr;
  const int imported = iso_image_import(rawImage, &source, rawOpts, &features);
  const TOwned<IsoReadImageFeatures, iso_read_image_features_destroy> heldFeatures(features);
  TakeMessages();  // what libisofs said of the medium is not the caller's error
  if (imported < 0) return;
  int boots = 0;
  ElToritoBootImage** images = nullptr;
  IsoFile** nodes = nullptr;
  if (iso_image_get_all_boot_imgs(rawImage, &boots, &images, &nodes, 0) != 1) return;
  const TMalloced<ElToritoBootImage*> heldImages(images);
  const TMalloced<IsoFile*> heldNodes(nodes);
  for (int i = 0; i < boots; ++i) {
    if (!nodes || !nodes[i]) continue;
    int count = 0;
    struct iso_file_section* sections = nullptr;
    if (iso_file_get_old_image_sections(nodes[i], &count, &sections, 0) < 0) continue;
    const TMalloced<struct iso_file_section> heldSections(sections);
    for (int s = 0; s < count; ++s) Reaches(use, sections[s].block, sections[s].size);
    // A boot image outside the tree (an EFI partition's) is known by its first block
    // alone; the firmware loads as much as its catalog entry says.
    const int load = images && images[i] ? el_torito_get_load_size(images[i]) : 0;
    if (count > 0 && load > 0) Reaches(use, sections[0].block, uint32_t(load) * kSector);
  }
  uint32_t catalog = 0;
  IsoBoot* catalogNode = nullptr;
  char* content = nullptr;
  off_t size = 0;
  if (iso_image_get_bootcat(rawImage, &catalogNode, &catalog, &content, &size) == 1) {
    const TMalloced<char> heldContent(content);
    Reaches(use, catalog, uint32_t(std::max<off_t>(size, 1)));
  }
}

// Whether the volume descriptors from block 16 on hold El Torito's boot record: only
// then is the volume's tree imported to find the boot images.
bool HasBootRecord(const std::vector<unsigned char>& head) {
  for (size_t b = 16; b < 32; ++b) {
    const unsigned char* d = &head[b * kBlock];
    if (std::memcmp(d + 1, "CD001", 5) != 0 || d[0] == 255) return false;
    // A boot record (type 0) whose boot system identifier names El Torito.
    if (d[0] == 0 && std::memcmp(d + 7, "EL TORITO ", 10) == 0) return true;
  }
  return false;
}

}  // namespace

int64_t UsedAreaEnd(const TBlockReader& read, int64_t limit) {
  TUse use(read, limit);
  std::vector<unsigned char> head;
  if (!use.Block(0, head, 32)) return 0;
  const TVolumeSeen seen = SeeVolume(read);
  if (seen.Iso) use.Reaches(seen.Blocks);
  PartitionTables(use, head);
  UdfVolume(use);
  if (seen.Iso && HasBootRecord(head)) BootImages(use);
  return use.End();
}

int64_t UsedAreaEnd(burn_drive* drive) {
  int capacity = 0;
  // A medium of unknown size: what its content points at, up to where the reads fail.
  const int64_t limit = burn_get_read_capacity(drive, &capacity, 0) > 0 ? capacity : int64_t(1) << 31;
  const TBlockReader read = [drive](int64_t first, int count, char* out) {
    off_t got = 0;
    const off_t want = off_t(count) * kBlock;
    // bit1: no message for a read error; what cannot be read counts as nothing.
    return burn_read_data(drive, off_t(first) * kBlock, out, want, &got, 2) > 0 && got == want;
  };
  const int64_t end = UsedAreaEnd(read, limit);
  TakeMessages();
  return end;
}

}  // namespace burnia
