// The medium's newest session as a TFileTree, read through libisoburn and libisofs:
// no mount, no privileges, and image files read like drives.
#include <sys/stat.h>

#include <algorithm>

#include "disc/burnia/library.h"
#include "fs/paths.h"

namespace burnia {
namespace {

// The drive and the imported image stay with every reader made from the tree.
struct TMedium {
  std::shared_ptr<TDrive> Drive;
  TIsoImagePtr Image;  // goes before the drive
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

}  // namespace

std::unique_ptr<TFileTree> OpenMediumTree(std::shared_ptr<TDrive> drive) {
  auto medium = std::make_shared<TMedium>();
  medium->Drive = std::move(drive);
  const auto status = isoburn_disc_get_status(medium->Drive->Get());
  const std::string address = medium->Drive->Recorder().Address;
  if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL)
    Fail<TDiscException>("No readable medium in " + address);
  CheckNewestSessionWhole(*medium->Drive);
  medium->Image = ReadImage(medium->Drive->Get());
  return std::make_unique<TMediumTree>(address, medium);
}

}  // namespace burnia
