#pragma once
// Small helpers the tests share: a temporary folder tree and running outside tools.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

class TFixtureTree {
 public:
  TFixtureTree();
  std::string Root() const;                      // no trailing "/"
  std::string Path(const std::string& relative) const;
  void MakeDir(const std::string& relative);
  void MakeFile(const std::string& relative, const std::string& content);
  void MakeSizedFile(const std::string& relative, int64_t size, unsigned seed = 1);  // pseudo-random bytes
  void MakeSparseFile(const std::string& relative, int64_t size);
  void MakeLink(const std::string& relative, const std::string& target);
  void MakeFifo(const std::string& relative);

 private:
  QTemporaryDir FDir;
};

struct TToolResult {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};
// Runs a program directly (no shell) and waits for it.
TToolResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 600000);
