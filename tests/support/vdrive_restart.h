// Test programs that run on the virtual recorder: libburn meets the drive only when the
// library is loaded before it, with its variables set, so such a program starts itself
// again with them and the drive's files in a folder of this run (PELLWYN_VDRIVE_DIR).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// False in the program that runs on the drive; true when it could not be started.
inline bool RestartOnVirtualRecorder(const char* library, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload && std::strstr(preload, library)) return false;
  char folder[] = "/tmp/pellwyn-vdrive-XXXXXX";
  if (::mkdtemp(folder)) {
    const std::string dir = folder;
    ::setenv("PELLWYN_VDRIVE_DIR", dir.c_str(), 1);
    ::setenv("VDRIVE_STATE", (dir + "/state").c_str(), 1);
    ::setenv("VDRIVE_TRACE", (dir + "/trace").c_str(), 1);
    ::setenv("VDRIVE_CONTROL", (dir + "/control").c_str(), 1);
    ::setenv("LD_PRELOAD", library, 1);
    // Set but empty: the drive alone, never the default ~/Pellwyn.iso.
    ::setenv("PELLWYN_IMAGE_RECORDERS", "", 1);
    ::execv("/proc/self/exe", argv);
  }
  std::perror("cannot start again with the virtual recorder");
  return true;
}
