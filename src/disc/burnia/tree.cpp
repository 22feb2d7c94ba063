// The medium's newest session as a TFileTree, read through libisoburn and libisofs:
// no mount, no privileges, and image files read like drives.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "disc/burnia/library.h"
#include "fs/paths.h"

namespace burnia {
namespace {

// The drive and the imported image stay with every reader made from the tree.
struct TMedium {
  std::shared_ptr<TDrive> Drive;
  TIsoImagePtr Image;  // goes before the drive
  int SessionStart = -1;  // the newest session's first block; -1 when unknown
};

class TStreamReader : public TFileReader {
 public:
  TStreamReader(std::shared_ptr<TMedium> medium, TOpenStreamPtr stream, int64_t size)
      : FMedium(std::move(medium)), FStream(std::move(stream)), FSize(size) {}
  int64_t Size() const override { return FSize; }
  bool ReadExact(void* buffer, size_t n) override {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
      // libisofs answers an int: ask for bounded pieces.
      const int got = iso_stream_read(FStream.get(), p, std::min(n, size_t(1) << 20));
      if (got <= 0) return false;
      p += got;
      n -= size_t(got);
    }
    return true;
  }

 private:
  std::shared_ptr<TMedium> FMedium;
  TOpenStreamPtr FStream;  // goes before the medium
  int64_t FSize;
};

class TMediumTree : public TFileTree {
 public:
  TMediumTree(std::string root, std::shared_ptr<TMedium> medium) : FRoot(std::move(root)), FMedium(std::move(medium)) {}

  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    IsoNode* node = Lookup(folder);
    if (!node || iso_node_get_type(node) != LIBISO_DIR) return false;
    IsoDirIter* raw = nullptr;
    if (iso_dir_get_children(reinterpret_cast<IsoDir*>(node), &raw) < 0) return false;
    const TDirIterPtr iter(raw);
    IsoNode* child = nullptr;
    while (iso_dir_iter_next(iter.get(), &child) == 1) {
      const auto type = iso_node_get_type(child);
      if (type != LIBISO_DIR && type != LIBISO_FILE) continue;  // as on the local side
      TFileEntry e;
      e.Name = iso_node_get_name(child);
      e.Attr = type == LIBISO_DIR ? faDirectory : faArchive;
      if (!(iso_node_get_mode(child) & S_IWUSR)) e.Attr |= faReadOnly;
      if (type == LIBISO_DIR) e.Id = IdOf(child);
      else e.TakenOver = WrittenBefore(reinterpret_cast<IsoFile*>(child));
      entries.push_back(e);
    }
    return true;
  }

  int64_t FileSize(const std::string& path) override {
    IsoNode* node = Lookup(path);
    if (!node) return -1;
    if (iso_node_get_type(node) == LIBISO_FILE) return int64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(node)));
    return iso_node_get_type(node) == LIBISO_DIR ? 0 : -1;
  }

  TFolderId FolderId(const std::string& folder) override {
    IsoNode* node = Lookup(folder);
    return node && iso_node_get_type(node) == LIBISO_DIR ? IdOf(node) : TFolderId{};
  }

  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override {
    IsoNode* node = Lookup(path);
    if (!node || iso_node_get_type(node) != LIBISO_FILE) return nullptr;
    TOpenStreamPtr stream = OpenFileStream(reinterpret_cast<IsoFile*>(node));
    if (!stream) return nullptr;
    return std::make_unique<TStreamReader>(FMedium, std::move(stream),
                                           int64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(node))));
  }

 private:
  // The medium has no links, so a node's identity cannot repeat on a path; its
  // address keeps folders apart.
  static TFolderId IdOf(IsoNode* node) { return {1, uint64_t(reinterpret_cast<uintptr_t>(node))}; }

  // Data before the newest session's start was written by an earlier one; libisofs
  // gives an empty file a block of its own session too.
  bool WrittenBefore(IsoFile* file) const {
    if (FMedium->SessionStart <= 0) return false;
    int count = 0;
    iso_file_section* sections = nullptr;
    if (iso_file_get_old_image_sections(file, &count, &sections, 0) != 1) return false;
    const bool before = count > 0 && sections[0].block < uint32_t(FMedium->SessionStart);
    std::free(sections);
    return before;
  }

  IsoNode* Lookup(const std::string& path) {
    if (path.compare(0, FRoot.size(), FRoot) != 0) return nullptr;
    std::string rest = path.substr(FRoot.size());
    if (!rest.empty() && rest[0] != '/') return nullptr;
    rest = WithoutTrailingSlashes(rest);
    if (rest.empty()) rest = "/";
    IsoNode* node = nullptr;
    if (iso_tree_path_to_node(FMedium->Image.get(), rest.c_str(), &node) != 1) return nullptr;
    return node;
  }

  std::string FRoot;
  std::shared_ptr<TMedium> FMedium;
};

// The newest session's first block as the table of contents gives it: where a medium
// is read as one session from block 0 (image files, overwriteable discs), libisoburn's
// msc1 says 0 and only its emulated table tells the sessions apart. -1 when unknown.
int NewestSessionStart(burn_drive* drive) {
  const TTocDiscPtr disc(isoburn_toc_drive_get_disc(drive));
  int count = 0;
  isoburn_toc_session** sessions = disc ? isoburn_toc_disc_get_sessions(disc.get(), &count) : nullptr;
  if (!sessions || count < 1) return -1;
  int tracks = 0;
  isoburn_toc_track** t = isoburn_toc_session_get_tracks(sessions[count - 1], &tracks);
  if (!t || tracks < 1) return -1;
  int start = 0, blocks = 0;
  char volume[33];
  if (isoburn_toc_track_get_emul(t[0], &start, &blocks, volume, 0) == 1) return start;
  burn_toc_entry entry {};
  isoburn_toc_track_get_entry(t[0], &entry);
  return entry.extensions_valid & 1 ? entry.start_lba : -1;
}

}  // namespace

std::unique_ptr<TFileTree> OpenMediumTree(std::shared_ptr<TDrive> drive) {
  auto medium = std::make_shared<TMedium>();
  medium->Drive = std::move(drive);
  const auto status = isoburn_disc_get_status(medium->Drive->Get());
  const std::string address = medium->Drive->Recorder().Address;
  if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
    Fail<TDiscException>("No readable medium in " + address);
  CheckNewestSessionWhole(*medium->Drive);
  medium->SessionStart = NewestSessionStart(medium->Drive->Get());
  medium->Image = ReadImage(medium->Drive->Get());
  return std::make_unique<TMediumTree>(address, medium);
}

}  // namespace burnia
