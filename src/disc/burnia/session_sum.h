#pragma once
// Our own sum over a whole session. libisofs's session sum covers its image alone, not
// the UDF head and tail around it, which readers use as much; so the session carries,
// in the first block after libisofs's image (before the UDF tail: 7-Zip takes anything
// but zeros between the tail's last descriptor and the closing Anchor for damage), an
// MD5 over every block of the session as it lies on the medium, that block counted with
// its sum as zeros. No descriptor points at the block. The head's last two blocks each
// say where it is, so that damage to one of them still leads to the sum.
#include <cstdint>
#include <cstring>

#include <openssl/evp.h>

#include "disc/burnia/library.h"

namespace burnia {

// One MD5 computation, through OpenSSL's libcrypto: its MD5 is a quarter faster than
// libisofs's own, and the session's sum and the check hash every byte of a session.
// Disposed of on every way out.
class TMd5 {
 public:
  TMd5() : FContext(EVP_MD_CTX_new()) {
    if (!FContext || EVP_DigestInit_ex(FContext, EVP_md5(), nullptr) != 1) {
      EVP_MD_CTX_free(FContext);
      throw TDiscException("Cannot start an MD5 computation");
    }
  }
  ~TMd5() { EVP_MD_CTX_free(FContext); }
  TMd5(const TMd5&) = delete;
  TMd5& operator=(const TMd5&) = delete;
  void Add(const void* data, int length) { EVP_DigestUpdate(FContext, data, size_t(length)); }
  void End(char sum[16]) {
    unsigned int length = 0;
    EVP_DigestFinal_ex(FContext, reinterpret_cast<unsigned char*>(sum), &length);
  }
  // Whether what was added has the sum recorded.
  bool Matches(const char recorded[16]) {
    char sum[16];
    End(sum);
    return std::memcmp(sum, recorded, 16) == 0;
  }

 private:
  EVP_MD_CTX* FContext;
};

// Where a session's own sum is and what it says.
struct TSessionSum {
  uint32_t Start = 0;     // the session's first block
  uint32_t Blocks = 0;    // its length
  uint32_t SumBlock = 0;  // where the sum is
  char Md5[16] = {};

  static constexpr char Magic[32] = "Pellwyn session MD5 1";
  static constexpr size_t SumOffset = 48;  // of the MD5 in the sum's block
  // Blocks of the head that say where the sum is, from the session's start.
  static constexpr uint32_t Pointers[2] = {270, 271};

  // The sum's block, or with withSum false a pointer to it.
  void Encode(uint8_t* block, bool withSum) const {
    std::memset(block, 0, 2048);
    std::memcpy(block, Magic, sizeof Magic);
    Put32(block + 32, Start);
    Put32(block + 36, Blocks);
    Put32(block + 40, SumBlock);
    Put32(block + 44, withSum ? 1 : 0);
    if (withSum) std::memcpy(block + SumOffset, Md5, 16);
  }
  static bool Marked(const uint8_t* block) { return std::memcmp(block, Magic, sizeof Magic) == 0; }
  // Whether block, read at `at`, is one of ours for the session at start; fills in the rest.
  bool Decode(const uint8_t* block, uint32_t at, uint32_t start, bool withSum) {
    if (std::memcmp(block, Magic, sizeof Magic) != 0 || Get32(block + 32) != start ||
        Get32(block + 44) != (withSum ? 1u : 0u))
      return false;
    Start = start;
    Blocks = Get32(block + 36);
    SumBlock = Get32(block + 40);
    if (withSum) std::memcpy(Md5, block + SumOffset, 16);
    return SumBlock > start && SumBlock < start + Blocks && (!withSum || at == SumBlock);
  }

 private:
  static void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  }
  static uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

}  // namespace burnia
