#pragma once
// The recorder list, the medium's free space and the capacity status line.
#include <cstdint>
#include <string>
#include <vector>

class TDiscRecorder;
class TDiscWrite;

// One recorder of the list: its number among the recorder's devices (from 1), product
// id and address, and whether another program held it when it was listed.
struct TRecorderEntry {
  int Device = 0;
  std::string Product;
  std::string Address;
  bool InUse = false;
};

// The recorders in enumeration order. A recorder whose id is empty or cannot be read is
// left out silently; a failure to count the recorders raises.
std::vector<TRecorderEntry> RecorderEntries(TDiscRecorder& recorder);
// Their product ids.
std::vector<std::string> RecorderProducts(TDiscRecorder& recorder);

// What the current recorder of write holds: no usable medium, a blank one, one that takes more
// sessions, or one that takes none (a closed write-once disc among them). Never raises.
enum TMediumState { msNone, msBlank, msAppendable, msClosed };
TMediumState MediumState(TDiscWrite& write);
// "none", "blank", "appendable", "closed".
std::string MediumStateText(TMediumState state);

// Selects the recorder by product id, then answers its medium's free bytes; 0 when
// anything fails. Never raises; why, when given, receives why the medium could not be
// asked or takes nothing at all (the recorder in use, no medium, the tray open, a
// closed write-once disc, no permission), and stays empty when the medium answered.
int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, const std::string& product,
                        std::string* why = nullptr);

// The same for the recorder with that device number (two drives of one model share a
// product id).
int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, int device, std::string* why = nullptr);

std::string CapacityStatusText(int64_t folderBytes, int64_t freeBytes);
