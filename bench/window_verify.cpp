// The verification as the window runs it: the real window, shown, verifying an image
// file against its source, as the burn button's verification does after a write. Prints
// "ms=... pairs=... status=..." where ms is the time of VerifyBurnedFiles alone, the
// figure to set beside `pellwyn_bench verify` on the same image.
//
//   pellwyn_window_verify SRC IMG        (QT_QPA_PLATFORM=offscreen, or xcb under Xvfb)
#include <QApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/application.h"
#include "app/formburn.h"
#include "desktop/shell.h"
#include "measure/measure.h"

namespace {

double ThreadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pellwyn_window_verify SRC IMG\n");
    return 2;
  }
  // The image file is the only recorder, so the window's first recorder is it.
  ::setenv("PELLWYN_IMAGE_RECORDERS", (std::string(argv[2]) + "@dvd-dl").c_str(), 1);
  TApplication app(argc, argv);
  ReadNumberSeparators();
  // Nothing may wait for a person.
  Shell().MessageBox = [](QWidget*, const QString&, const QString& text, TMessageKind) {
    std::fprintf(stderr, "pellwyn_window_verify: message: %s\n", qPrintable(text));
  };
  Shell().PlaySound = [](const std::string&) {};
  Shell().OpenInEditor = [](const std::string&) { return true; };
  TFormBurn form({argv[1]});
  form.show();
  // The window is on screen and painted before the clock starts.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  QElapsedTimer clock;
  size_t pairs = 0;
  qint64 firstPair = -1, lastPair = -1;
  double firstCpu = 0, lastCpu = 0;
  QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
    if (!text.startsWith("Verify file: ")) return;
    if (++pairs == 1) {
      firstPair = clock.elapsed();
      firstCpu = ThreadCpuMs();
    }
    lastPair = clock.elapsed();
    // The processor's clock is a system call: read at the last pair only, not at every one.
    if (text.endsWith(QStringLiteral(" from ") + QString::number(pairs))) lastCpu = ThreadCpuMs();
  });
  clock.start();
  RunHandler([&] { form.VerifyBurnedFiles(); });
  const qint64 ms = clock.elapsed();
  // Where the time went: up to the first pair (the medium opened, both trees listed and
  // sorted), the pairs, and after the last one (its comparison, the result).
  // The window's thread's own processor time for the pairs, which other programs on the
  // machine do not stretch.
  std::printf("ms=%lld pairs=%zu before_pairs_ms=%lld pairs_ms=%lld after_pairs_ms=%lld pairs_cpu_ms=%.0f status=%s\n",
              (long long)ms, pairs, (long long)firstPair, (long long)(lastPair - firstPair), (long long)(ms - lastPair),
              lastCpu - firstCpu, qPrintable(form.StatusText().replace(' ', '_')));
  return form.StatusText() == "All files seems be ok" ? 0 : 1;
}
