#pragma once
// A job's progress on stderr: on a terminal, one line redrawn in place; elsewhere (a
// pipe, a log file), a plain line when the phase changes and every few seconds; with
// --quiet, nothing.
#include <chrono>
#include <cstdint>
#include <string>

struct TProgressReport {
  std::string Phase;       // "Writing data", "Verify file: 3 from 10"
  // A change of stage is shown at once; "" takes the phase. A verification is one stage
  // over all its files, or a plain log would get a line per file.
  std::string Stage;
  double Fraction = -1;    // 0..1; below 0: no bar
  std::string Times;       // JobTimeText, or ""
  int64_t DoneBytes = -1;  // below 0: no bytes
  int64_t TotalBytes = 0;
  std::string Detail;      // "Compare: /src/a.txt", or ""
  // The compact times for a narrow terminal.
  int32_t Elapsed = -1, Estimated = 0, Remaining = 0;
};

// "45%": a fraction (0..1) in whole percent, rounded down.
std::string PercentText(double fraction);

class TProgressLine {
 public:
  enum TMode { pmTerminal, pmPlain, pmQuiet };
  TProgressLine(int fd, TMode mode) : FFd(fd), FMode(mode) {}
  ~TProgressLine() { End(); }
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // The mode for stderr as it is: a terminal or not, unless quiet.
  static TMode ModeFor(int fd, bool quiet);

  void Show(const TProgressReport& report);
  // Leaves the line as it stands and moves below it; the next Show starts afresh.
  void End();
  // A message on a line of its own, below the progress line; false when it could not be
  // written whole (errno says why).
  bool Message(const std::string& text);

  // Seconds between plain lines of one phase.
  static constexpr int kPlainEverySeconds = 5;

 private:
  std::string TerminalLine(const TProgressReport& r, size_t width) const;
  static std::string PlainLine(const TProgressReport& r);
  bool Write(const std::string& text);

  int FFd;
  TMode FMode;
  bool FOpen = false;  // a terminal line is on screen, the cursor at its end
  std::string FLastStage;
  std::chrono::steady_clock::time_point FLastShown{};
};
