#pragma once
// The recorder list, the medium's free space and the capacity status line.
#include <cstdint>
#include <string>
#include <vector>

class TDiscRecorder;
class TDiscWrite;

// Product ids of the recorders in enumeration order. A recorder whose id is empty or
// cannot be read is left out silently; a failure to count the recorders raises.
std::vector<std::string> RecorderProducts(TDiscRecorder& recorder);

// Selects the recorder by product id, then answers its medium's free bytes; 0 when
// anything fails. Never raises; busy, when given, receives why the recorder could not be
// asked because it is in use.
int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, const std::string& product,
                        std::string* busy = nullptr);

std::string CapacityStatusText(int64_t folderBytes, int64_t freeBytes);
