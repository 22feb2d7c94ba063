/*
 * Writes descriptor fields into a caller's buffer through TFields, at byte offsets from its base
 * pointer; the caller must give room for every offset. Composite fields are built from the
 * little-endian integer writers. Seal comes last, as its CRC and checksum cover what was written
 * before it.
 */
#include "udf/fields.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "udf/names.h"

namespace udf::detail {

namespace {

// Entry i is i in the top byte, run through eight most-significant-bit-first steps of the
// polynomial.
std::array<uint16_t, 256> CrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    table[i] = c;
  }
  return table;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  // Subtracting 146096 first makes the division round down for negative counts, so earlier dates
  // land in the right era.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = int64_t(yearOfEra) + era * 400 + (*month <= 2);
}

void Identifier(uint8_t* at, const char* ident) {
  // A short identifier is zero-padded; a longer one is cut at 23 bytes.
  std::memset(at, 0, 23);
  std::memcpy(at, ident, std::min<size_t>(std::strlen(ident), 23));
}

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t size) {
  static const std::array<uint16_t, 256> table = CrcTable();
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

void TFields::U16(size_t at, uint16_t v) {
  // Lowest byte first: 0x0102 is written as 0x02, 0x01.
  Base[at] = uint8_t(v);
  Base[at + 1] = uint8_t(v >> 8);
}

void TFields::U32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) Base[at + i] = uint8_t(v >> (8 * i));
}

void TFields::U64(size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) Base[at + i] = uint8_t(v >> (8 * i));
}

void TFields::Bytes(size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), Base + at);
}

// No terminator and no bound: the caller leaves room for strlen(text) bytes.
void TFields::Text(size_t at, const char* text) { std::memcpy(Base + at, text, std::strlen(text)); }

void TFields::Timestamp(size_t at, int64_t unixSeconds) {
  // Years outside 1..9999 do not fit the field's meaning: hold them at its ends.
  constexpr int64_t First = -62135596800;  // 0001-01-01
  constexpr int64_t Last = 253402300799;   // 9999-12-31 23:59:59
  unixSeconds = std::clamp(unixSeconds, First, Last);
  // Division truncates toward zero, so a negative remainder moves into the day before: -1 gives
  // days -1 and seconds 86399, 1969-12-31 23:59:59.
  int64_t days = unixSeconds / 86400;
  int64_t seconds = unixSeconds % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  U16(at, 1 << 12);
  U16(at + 2, uint16_t(year));
  U8(at + 4, uint8_t(month));
  U8(at + 5, uint8_t(day));
  U8(at + 6, uint8_t(seconds / 3600));
  U8(at + 7, uint8_t(seconds / 60 % 60));
  U8(at + 8, uint8_t(seconds % 60));
  // The three sub-second bytes stay zero, as the input holds whole seconds.
  U8(at + 9, 0);
  U8(at + 10, 0);
  U8(at + 11, 0);
}

void TFields::Charspec(size_t at) {
  std::memset(Base + at, 0, 64);
  Text(at + 1, "OSTA Compressed Unicode");
}

void TFields::DomainId(size_t at) {
  U8(at, 0);
  Identifier(Base + at + 1, "*OSTA UDF Compliant");
  std::memset(Base + at + 24, 0, 8);
  U16(at + 24, UdfRevision);
  U8(at + 26, 3);  // hard and soft write protection: nobody is to change this volume
}

void TFields::ImplementationId(size_t at) {
  U8(at, 0);
  Identifier(Base + at + 1, "*Pellwyn");
  std::memset(Base + at + 24, 0, 8);  // OS class and identifier undefined
}

void TFields::UdfId(size_t at, const char* ident) {
  U8(at, 0);
  Identifier(Base + at + 1, ident);
  std::memset(Base + at + 24, 0, 8);
  U16(at + 24, UdfRevision);
}

void TFields::PlainId(size_t at, const char* ident) {
  U8(at, 0);
  Identifier(Base + at + 1, ident);
  std::memset(Base + at + 24, 0, 8);
}

void TFields::DString(size_t at, size_t size, const std::u32string& text) {
  // Cut to size - 1 so the last byte holds the length; an empty text leaves all zeros. Example:
  // size 32 and "Photos" give 7 CS0 bytes and 7 in byte 31.
  const std::vector<uint8_t> chars = EncodeCs0(CutToFit(text, size - 1));
  std::memset(Base + at, 0, size);
  Bytes(at, chars);
  U8(at + size - 1, uint8_t(chars.size()));
}

void TFields::ExtentAd(size_t at, uint32_t bytes, uint32_t block) {
  U32(at, bytes);
  U32(at + 4, block);
}

void TFields::LongAd(size_t at, uint32_t bytes, uint32_t logicalBlock, uint32_t uniqueId) {
  U32(at, bytes);
  U32(at + 4, logicalBlock);
  U16(at + 8, 0);
  U16(at + 10, 0);
  U32(at + 12, uniqueId);
}

void TFields::ShortAd(size_t at, uint32_t lengthAndType, uint32_t logicalBlock) {
  U32(at, lengthAndType);
  U32(at + 4, logicalBlock);
}

void TFields::Seal(TTagId id, size_t length, uint32_t location) {
  U16(0, id);
  U16(2, TagVersion);
  U8(5, 0);
  U16(6, TagSerial);
  // length includes the tag: 512 gives a CRC over 496 bytes.
  U16(8, Crc16(Base + TagSize, length - TagSize));
  U16(10, uint16_t(length - TagSize));
  U32(12, location);
  uint8_t sum = 0;
  // Sums the other fifteen tag bytes modulo 256, skipping byte 4 where it goes, after the CRC and
  // location it covers.
  for (size_t i = 0; i < TagSize; ++i)
    if (i != 4) sum = uint8_t(sum + Base[i]);
  U8(4, sum);
}

}  // namespace udf::detail
