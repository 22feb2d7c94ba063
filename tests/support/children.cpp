/*
 * Lets a test run this same program as a separate process that writes a folder to an image file
 * through the real disc backend, and read back what that process did. On the test side,
 * ChildWriteCommand builds the command line, optionally wrapped in setpriv, and RunChildWrite runs
 * it through RunTool and collects its stderr mark, exit code and stdout. On the child side,
 * RunChildWriteIfAsked reads the options, points the image-recorder variable at the image and
 * writes to the last recorder the backend lists. Its progress callback creates the ready file,
 * waits on the hold file and closes the given path.
 */
#include "children.h"

#include <QCoreApplication>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "disc/backend.h"
#include "disc/burnia/backend.h"
#include "fixture.h"

namespace {

const char* const ChildFlag = "--child-write";
// On stderr as the child's first word: it ran, whatever became of the write.
const char* const StartedMark = "child write started";

struct TChildOptions {
  std::string Source, Image, Hold, Ready, Close;
};

// The options after SOURCE IMAGE; false when the file-size limit cannot be set.
bool ReadOptions(int argc, char** argv, TChildOptions& o) {
  o.Source = argv[2];
  o.Image = argv[3];
  // Options are read in pairs from argv[4]. Unknown names are skipped, and a lone option at the
  // end is ignored: with argc 7, only argv[4] and argv[5] form a pair.
  for (int a = 4; a + 1 < argc; a += 2) {
    const std::string option = argv[a], value = argv[a + 1];
    if (option == "--hold") o.Hold = value;
    if (option == "--ready") o.Ready = value;
    if (option == "--close") o.Close = value;
    if (option == "--fsize") {
      // The soft and hard limits are both set to the same value, so anything this process writes
      // past N bytes runs into RLIMIT_FSIZE.
      const rlim_t limit = rlim_t(std::strtoll(value.c_str(), nullptr, 10));
      const rlimit r{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return false;
    }
  }
  return true;
}

// Its progress: the ready file and the hold at the first report, the closed path just
// before the first block.
bool OnProgress(TChildOptions& o, const TWriteProgress& p) {
  // Ready is cleared after the first report, so the ready file and the wait on the hold file
  // happen once per write.
  if (!o.Ready.empty()) {
    ::close(::open(o.Ready.c_str(), O_WRONLY | O_CREAT, 0644));
    o.Ready.clear();
    // Polls every 20 ms while the hold file exists, stopping after 3000 sleeps (about a minute)
    // even if it is still there.
    for (int waited = 0; waited < 60000 && ::access(o.Hold.c_str(), F_OK) == 0; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This runs on every report made while the action is waValidatingMedia. Returning false never
  // asks for a cancel.
  if (!o.Close.empty() && p.CurrentAction == waValidatingMedia) ::chmod(o.Close.c_str(), 0);
  return false;
}

}  // namespace

int RunChildWriteIfAsked(int argc, char** argv) {
  // Returns -1 so main goes on as a normal test run. A child needs the flag first, then SOURCE and
  // IMAGE.
  if (argc < 4 || std::strcmp(argv[1], ChildFlag) != 0) return -1;
  // The mark is printed before the options are read, so a child that exits 3 because the limit
  // failed still counts as started.
  std::fprintf(stderr, "%s\n", StartedMark);
  TChildOptions o;
  if (!ReadOptions(argc, argv, o)) return 3;
  ::setenv("PELLWYN_IMAGE_RECORDERS", (o.Image + "@dvd").c_str(), 1);
  try {
    TDiscBackend& b = LibburniaBackend();
    TImageRequest request;
    request.SourceTree = o.Source;
    b.Open(b.RecorderCount() - 1, duWrite)->Write(request, [&](const TWriteProgress& p) { return OnProgress(o, p); });
  } catch (const TDiscException& e) {
    std::printf("%s\n", e.what());
    return 0;
  }
  std::printf("OK\n");
  return 0;
}

QStringList ChildWriteCommand(const QStringList& arguments, bool unprivileged) {
  QStringList command;
  if (unprivileged) command << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups";
  // The application path starts this same binary, so its main takes the child branch.
  command << QCoreApplication::applicationFilePath() << ChildFlag << arguments;
  return command;
}

TChildWrite RunChildWrite(const QStringList& arguments, bool unprivileged) {
  const QStringList command = ChildWriteCommand(arguments, unprivileged);
  const TToolResult r = RunTool(command[0], command.mid(1));
  TChildWrite child;
  // Stays false when no mark was printed, for example when the program never ran under setpriv.
  child.Started = r.Err.startsWith(StartedMark);
  child.ExitCode = r.ExitCode;
  child.Said = QString::fromLocal8Bit(r.Out).trimmed();
  // Combines the exit code and both streams into one text for failure messages. Said holds only
  // the trimmed stdout.
  child.Output = QString("exit %1: ").arg(r.ExitCode) + QString::fromLocal8Bit(r.Out + r.Err);
  return child;
}
