#pragma once
// Image files that stand in for recorders, read from PELLWYN_IMAGE_RECORDERS: set, its
// entries; unset, Pellwyn.iso in the home folder; set but empty, none.
#include <cstdint>
#include <string>
#include <vector>

struct TImageRecorderEntry {
  std::string Path;               // absolute, folders resolved
  int64_t CapacitySectors = -1;   // -1: whatever the library reports
};

// A capacity text: bytes with an optional K/M/G suffix (powers of 1024), or one of
// cd, dvd, dvd-dl, bd. False for anything else, or for less than one sector.
bool ParseImageCapacity(const std::string& text, int64_t& sectors);

// Entries separated by ":", each "path" or "path@capacity". Entries that cannot be
// recorders are left out; each one left out adds a line to complaints.
std::vector<TImageRecorderEntry> ParseImageRecorders(const std::string& text, std::vector<std::string>& complaints);

// The image file offered when PELLWYN_IMAGE_RECORDERS is unset: Pellwyn.iso in the home
// folder ($HOME when it is an absolute path, else the user's entry in the password
// database); "" when there is no home folder.
std::string DefaultImageFile();

// The image recorders the environment asks for: the entries of PELLWYN_IMAGE_RECORDERS
// when it is set (none when it is empty), DefaultImageFile() with a DVD's capacity when
// it is unset. The default goes through the same checks as an entry.
std::vector<TImageRecorderEntry> ImageRecordersFromEnvironment(std::vector<std::string>& complaints);
