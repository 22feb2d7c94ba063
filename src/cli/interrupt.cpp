#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> Requested{false};
std::atomic<bool> Running{false};
std::atomic<bool> ReadsOnly{false};

void Leave(const char* text, size_t length) {
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, length);
  ::_exit(130);
}

void Watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (!Running) {
      static const char text[] = "\npellwyn-cli: interrupted; nothing was done\n";
      Leave(text, sizeof text - 1);
    }
    if (Requested && ReadsOnly) {
      static const char text[] = "\npellwyn-cli: interrupted\n";
      Leave(text, sizeof text - 1);
    }
    Requested = true;
  }
}

}  // namespace

void WatchInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Blocked everywhere, libburn's threads included, so no read or write of theirs is
  // cut short by a signal: the watcher alone takes them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A closed pipe must fail a write, not end a burn.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread(Watch, set).detach();
}

bool Interrupted() { return Requested; }

void JobStarted() { Running = true; }

void JobReadsOnly() { ReadsOnly = true; }
