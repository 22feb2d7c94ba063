// Placeholder until measurement lands.
#include "measure.h"
#include "filetree.h"
int64_t GetFileSize64(const std::string&) { return -1; }
int64_t GetFileSize64(TFileTree&, const std::string&) { return -1; }
int64_t FolderSize(const std::string&, bool) { return 0; }
int64_t FolderSize(TFileTree&, const std::string&, bool) { return 0; }
std::string FormatSize(int64_t count) { return std::to_string(count) + "B"; }
static TNumberSeparators gSeparators;
void SetNumberSeparators(TNumberSeparators s) { gSeparators = s; }
TNumberSeparators NumberSeparators() { return gSeparators; }
void ReadNumberSeparators() {}
std::string VolumeNameFromFolder(const std::string& path) { return path; }
