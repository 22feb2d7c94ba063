#pragma once
// A child of the test program that writes a folder to an image file through the disc
// libraries, as another program would, or this one without privileges: a second writer
// of one image, a writer under a file-size limit, a writer whose source closes under it.
#include <QString>
#include <QStringList>

// First thing in the test program's main: runs the child when the arguments ask for one
// ("--child-write SOURCE IMAGE [options]") and answers its exit code; -1 otherwise.
//   --hold F --ready R  makes R once the write has begun, then waits while F exists
//   --fsize N           a file-size limit of N bytes
//   --close P           P is closed to its owner just before the first block is written
// The child prints "OK" or the write's failure, and exits 0 either way.
int RunChildWriteIfAsked(int argc, char** argv);

// The command (program first) that starts this program as such a child; unprivileged,
// as user and group 65534 through setpriv.
QStringList ChildWriteCommand(const QStringList& arguments, bool unprivileged = false);

struct TChildWrite {
  // False when the child never ran: an unprivileged one cannot where the test is not
  // root or the build tree is closed to others. Only then may a test skip.
  bool Started = false;
  int ExitCode = -1;
  QString Said;    // "OK" or the failure's text
  QString Output;  // everything it printed, for a failed check
};

// Runs the child to its end.
TChildWrite RunChildWrite(const QStringList& arguments, bool unprivileged = false);
