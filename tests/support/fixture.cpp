/*
 * Builds test files inside a QTemporaryDir that is removed when the TFixtureTree is destroyed, and
 * runs outside programs without a shell. The helpers report problems through QVERIFY2 and
 * QCOMPARE, which mark the running test failed and return from the helper only, so the calling
 * test goes on.
 */
#include "fixture.h"

#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

TFixtureTree::TFixtureTree() { QVERIFY2(FDir.isValid(), "temporary folder"); }

std::string TFixtureTree::Root() const { return FDir.path().toStdString(); }

std::string TFixtureTree::Path(const std::string& relative) const {
  // An empty relative path names the root itself.
  return relative.empty() ? Root() : Root() + "/" + relative;
}

void TFixtureTree::MakeDir(const std::string& relative) {
  std::string p = Path(relative);
  // Creates each folder after the root in turn, ignoring mkdir errors such as a folder that
  // already exists. For example, "a/b" creates root/a and then root/a/b.
  for (size_t i = Root().size() + 1; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0755);
}

void TFixtureTree::MakeFile(const std::string& relative, const std::string& content) {
  auto slash = relative.rfind('/');
  if (slash != std::string::npos) MakeDir(relative.substr(0, slash));
  int fd = ::open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY2(fd >= 0, relative.c_str());
  // A single write call must write every byte, or the comparison fails.
  QCOMPARE(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  ::close(fd);
}

void TFixtureTree::MakeSizedFile(const std::string& relative, int64_t size, unsigned seed) {
  // The same seed gives the same bytes on every run.
  std::mt19937 gen(seed);
  std::string content(size_t(size), '\0');
  for (auto& c : content) c = char(gen());
  MakeFile(relative, content);
}

void TFixtureTree::MakeSparseFile(const std::string& relative, int64_t size) {
  MakeFile(relative, "");
  // Truncating the empty file up to size extends it without writing any data.
  QCOMPARE(::truncate(Path(relative).c_str(), size), 0);
}

void TFixtureTree::MakeLink(const std::string& relative, const std::string& target) {
  QCOMPARE(::symlink(target.c_str(), Path(relative).c_str()), 0);
}

void TFixtureTree::MakeFifo(const std::string& relative) { QCOMPARE(::mkfifo(Path(relative).c_str(), 0644), 0); }

TToolResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess p;
  p.start(program, arguments);
  TToolResult r;
  // A program that does not start leaves ExitCode at -1 and both outputs empty.
  if (!p.waitForStarted(10000)) return r;
  // Closing stdin gives a tool that reads it end-of-file instead of a wait.
  p.closeWriteChannel();
  p.waitForFinished(timeoutMs);
  // A crashed program reports -1 instead of its exit code.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput();
  r.Err = p.readAllStandardError();
  return r;
}
