#include "cli/recorder_choice.h"

#include <vector>

#include "cli/cli_args.h"
#include "disc/components.h"
#include "drive/drive.h"
#include "fs/handles.h"
#include "measure/measure.h"

namespace {

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

const TRecorderEntry* Named(const std::vector<TRecorderEntry>& entries, const std::string& which) {
  if (IsNumber(which)) {
    const size_t n = size_t(std::stoul(which));
    if (n >= 1 && n <= entries.size()) return &entries[n - 1];
  }
  for (const TRecorderEntry& e : entries)
    if (e.Product == which) return &e;
  const std::string real = RealPath(which);
  const std::string resolved = !real.empty() ? real : AbsoluteFolder(which);
  for (const TRecorderEntry& e : entries)
    if (e.Address == which || e.Address == resolved || RealPath(e.Address) == resolved) return &e;
  return nullptr;
}

}  // namespace

int ChooseRecorder(TDiscRecorder& recorder, const std::optional<std::string>& name, const std::string& command) {
  const std::vector<TRecorderEntry> entries = RecorderEntries(recorder);
  if (entries.empty()) throw TDiscRecorderException("No recorder found");
  const TRecorderEntry* chosen = name ? Named(entries, *name) : &entries.front();
  if (!chosen) throw TUsageError("unknown recorder '" + *name + "' (see 'pellwyn-cli recorders')", command);
  recorder.SetDevice(chosen->Device);
  return chosen->Device;
}
