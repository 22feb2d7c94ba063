#pragma once
// Drives the system has that the user cannot open: libburn leaves them out without a
// word, and a user without a drive in the list needs to know why and what to do.
#include <string>
#include <vector>

// One line for stderr: the device, the system's reason and, for a refused permission,
// how to get it (the group that owns the device, or the desktop session's rights).
std::string DriveAccessAdvice(const std::string& device, int error, const std::string& group);

// A device of prefix0 .. prefix31 that exists, is not in listed, and cannot be opened
// for reading and writing now: why (errno), and the group that owns it.
struct TUnopenedDrive {
  std::string Device;
  int Error = 0;
  std::string Group;
};
std::vector<TUnopenedDrive> UnopenedDrives(const std::vector<std::string>& listed, const std::string& prefix = "/dev/sr");

// The advice line of each of UnopenedDrives.
std::vector<std::string> UnusableDrives(const std::vector<std::string>& listed, const std::string& prefix = "/dev/sr");

// The product id the kernel read from the drive at device (/dev/srN) when it found it,
// trailing blanks removed, as libburn reads it from the drive itself: known while
// another program holds the drive. "" when the kernel does not say.
std::string KernelDriveProduct(const std::string& device);
