#include "udf/names.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace udf::detail {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed sequence at `at`, or 0.
size_t SequenceAt(const std::string& s, size_t at, char32_t* cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const size_t left = s.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // what the second byte may be
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < length || byte(1) < low || byte(1) > high) return 0;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  *cp = value;
  return length;
}

bool Narrow(const std::u32string& text) {
  for (char32_t c : text)
    if (c >= 0x100) return false;
  return true;
}

// A name split where a number goes when it has to be made unique: a file keeps its
// extension (from its last dot, not a leading one) unless that would take more than half
// the room; folders have none, as dots mean nothing in folder names.
struct TSplitName {
  std::u32string Base;
  std::u32string Extension;
};

TSplitName Split(const std::u32string& name, bool folder) {
  const size_t dot = name.rfind(U'.');
  if (folder || dot == std::u32string::npos || dot == 0) return {name, {}};
  std::u32string extension = name.substr(dot);
  if (Cs0Size(extension) > MaxIdentifierBytes / 2) return {name, {}};
  return {name.substr(0, dot), extension};
}

// The base cut, whole characters at a time, until base + number + extension fit.
std::u32string Fit(const TSplitName& name, const std::u32string& number) {
  std::u32string base = name.Base;
  while (!base.empty() && Cs0Size(base + number + name.Extension) > MaxIdentifierBytes) base.pop_back();
  std::u32string result = base + number + name.Extension;
  return CutToFit(result, MaxIdentifierBytes);
}

std::u32string Number(uint64_t value, int digits) {
  std::u32string text(size_t(digits), U'0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) text[size_t(i)] = char32_t(U'0' + value % 10);
  return text;
}

}  // namespace

std::u32string DecodeUtf8(const std::string& utf8) {
  std::u32string text;
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp;
    const size_t length = SequenceAt(utf8, at, &cp);
    if (length == 0) {
      text.push_back(Replacement);
      ++at;
    } else {
      text.push_back(cp);
      at += length;
    }
  }
  return text;
}

size_t Cs0Size(const std::u32string& text) {
  if (text.empty()) return 0;
  if (Narrow(text)) return 1 + text.size();
  size_t units = 0;
  for (char32_t c : text) units += c > 0xFFFF ? 2 : 1;
  return 1 + 2 * units;
}

std::vector<uint8_t> EncodeCs0(const std::u32string& text) {
  std::vector<uint8_t> bytes;
  if (text.empty()) return bytes;
  if (Narrow(text)) {
    bytes.push_back(8);
    for (char32_t c : text) bytes.push_back(uint8_t(c));
    return bytes;
  }
  bytes.push_back(16);
  const auto unit = [&](char32_t u) {
    bytes.push_back(uint8_t(u >> 8));
    bytes.push_back(uint8_t(u));
  };
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return bytes;
}

std::u32string CutToFit(const std::u32string& text, size_t maxBytes) {
  std::u32string cut = text;
  while (Cs0Size(cut) > maxBytes) cut.pop_back();
  return cut;
}

namespace {

// Whether two of the names are equal: most folders have none, and need no numbering.
bool HasEqualNames(const std::vector<std::u32string>& names) {
  std::vector<const std::u32string*> sorted;
  sorted.reserve(names.size());
  for (const std::u32string& name : names) sorted.push_back(&name);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return *a < *b; });
  return std::adjacent_find(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return *a == *b; }) !=
         sorted.end();
}

std::vector<std::vector<uint8_t>> Encoded(const std::vector<std::u32string>& names) {
  std::vector<std::vector<uint8_t>> identifiers;
  identifiers.reserve(names.size());
  for (const std::u32string& name : names) identifiers.push_back(EncodeCs0(name));
  return identifiers;
}

}  // namespace

std::vector<std::vector<uint8_t>> FolderIdentifiers(const std::vector<TNode>& children) {
  std::vector<std::u32string> names;
  names.reserve(children.size());
  for (const TNode& child : children) {
    std::u32string name = DecodeUtf8(child.Name);
    if (name.empty()) name.push_back(Replacement);
    names.push_back(Fit(Split(name, child.Folder), {}));
  }

  if (!HasEqualNames(names)) return Encoded(names);
  // Names equal after cutting (or from the start) all get a number in place of the end
  // of their base: the fewest digits that give each one a name nobody else in the folder
  // has, as libisofs does for Joliet.
  std::multiset<std::u32string> taken(names.begin(), names.end());
  std::map<std::u32string, std::vector<size_t>> byName;
  for (size_t k = 0; k < names.size(); ++k) byName[names[k]].push_back(k);
  const std::vector<std::u32string> fitted = names;
  for (size_t first = 0; first < fitted.size(); ++first) {
    const std::vector<size_t>& group = byName[fitted[first]];
    if (group.size() < 2 || group.front() != first) continue;

    const TSplitName split = Split(fitted[first], children[first].Folder);
    bool done = false;
    for (int digits = 1, limit = 10; digits < 8 && !done; ++digits, limit *= 10) {
      std::vector<std::u32string> renamed;
      std::set<std::u32string> fresh;
      int next = 0;
      for (size_t i = 0; i < group.size(); ++i) {
        std::u32string candidate;
        do {
          candidate = next < limit ? Fit(split, Number(uint64_t(next), digits)) : std::u32string();
          ++next;
        } while (!candidate.empty() && (taken.count(candidate) || fresh.count(candidate)));
        if (candidate.empty()) break;
        fresh.insert(candidate);
        renamed.push_back(candidate);
      }
      if (renamed.size() != group.size()) continue;
      for (size_t i = 0; i < group.size(); ++i) {
        taken.erase(taken.find(fitted[first]));
        names[group[i]] = renamed[i];
        taken.insert(renamed[i]);
      }
      done = true;
    }
    if (!done) throw std::runtime_error("UDF: too many files of the same name in one folder");
  }

  return Encoded(names);
}

}  // namespace udf::detail
