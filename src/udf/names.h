#pragma once
// File and volume names: UTF-8 in, OSTA CS0 out, cut to the room the volume gives
// them and made unique within a folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "udf/volume.h"

namespace udf::detail {

// A file identifier holds at most 255 bytes: the compression id and 254 bytes.
constexpr size_t MaxIdentifierBytes = 255;

// Code points of a UTF-8 name; every byte that does not begin or continue a well-formed
// sequence becomes U+FFFD, which shows the reader that something was there.
std::u32string DecodeUtf8(const std::string& utf8);

// The CS0 size of `text`, compression id included; 0 for an empty text.
size_t Cs0Size(const std::u32string& text);
// Compression id 8 when every code point is below 256, else 16 with UTF-16BE.
std::vector<uint8_t> EncodeCs0(const std::u32string& text);
// The longest start of `text` whose CS0 form takes at most `maxBytes`.
std::u32string CutToFit(const std::u32string& text, size_t maxBytes);

// The CS0 identifiers of a folder's children, in their order: cut to fit, and unique.
std::vector<std::vector<uint8_t>> FolderIdentifiers(const std::vector<TNode>& children);

}  // namespace udf::detail
