#pragma once
// A tree that hands every call to the machine's own file system, each path passed
// through Map first. Being another object than LocalFileTree(), it takes the general
// paths of the code under test.
#include <string>

#include "fs/filetree.h"

class TForwardingTree : public TFileTree {
 public:
  bool ListFolder(const std::string& folder, std::vector<TFileEntry>& entries) override {
    return LocalFileTree().ListFolder(Map(folder), entries);
  }
  int64_t FileSize(const std::string& path) override { return LocalFileTree().FileSize(Map(path)); }
  TFolderId FolderId(const std::string& folder) override { return LocalFileTree().FolderId(Map(folder)); }
  std::unique_ptr<TFileReader> OpenRead(const std::string& path) override {
    return LocalFileTree().OpenRead(Map(path));
  }

 protected:
  virtual std::string Map(const std::string& path) const { return path; }
};
