#pragma once
// Drives the system has that the user cannot open: libburn leaves them out without a
// word, and a user without a drive in the list needs to know why and what to do.
#include <string>
#include <vector>

// One line for stderr: the device, the system's reason and, for a refused permission,
// how to get it (the group that owns the device, or the desktop session's rights).
std::string DriveAccessAdvice(const std::string& device, int error, const std::string& group);

// The lines for each of prefix0 .. prefix31 that exists, is not in listed, and cannot be
// opened for reading and writing.
std::vector<std::string> UnusableDrives(const std::vector<std::string>& listed, const std::string& prefix = "/dev/sr");
