/*
 * Maps a user's recorder name to an entry of RecorderEntries' list. It tries the name as a 1-based
 * number, then as a product id, then as an address compared as typed, through RealPath, or made
 * absolute. ChooseRecorder makes the match current. ChooseRecorders only collects device numbers
 * and refuses two names for one device.
 */
#include "cli/recorder_choice.h"

#include <vector>

#include "cli/cli_args.h"
#include "disc/components.h"
#include "drive/drive.h"
#include "fs/handles.h"
#include "measure/measure.h"

namespace {

bool IsNumber(const std::string& text) {
  // At most eight digits, so stoul cannot overflow.
  return !text.empty() && text.size() < 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

const TRecorderEntry* Named(const std::vector<TRecorderEntry>& entries, const std::string& which,
                            const std::string& command) {
  if (IsNumber(which)) {
    const size_t n = size_t(std::stoul(which));
    // An out-of-range number falls through to the product and address checks.
    if (n >= 1 && n <= entries.size()) return &entries[n - 1];
  }
  // Two drives of one model share a product id: which one is meant only the user knows.
  std::vector<const TRecorderEntry*> same;
  for (const TRecorderEntry& e : entries)
    if (e.Product == which) same.push_back(&e);
  if (same.size() > 1) {
    std::string list;
    for (size_t i = 0; i < same.size(); ++i)
      list += (i == 0 ? "" : i + 1 == same.size() ? " and " : ", ") + std::to_string(same[i] - entries.data() + 1) +
              " (" + same[i]->Address + ")";
    throw TUsageError("'" + which + "' fits the recorders " + list + ": name one by its number or address", command);
  }
  if (!same.empty()) return same.front();
  const std::string real = RealPath(which);
  // When RealPath gives an empty string, the name made absolute is compared instead.
  const std::string resolved = !real.empty() ? real : AbsoluteFolder(which);
  for (const TRecorderEntry& e : entries)
    if (e.Address == which || e.Address == resolved || RealPath(e.Address) == resolved) return &e;
  return nullptr;
}

std::vector<TRecorderEntry> Entries(TDiscRecorder& recorder) {
  std::vector<TRecorderEntry> entries = RecorderEntries(recorder);
  // An empty list raises here, so Chosen may take front() without a check.
  if (entries.empty()) throw TDiscRecorderException("No recorder found");
  return entries;
}

const TRecorderEntry& Chosen(const std::vector<TRecorderEntry>& entries, const std::optional<std::string>& name,
                             const std::string& command) {
  const TRecorderEntry* chosen = name ? Named(entries, *name, command) : &entries.front();
  // chosen is null only when a name was given, so *name is set here.
  if (!chosen) throw TUsageError("unknown recorder '" + *name + "' (see 'pellwyn-cli recorders')", command);
  return *chosen;
}

}  // namespace

int ChooseRecorder(TDiscRecorder& recorder, const std::optional<std::string>& name, const std::string& command) {
  const int device = Chosen(Entries(recorder), name, command).Device;
  recorder.SetDevice(device);
  return device;
}

std::vector<int> ChooseRecorders(TDiscRecorder& recorder, const std::vector<std::string>& names,
                                 const std::string& command) {
  const std::vector<TRecorderEntry> entries = Entries(recorder);
  std::vector<int> devices;
  for (size_t i = 0; i < names.size(); ++i) {
    const TRecorderEntry& chosen = Chosen(entries, names[i], command);
    // devices[j] came from names[j], so the message quotes both names that fit one device.
    for (size_t j = 0; j < devices.size(); ++j)
      if (devices[j] == chosen.Device)
        throw TUsageError("the recorder " + chosen.Address + " is named twice ('" + names[j] + "' and '" + names[i] +
                              "')", command);
    devices.push_back(chosen.Device);
  }
  return devices;
}
