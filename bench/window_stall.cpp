// How long the window's thread goes without handling its events during a verified burn
// on a drive. Run it under the virtual recorder's LD_PRELOAD with drive commands slowed;
// --in-place runs the drive calls on the window's thread, as the program did before
// they ran aside. Prints "max_stall_ms=... status=...".
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/application.h"
#include "app/formburn.h"
#include "desktop/shell.h"
#include "measure/measure.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pellwyn_window_bench FOLDER [--in-place]\n");
    return 2;
  }
  const bool inPlace = argc > 2 && std::strcmp(argv[2], "--in-place") == 0;
  // The drive alone: unset, the variable would add ~/Pellwyn.iso, which a run without the
  // virtual recorder would then burn.
  ::setenv("PELLWYN_IMAGE_RECORDERS", "", 1);
  TApplication app(argc, argv);
  ReadNumberSeparators();
  // Nothing may wait for a person.
  Shell().MessageBox = [](QWidget*, const QString&, const QString& text, TMessageKind) {
    std::fprintf(stderr, "pellwyn_window_bench: message: %s\n", qPrintable(text));
  };
  Shell().PlaySound = [](const std::string&) {};
  Shell().OpenInEditor = [](const std::string&) { return true; };
  TFormBurn form({argv[1]});
  if (inPlace) form.DiscRecorder->Runner = &InPlace();
  form.show();
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  tick.start(5);
  form.CheckBox1->setChecked(true);
  clock.start();
  QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
  longest = std::max(longest, clock.elapsed() - last);
  std::printf("max_stall_ms=%lld ms=%lld status=%s\n", (long long)longest, (long long)clock.elapsed(),
              qPrintable(form.StatusText().replace(' ', '_')));
  return form.StatusText() == "All files seems be ok" ? 0 : 1;
}
