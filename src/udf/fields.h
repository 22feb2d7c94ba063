#pragma once
// Little helpers that put the volume's recurring fields into a block: integers in
// little-endian order, descriptor tags, timestamps, entity identifiers, dstrings and
// allocation descriptors. Offsets are the fields' byte positions within a descriptor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "udf/volume.h"

namespace udf::detail {

// Descriptor tag identifiers.
enum TTagId : uint16_t {
  tiPrimary = 1,
  tiAnchor = 2,
  tiImplementationUse = 4,
  tiPartition = 5,
  tiLogicalVolume = 6,
  tiUnallocatedSpace = 7,
  tiTerminating = 8,
  tiIntegrity = 9,
  tiFileSet = 256,
  tiFileIdentifier = 257,
  tiAllocationExtent = 258,
  tiFileEntry = 261,
};

constexpr size_t TagSize = 16;
constexpr uint16_t TagVersion = 2;  // NSR02
constexpr uint16_t TagSerial = 1;
constexpr uint16_t UdfRevision = 0x0102;

uint16_t Crc16(const uint8_t* data, size_t size);  // CRC-ITU-T: polynomial 0x1021, initial 0

// Writes little-endian fields into a descriptor under construction.
class TFields {
 public:
  explicit TFields(uint8_t* base) : Base(base) {}
  void U8(size_t at, uint8_t v) { Base[at] = v; }
  void U16(size_t at, uint16_t v);
  void U32(size_t at, uint32_t v);
  void U64(size_t at, uint64_t v);
  void Bytes(size_t at, const std::vector<uint8_t>& bytes);
  void Text(size_t at, const char* text);  // ASCII, without its terminating zero

  // 12 bytes: type 1 (local time) with offset 0, that is UTC.
  void Timestamp(size_t at, int64_t unixSeconds);
  // 64 bytes: CS0, "OSTA Compressed Unicode".
  void Charspec(size_t at);
  // 32-byte entity identifiers: flags, 23 bytes of identifier, 8 of suffix.
  void DomainId(size_t at);          // "*OSTA UDF Compliant", 1.02, write-protected
  void ImplementationId(size_t at);  // "*Pellwyn"
  void UdfId(size_t at, const char* ident);  // suffix: UDF revision, OS class/id undefined
  void PlainId(size_t at, const char* ident);
  // dstring of `size` bytes: CS0 identifier cut to size - 1 bytes, its length last.
  void DString(size_t at, size_t size, const std::u32string& text);
  void ExtentAd(size_t at, uint32_t bytes, uint32_t block);
  // long_ad into partition 0; `uniqueId` goes into the implementation use of identifiers.
  void LongAd(size_t at, uint32_t bytes, uint32_t logicalBlock, uint32_t uniqueId = 0);
  // short_ad; the extent type is bits 30-31 of the length.
  void ShortAd(size_t at, uint32_t lengthAndType, uint32_t logicalBlock);

  // Fills in the tag at offset 0: identifier, version, serial, CRC over bytes
  // [16, length), its length, location, then the checksum over the tag's 16 bytes.
  void Seal(TTagId id, size_t length, uint32_t location);

 private:
  uint8_t* Base;
};

}  // namespace udf::detail
