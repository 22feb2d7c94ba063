/*
 * Builds the fixed texts a job shows: each write phase's name, a line of whole seconds, and a
 * failure message with its closing full stop.
 */
#include "jobs/jobs.h"

#include "disc/backend.h"

std::string WriteActionText(int action) {
  switch (action) {
    case waValidatingMedia: return "Validating media";
    case waFormattingMedia: return "Formatting media";
    case waInitializingHardware: return "Intializing hardware";
    case waCalibratingPower: return "Calibrating power";
    case waWritingData: return "Writing data";
    case waFinalization: return "Finalization";
    case waCompleted: return "Completed";
    default: return "";
  }
}

std::string JobTimeText(int32_t elapsed, int32_t estimated, int32_t remaining) {
  return "Elapsed time: " + std::to_string(elapsed) + " s   Estimated time: " + std::to_string(estimated) +
         " s   Remaining time: " + std::to_string(remaining) + " s";
}

std::string ExceptionMessageText(const std::string& text) {
  // Only a last byte sorting after '.' gets a stop: "Disk full" becomes "Disk full.", while
  // "Done." and "Failed!" ('!' sorts before '.') stay as they are, and so does empty text.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}
