#include "drive/drive.h"

#include "platform/disc_components.h"
#include "measure/measure.h"

std::vector<std::string> RecorderProducts(TDiscRecorder& recorder) {
  std::vector<std::string> products;
  const int count = recorder.DeviceCount();
  for (int i = 1; i <= count; ++i) {
    try {
      std::string product = recorder.ProductOf(i);
      if (!product.empty()) products.push_back(std::move(product));
    } catch (...) {
      // A recorder that cannot be asked is simply not offered.
    }
  }
  return products;
}

int64_t MediumFreeBytes(TDiscRecorder& recorder, TDiscWrite& write, const std::string& product,
                        std::string* busy) {
  int32_t sectors = 0;
  try {
    recorder.SetProduct(product);
    sectors = write.FreeSectors();
  } catch (const TDiscBusyException& e) {
    if (busy) *busy = e.what();
    sectors = 0;
  } catch (...) {
    sectors = 0;
  }
  return int64_t(sectors) * 2048;
}

std::string CapacityStatusText(int64_t folderBytes, int64_t freeBytes) {
  return "Size of folder to burn: " + FormatSize(folderBytes) + " --> Free space on this medium: " +
         FormatSize(freeBytes);
}
