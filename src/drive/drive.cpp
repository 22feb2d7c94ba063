/*
 * Answers the window's questions about recorders through TDiscRecorder and TDiscWrite: the
 * recorder list, the medium's state and free space, and the capacity status text. Asking for free
 * space selects a recorder by product id or device number, and that selection stays current after
 * the call.
 */
#include "drive/drive.h"

#include "disc/components.h"
#include "measure/measure.h"

std::vector<TRecorderEntry> RecorderEntries(TDiscRecorder& recorder) {
  std::vector<TRecorderEntry> entries;
  const int count = recorder.DeviceCount();
  // Device numbers count from 1 and backend indexes from 0, hence i - 1 below.
  for (int i = 1; i <= count; ++i) {
    try {
      std::string product = recorder.ProductOf(i);
      if (!product.empty())
        entries.push_back({i, std::move(product), recorder.Backend().RecorderAddress(i - 1),
                           recorder.Backend().RecorderInUse(i - 1)});
    } catch (...) {
      // A recorder that cannot be asked is simply not offered.
    }
  }
  return entries;
}

std::vector<std::string> RecorderProducts(TDiscRecorder& recorder) {
  std::vector<std::string> products;
  for (TRecorderEntry& entry : RecorderEntries(recorder)) products.push_back(std::move(entry.Product));
  return products;
}

TMediumState MediumState(TDiscWrite& write) {
  try {
    // Blank is asked first. Otherwise zero free sectors means closed, a closed-disc exception also
    // counts as closed, and any other failure counts as none.
    if (write.MediaHeuristicallyBlank()) return msBlank;
    return write.FreeSectors() > 0 ? msAppendable : msClosed;
  } catch (const TDiscClosedException&) {
    return msClosed;
  } catch (...) {
    return msNone;
  }
}

std::string MediumStateText(TMediumState state) {
  switch (state) {
    case msBlank: return "blank";
    case msAppendable: return "appendable";
    case msClosed: return "closed";
    default: return "none";
  }
}

namespace {

template <class Select>
int64_t FreeBytesOf(TDiscRecorder& recorder, TDiscWrite& write, const Select& select, std::string* why) {
  int32_t sectors = 0;
  try {
    select();
    // A selection that found no recorder raises here, so that why names it.
    if (!recorder.HasCurrent()) throw TDiscRecorderException("Recorder not available");
    sectors = write.FreeSectors();
  } catch (const TDiscException& e) {
    // Busy, no medium, the tray open, a closed write-once disc, no permission: each
    // says so, rather than a 0 that reads as a medium to erase.
    if (why) *why = e.what();
    sectors = 0;
  } catch (...) {
    sectors = 0;
  }
  // The value is widened to int64 before it is multiplied by the 2048-byte sector, so large media
  // do not overflow int32.
  return int64_t(sectors) * 2048;
}

}  // namespace

int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, const std::string& product,
                        std::string* why) {
  return FreeBytesOf(recorder, write, [&] { recorder.SetProduct(product); }, why);
}

int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, int device, std::string* why) {
  return FreeBytesOf(recorder, write, [&] { recorder.SetDevice(device); }, why);
}

std::string CapacityStatusText(int64_t folderBytes, int64_t freeBytes) {
  return "Size of folder to burn: " + FormatSize(folderBytes) + " --> Free space on this medium: " +
         FormatSize(freeBytes);
}
