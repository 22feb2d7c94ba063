/*
 * Opens the tray of the chosen recorder. It refuses first when the recorder's address matches an
 * image recorder listed in the environment, and it reports the outcome through the result and
 * error callbacks.
 */
#include "cli/eject.h"

#include <exception>
#include <vector>

#include "disc/components.h"
#include "disc/image_recorders.h"
#include "jobs/jobs.h"

namespace {

// Compares the address with each image recorder path exactly; this listing's complaints are
// dropped.
bool IsImageRecorder(const std::string& address) {
  std::vector<std::string> complaints;  // named when the recorders were listed
  for (const TImageRecorderEntry& e : ImageRecordersFromEnvironment(complaints))
    if (e.Path == address) return true;
  return false;
}

}  // namespace

int EjectTray(TDiscRecorder& recorder, const std::function<void(const std::string&)>& result,
              const std::function<void(const std::string&)>& error) {
  const std::string address = recorder.VolumePathNames();
  // Checked before EjectMedia, so an image recorder gets this message and status 3 without
  // EjectMedia being called.
  if (IsImageRecorder(address)) {
    error("the recorder " + address + " is an image file: it has no tray to open");
    return 3;
  }
  try {
    recorder.EjectMedia();
  } catch (const std::exception& e) {
    error(ExceptionMessageText(e.what()));
    return 3;
  }
  result("Tray of " + address + " opened");
  return 0;
}
