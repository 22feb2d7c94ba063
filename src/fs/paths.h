#pragma once
// What every walker and writer of local paths agrees on: where temporary files go, how
// a path loses its trailing "/", and the guard that enters a link cycle once.
#include <string>
#include <vector>

#include "fs/filetree.h"

// TMPDIR, or "/tmp" when it is unset or empty.
std::string TempFolder();

// path without the "/"s at its end; "/" (however many) stays "/", "" stays "".
std::string WithoutTrailingSlashes(std::string path);

// The folders on a walk's current path. A folder a link leads back into is on it
// already, so a walk that asks before entering enters a link cycle once. A folder of
// unknown identity (a zero id) is never taken for one on the path.
class TFolderPath {
 public:
  bool Holds(const TFolderId& id) const;
  void Enter(const TFolderId& id) { FIds.push_back(id); }
  void Leave() { FIds.pop_back(); }
  void Clear() { FIds.clear(); }

 private:
  std::vector<TFolderId> FIds;
};
