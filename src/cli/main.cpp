#include <QCoreApplication>

#include "cli/cli.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "disc/program.h"
#include "measure/measure.h"

int main(int argc, char** argv) {
  KeepStandardStreams();
  SetProgramName("pellwyn-cli");
  // Before any thread starts, so that every thread leaves the signals to the watcher.
  WatchInterrupts();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The sleep lock speaks D-Bus, which wants an application object.
  QCoreApplication app(argc, argv);
  ReadNumberSeparators();
  return RunCli(arguments);
}
