/*
 * Routes a command's output: results go to stdout through stdio, and errors and information go
 * through the progress line on stderr, which first ends any open progress line. The first failed
 * write's errno is kept in FLostError. Delivered, called last, flushes stdout again and turns a
 * kept error into status 3 with a message on stderr.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
bool gStdoutClosed = false;
}  // namespace

void KeepStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A descriptor counts as missing only when fcntl fails with EBADF; any other failure leaves it
    // alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) gStdoutClosed = true;
    // The lowest free number is fd itself, as 0 to fd - 1 are open by now.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

TCliOutput::TCliOutput(bool quiet)
    : FQuiet(quiet), FProgress(STDERR_FILENO, TProgressLine::ModeFor(STDERR_FILENO, quiet)) {}

void TCliOutput::Result(const std::string& text) {
  FProgress.End();
  if (gStdoutClosed) return Lost(EBADF);
  if (std::fputs((text + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) Lost(errno);
}

void TCliOutput::Error(const std::string& text) {
  if (!FProgress.Message("pellwyn-cli: " + text)) Lost(errno);
}

void TCliOutput::Info(const std::string& text) {
  if (!FQuiet) FProgress.Message(text);
}

void TCliOutput::Lost(int error) {
  // Only the first loss is kept, and an errno of 0 becomes EIO so the loss still counts.
  if (!FLostError) FLostError = error ? error : EIO;
}

int TCliOutput::Delivered(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Lost(errno);
  if (!FLostError) return status;
  FProgress.Message(std::string("pellwyn-cli: the result could not be written: ") + std::strerror(FLostError));
  return 3;
}
