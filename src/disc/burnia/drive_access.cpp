/*
 * Finds drives under a device prefix that exist but are missing from libburn's list, and learns
 * why each one fails an exclusive read-write open. UnusableDrives passes each errno and owning
 * group to DriveAccessAdvice, which turns it into one advice line. KernelDriveProduct reads a
 * drive's model from sysfs rather than from the drive, so it still works while another program
 * holds the drive.
 */
#include "disc/burnia/drive_access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fs/handles.h"

std::string DriveAccessAdvice(const std::string& device, int error, const std::string& group) {
  std::string text = device + " cannot be opened for reading and writing (" + std::strerror(error) + ")";
  if (error == EBUSY) text += ": another program is using it; start Pellwyn again once it is done";
  // For a refused permission, an empty group falls back to cdrom; with group disk the line
  // suggests "sudo adduser $USER disk".
  if (error == EACCES || error == EPERM)
    text += ": add your user to the group " + (group.empty() ? std::string("cdrom") : group) +
            " (sudo adduser $USER " + (group.empty() ? std::string("cdrom") : group) +
            ", then log in again), or start Pellwyn from a desktop session that grants you the drive";
  return text;
}

std::vector<TUnopenedDrive> UnopenedDrives(const std::vector<std::string>& listed, const std::string& prefix) {
  std::vector<TUnopenedDrive> drives;
  // Only prefix0 through prefix31 are tried, and nodes that stat cannot find are skipped.
  for (int n = 0; n < 32; ++n) {
    const std::string device = prefix + std::to_string(n);
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) continue;
    if (std::find(listed.begin(), listed.end(), device) != listed.end()) continue;
    // Exclusive, as libburn opens it: a drive another program writes answers EBUSY.
    const TFd fd(::open(device.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() >= 0) continue;  // it opens: libburn left it out for another reason of its own
    // errno is saved before getgrgid, which may change it.
    const int error = errno;
    // A gid with no group entry gives an empty group, so the advice names cdrom.
    const group* owner = ::getgrgid(st.st_gid);
    drives.push_back({device, error, owner ? owner->gr_name : ""});
  }
  return drives;
}

std::vector<std::string> UnusableDrives(const std::vector<std::string>& listed, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const TUnopenedDrive& d : UnopenedDrives(listed, prefix))
    lines.push_back(DriveAccessAdvice(d.Device, d.Error, d.Group));
  return lines;
}

std::string KernelDriveProduct(const std::string& device) {
  const size_t slash = device.rfind('/');
  // Keeps the base name, so /dev/sr1 becomes sr1; a name without a slash is used whole.
  const std::string name = device.substr(slash == std::string::npos ? 0 : slash + 1);
  // The model field of the drive's INQUIRY answer, which is libburn's product id.
  const TFileHandle file(std::fopen(("/sys/block/" + name + "/device/model").c_str(), "re"));
  if (!file) return "";
  char text[64] = "";
  // At most 63 bytes are read, so a longer model is cut short.
  const size_t n = std::fread(text, 1, sizeof text - 1, file.get());
  std::string product(text, n);
  // Strips trailing blanks, newlines and NULs, so "DVD RW  \n" becomes "DVD RW".
  while (!product.empty() && (product.back() == ' ' || product.back() == '\t' || product.back() == '\n' ||
                              product.back() == '\r' || product.back() == '\0'))
    product.pop_back();
  return product;
}
