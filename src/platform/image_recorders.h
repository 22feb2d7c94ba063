#pragma once
// Image files that stand in for recorders, read from PELLWYN_IMAGE_RECORDERS.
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
