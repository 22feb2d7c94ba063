// Placeholder until the local file search lands.
#include "filetree.h"
namespace {
// Every query fails whatever the path: listing returns false, size -1, an empty folder id and no
// reader.
class TStubTree : public TFileTree {
 public:
  bool ListFolder(const std::string&, std::vector<TFileEntry>&) override { return false; }
  int64_t FileSize(const std::string&) override { return -1; }
  TFolderId FolderId(const std::string&) override { return {}; }
  std::unique_ptr<TFileReader> OpenRead(const std::string&) override { return nullptr; }
};
}  // namespace
// One instance for the process, built on the first call.
TFileTree& LocalFileTree() { static TStubTree tree; return tree; }
