// Placeholder until the libburnia backend lands.
#include "disc_backend.h"
namespace {
class TStubBackend : public TDiscBackend {
 public:
  int RecorderCount() override { return 0; }
  std::string RecorderProduct(int) override { return ""; }
  std::string RecorderAddress(int) override { return ""; }
  int64_t FreeSectors(int) override { throw TDiscException("no medium"); }
  bool MediumHeuristicallyBlank(int) override { return true; }
  bool MediumPresent(const std::string&) override { return false; }
  void EjectTray(int) override {}
  void CloseTray(int) override {}
  void WriteImage(int, const TImageRequest&, const WriteProgress&) override { throw TDiscException("not built"); }
  void EraseMedium(int, bool, const EraseProgress&) override { throw TDiscException("not built"); }
  std::unique_ptr<TFileTree> OpenMediumTree(const std::string&) override { throw TDiscException("not built"); }
};
}  // namespace
TDiscBackend& LibburniaBackend() { static TStubBackend b; return b; }
