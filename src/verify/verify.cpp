// Placeholder until verification lands.
#include "verify.h"
void CollectFiles(TFileTree&, const std::string&, const std::string&, std::vector<std::string>&, bool) {}
void SortPaths(std::vector<std::string>&) {}
bool BuffersEqual(const unsigned char*, const unsigned char*, size_t) { return false; }
bool CompareFiles(TFileTree&, const std::string&, TFileTree&, const std::string&, int32_t&, const TCompareProgress&) { return false; }
int32_t CompletedPercent(int64_t, int64_t) { return 0; }
std::string ShortenMiddle(const std::string& text, int) { return text; }
std::string GetTempDir() { return "/tmp"; }
void SaveLog(const std::string&, const std::vector<std::string>&) {}
