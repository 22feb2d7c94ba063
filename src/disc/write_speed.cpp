/*
 * Reads the write-speed setting. Normal trims and lowercases the text, Multiple turns an "Nx" form
 * into thousandths, and ParseWriteSpeed either scales those thousandths by the medium family's 1x
 * speed from BaseTenths or reads plain kB/s. RequestedWriteSpeed reads the environment and falls
 * back to 0, the maximum, on any text it cannot read.
 */
#include "disc/write_speed.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "disc/program.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string Normal(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string s = text.substr(begin, end - begin);
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// 1x in tenths of kB/s: libburn's figures (CD 176.4, DVD 1385, BD 4496).
int64_t BaseTenths(TMediumKind kind) {
  switch (kind) {
    case mkCd: return 1764;
    case mkDvd: return 13850;
    case mkBd: return 44960;
    case mkUnknown: break;
  }
  return 0;
}

// "4x", "2.4x", "16X": the multiple in thousandths.
std::optional<int64_t> Multiple(const std::string& s) {
  // The last character must be 'x', so the digit loops stop one short of it.
  if (s.size() < 2 || s.back() != 'x') return std::nullopt;
  size_t i = 0;
  int64_t whole = 0;
  for (; i + 1 < s.size() && Digit(s[i]); ++i) {
    // At most five whole digits and three decimals are read. For example, "2.4x" gives 2000 + 4 ×
    // 100 = 2400 thousandths.
    if (i >= 5) return std::nullopt;
    whole = whole * 10 + (s[i] - '0');
  }
  if (i == 0) return std::nullopt;
  int64_t thousandths = whole * 1000;
  if (s[i] == '.') {
    ++i;
    int64_t scale = 100;
    const size_t first = i;
    for (; i + 1 < s.size() && Digit(s[i]); ++i) {
      if (i - first >= 3) return std::nullopt;
      thousandths += (s[i] - '0') * scale;
      scale /= 10;
    }
    if (i == first) return std::nullopt;
  }
  if (i + 1 != s.size() || thousandths <= 0) return std::nullopt;
  return thousandths;
}

}  // namespace

TMediumKind MediumKindOfProfile(int profile) {
  if (profile >= 0x08 && profile <= 0x0A) return mkCd;
  if (profile >= 0x10 && profile <= 0x2B) return mkDvd;
  if (profile >= 0x40 && profile <= 0x43) return mkBd;
  return mkUnknown;
}

std::optional<int> ParseWriteSpeed(const std::string& text, TMediumKind kind) {
  const std::string s = Normal(text);
  if (s == "max") return 0;
  if (const auto thousandths = Multiple(s)) {
    const int64_t base = BaseTenths(kind);
    if (base == 0) return 0;
    // Rounded up, as libburn asks: 4x CD is 706, not 705.
    return int((*thousandths * base + 9999) / 10000);
  }
  // Nine digits at most, so the value fits an int; "0" is refused below.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int64_t kbps = 0;
  for (char c : s) {
    if (!Digit(c)) return std::nullopt;
    kbps = kbps * 10 + (c - '0');
  }
  if (kbps <= 0) return std::nullopt;
  return int(kbps);
}

int RequestedWriteSpeed(TMediumKind kind) {
  const char* env = std::getenv("PELLWYN_WRITE_SPEED");
  if (!env || !*env) return 0;
  if (const auto speed = ParseWriteSpeed(env, kind)) return *speed;
  // A mistyped speed must not cost the burn; saying so once is enough.
  static std::mutex lock;
  static std::string named;
  std::lock_guard<std::mutex> guard(lock);
  // The last text named is kept under the lock, so one bad value is reported once, and a changed
  // bad value is reported again.
  if (named != env) {
    named = env;
    std::fprintf(stderr,
                 "%s: PELLWYN_WRITE_SPEED=\"%s\" is neither max, a multiple such as 4x nor a speed in kB/s "
                 "such as 2770: writing at the drive's highest speed\n",
                 ProgramName(), env);
  }
  return 0;
}
