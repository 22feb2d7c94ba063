/*
 * Formats what the image burn command prints and asks: the image's line, a yes-or-no question on
 * the terminal, and the lines and exit status of a block comparison.
 */
#include "cli/burn_image.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "measure/measure.h"

std::string ImageInfoText(const TImageFileInfo& info) {
  return "Image: " + info.Path + ", " + FormatSize(info.Bytes) + " (" + std::to_string(info.Blocks) + " blocks)" +
         (info.VolumeName.empty() ? "" : ", volume \"" + info.VolumeName + "\"") + (info.Hybrid ? ", bootable" : "");
}

// The prompt goes to stderr, keeping stdout for results. Only "y", "Y", "yes" or "Yes" counts as
// yes; end of input counts as no, with asked still true.
bool AskOnTerminal(const std::string& question, bool& asked) {
  asked = ::isatty(STDIN_FILENO) == 1;
  if (!asked) return false;
  std::fputs((question + " [y/N] ").c_str(), stderr);
  std::fflush(stderr);
  char line[64] = "";
  if (!std::fgets(line, sizeof line, stdin)) return false;
  // Cuts the answer at the first line ending that fgets kept.
  const std::string answer(line, strcspn(line, "\r\n"));
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

namespace {

// "blocks 100-131 (32): /a.bin, /dir/b.txt"
std::string RangeText(const TBlockExtent& e) {
  std::string text = "blocks " + std::to_string(e.First) + "-" + std::to_string(e.First + e.Count - 1) + " (" +
                     std::to_string(e.Count) + ")";
  for (size_t i = 0; i < e.Files.size(); ++i) text += (i == 0 ? ": " : ", ") + e.Files[i];
  return text;
}

}  // namespace

std::vector<std::string> BlockReportLines(const TBlockReport& report) {
  if (report.Cancelled) return {"Verify cancelled"};
  if (report.Whole())
    return {"Verify OK: all " + std::to_string(report.TotalBlocks) + " blocks of the image are on the medium as they are"};
  std::vector<std::string> lines{"Verify ERROR"};
  for (const TBlockExtent& e : report.Different) lines.push_back("differs: " + RangeText(e));
  for (const TBlockExtent& e : report.Unreadable) lines.push_back("cannot be read: " + RangeText(e));
  // The count of blocks read is given only when no listed range explains a comparison that was not
  // whole.
  if (report.Different.empty() && report.Unreadable.empty())
    lines.push_back("read " + std::to_string(report.BlocksRead) + " of " + std::to_string(report.TotalBlocks) +
                    " blocks");
  return lines;
}

int BlockReportStatus(const TBlockReport& report) {
  // 130 is the shell's status for an end by SIGINT (128 + 2).
  if (report.Cancelled) return 130;
  return report.Whole() ? 0 : 1;
}
