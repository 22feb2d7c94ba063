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
#include <string>

#include "app/application.h"
#include "app/formburn.h"
#include "measure/measure.h"
#include "platform/shell.h"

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
  Shell().OpenInEditor = [](const std::string&) {};
  TFormBurn form({argv[1]});
  form.show();
  // The window is on screen and painted before the clock starts.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  QElapsedTimer clock;
  size_t pairs = 0;
  QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
    if (text.startsWith("Verify file: ")) ++pairs;
  });
  clock.start();
  RunHandler([&] { form.VerifyBurnedFiles(); });
  const qint64 ms = clock.elapsed();
  std::printf("ms=%lld pairs=%zu status=%s\n", (long long)ms, pairs, qPrintable(form.StatusText().replace(' ', '_')));
  return form.StatusText() == "All files seems be ok" ? 0 : 1;
}
