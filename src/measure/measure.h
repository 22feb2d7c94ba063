#pragma once
// Folder measurement and the short texts built from it. None of these raises but
// std::bad_alloc; what cannot be read or resolved counts nothing or stays as spelled.
#include <cstdint>
#include <string>

class TFileTree;

// Byte size of one file; 0 for a folder; -1 when the path names nothing.
int64_t GetFileSize64(const std::string& path);
int64_t GetFileSize64(TFileTree& tree, const std::string& path);

// Sum of the sizes of the files in folder and, when recursive, in all its subfolders.
// A linked folder that leads back into the path being measured is entered once.
int64_t FolderSize(const std::string& folder, bool recursive);
int64_t FolderSize(TFileTree& tree, const std::string& folder, bool recursive);

// "1023B", "1.13 KB", "1,536.00 GB": exact quotient, two decimals, ties away from zero.
std::string FormatSize(int64_t count);

// The separators FormatSize uses. Read once from the system locale at start
// (ReadNumberSeparators); "," and "." when they cannot be read.
struct TNumberSeparators {
  std::string Thousands = ",";  // UTF-8; may be more than one byte (U+202F)
  std::string Decimal = ".";
};
void SetNumberSeparators(TNumberSeparators separators);
TNumberSeparators NumberSeparators();
void ReadNumberSeparators();

// True when path names an existing directory (links followed).
bool DirectoryExists(const std::string& path);

// The folder's own name: what follows the last "/", after one trailing "/" is removed.
std::string VolumeNameFromFolder(const std::string& path);

// path made absolute against the current folder, byte for byte: "." and empty
// components dropped, ".." resolved the way the kernel resolves it (after any link
// before it). Empty stays empty; a ".." that cannot be resolved (a missing folder) and
// a path without a current folder to stand on are left as they are spelled.
std::string AbsoluteFolder(const std::string& path);
