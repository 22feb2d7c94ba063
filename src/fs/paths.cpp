/*
 * Picks the temporary folder, trims trailing slashes, and answers the cycle guard by scanning the
 * current path's folder ids linearly.
 */
#include "fs/paths.h"

#include <algorithm>
#include <cstdlib>

std::string TempFolder() {
  const char* value = std::getenv("TMPDIR");
  return value && *value ? std::string(value) : std::string("/tmp");
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool TFolderPath::Holds(const TFolderId& id) const {
  return id != TFolderId{} && std::find(FIds.begin(), FIds.end(), id) != FIds.end();
}
