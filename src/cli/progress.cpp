/*
 * Turns a TProgressReport into text on one descriptor. On a terminal, Show redraws one line in
 * place with a carriage return and erase-to-end, built full and then compact to fit the window. In
 * plain mode it writes newline-ended lines. A change of stage shows at once; otherwise FLastShown
 * throttles output. End and Message close an open terminal line before anything else is written.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "measure/measure.h"

namespace {

// text cut to at most width bytes without splitting a UTF-8 character.
std::string Fit(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  size_t n = width;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string Bar(double fraction, int width) {
  // For example, fraction 0.46 with width 20 gives 9.2, rounded to 9 '#' and 11 '-'.
  const int filled = int(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
  return "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '-') + "]";
}

std::string Clock(int32_t seconds) {
  // For example, 125 gives "2:05", and -125 gives "-2:05".
  if (seconds < 0) return "-" + Clock(-seconds);
  const std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" + s : s);
}

std::string BytesText(const TProgressReport& r) {
  if (r.DoneBytes < 0) return "";
  return r.TotalBytes > 0 ? FormatSize(r.DoneBytes) + " of " + FormatSize(r.TotalBytes) : FormatSize(r.DoneBytes);
}

void Join(std::string& line, const std::string& part, const char* gap) {
  if (part.empty()) return;
  if (!line.empty()) line += gap;
  line += part;
}

}  // namespace

std::string PercentText(double fraction) {
  // Floor keeps 0.999 at "99%", so 100% shows only for a full fraction; values outside 0..1 are
  // clamped first.
  return std::to_string(int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
}

TProgressLine::TMode TProgressLine::ModeFor(int fd, bool quiet) {
  if (quiet) return pmQuiet;
  return ::isatty(fd) ? pmTerminal : pmPlain;
}

bool TProgressLine::Write(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(FFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a closed terminal is no reason to stop a burn: the caller decides
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::string TProgressLine::PlainLine(const TProgressReport& r) {
  std::string line = r.Phase;
  if (r.Fraction >= 0) Join(line, PercentText(r.Fraction), " ");
  Join(line, BytesText(r), "  ");
  Join(line, r.Times, "  ");
  Join(line, r.Detail, "  ");
  return line;
}

std::string TProgressLine::TerminalLine(const TProgressReport& r, size_t width) const {
  auto make = [&](bool compact) {
    std::string line = r.Phase;
    if (r.Fraction >= 0) Join(line, Bar(r.Fraction, compact ? 10 : 20) + " " + PercentText(r.Fraction), " ");
    Join(line, BytesText(r), "  ");
    if (compact && r.Elapsed >= 0)
      Join(line, Clock(r.Elapsed) + " / " + Clock(r.Estimated) + ", " + Clock(r.Remaining) + " left", "  ");
    else
      Join(line, r.Times, "  ");
    Join(line, r.Detail, "  ");
    return line;
  };
  std::string line = make(false);
  // The compact form has a 10-wide bar and the m:ss clock in place of Times; if it is still too
  // wide, Fit cuts it.
  if (line.size() > width) line = make(true);
  return Fit(line, width);
}

void TProgressLine::Show(const TProgressReport& report) {
  const auto now = std::chrono::steady_clock::now();
  const std::string& stage = report.Stage.empty() ? report.Phase : report.Stage;
  const bool newPhase = stage != FLastStage;
  if (FMode == pmTerminal) {
    // A redraw a tenth of a second is as much as an eye can follow.
    if (!newPhase && FOpen && now - FLastShown < std::chrono::milliseconds(100)) return;
    winsize ws{};
    // Falls back to 80 when the size cannot be read. Since ws_col is above 0, columns - 1 cannot
    // underflow.
    const size_t columns = ::ioctl(FFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    // One column short of the edge: a full line would wrap on some terminals.
    Write("\r" + TerminalLine(report, columns - 1) + "\033[K");
    FOpen = true;
  } else if (FMode == pmPlain) {
    if (!newPhase && now - FLastShown < std::chrono::seconds(kPlainEverySeconds)) return;
    Write(PlainLine(report) + "\n");
  } else {
    return;
  }
  // Reached only after a write in either mode; quiet mode returns before this, so it keeps no
  // stage or time.
  FLastStage = stage;
  FLastShown = now;
}

void TProgressLine::End() {
  if (FOpen) Write("\n");
  FOpen = false;
  // With the stage cleared, the next Show counts as a new phase and draws at once.
  FLastStage.clear();
}

bool TProgressLine::Message(const std::string& text) {
  End();
  return Write(text + "\n");
}
