#pragma once
// What a test program tells its ctest entry beyond QtTest's pass or fail: that it ran
// nothing the entry asked for (a failure), or that a row could not run on this machine
// for want of a tool or a privilege (a skip, which QtTest alone counts as a pass).
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

// The exit of a program that skipped rows for want of a tool or a privilege and failed
// none: every entry's SKIP_RETURN_CODE (tests/CMakeLists.txt).
constexpr int SkippedExit = 77;

// The case an entry picks through an environment variable for a program that runs one
// case per process. A value that is not one of `known` (a typo, nothing at all) would
// run no case and pass: the program ends here, saying so.
inline QString SelectedCase(const char* variable, const QStringList& known) {
  const QString value = qEnvironmentVariable(variable);
  if (!known.contains(value)) {
    std::fprintf(stderr, "%s=\"%s\" selects no case; it is one of: %s\n", variable, qPrintable(value),
                 qPrintable(known.join(", ")));
    std::exit(1);
  }
  return value;
}

inline int& RowsSkippedForWant() {
  static int rows = 0;
  return rows;
}

// QSKIP for a row that needs what this machine lacks (a tool, root, a mount): the
// program's main then returns SkippedOr(QTest::qExec(...)).
#define SKIP_WANTING(reason)  \
  do {                        \
    ++RowsSkippedForWant();   \
    QSKIP(reason);            \
  } while (0)

// SkippedExit when nothing failed and a row skipped for want; else QtTest's result.
inline int SkippedOr(int result) {
  if (result != 0 || RowsSkippedForWant() == 0) return result;
  std::fprintf(stderr, "%d row(s) could not run here (SKIP above): the entry is skipped, not passed\n",
               RowsSkippedForWant());
  return SkippedExit;
}

// QTEST_GUILESS_MAIN for a program with SKIP_WANTING rows.
#define PELLWYN_GUILESS_MAIN(TestObject)               \
  int main(int argc, char** argv) {                     \
    QCoreApplication app(argc, argv);                   \
    TestObject test;                                    \
    QTEST_SET_MAIN_SOURCE_PATH                          \
    return SkippedOr(QTest::qExec(&test, argc, argv));  \
  }
