// Where the program looks for its result sounds, written out for given places: the
// program's folder, the desktop's data folders (XDG_DATA_DIRS set or not) and the prefix
// it was built for. This program is built once per prefix (PELLWYN_TEST_PREFIX), each
// with the shell compiled for that prefix, and runs the rows of its own.
#include <QtTest>

#include "desktop/shell.h"

namespace {

struct TFoldersCase {
  const char* Name;
  const char* Prefix;                  // the install prefix the program was built for
  const char* Program;                 // the program's own folder
  const char* DataDirs;                // XDG_DATA_DIRS; nullptr: unset
  std::vector<std::string> Expected;  // in order
};

// XDG_DATA_HOME is /home/u/.local/share throughout; unset XDG_DATA_DIRS means
// /usr/local/share:/usr/share.
const std::vector<TFoldersCase> Cases{
    {"installed in /usr", "/usr", "/usr/bin", nullptr,
     {"/usr/bin/sound", "/usr/share/pellwyn/sound", "/home/u/.local/share/pellwyn/sound",
      "/usr/local/share/pellwyn/sound"}},
    {"in a build tree, data folders set", "/usr", "/home/u/build/src/app", "/opt/x/share:/usr/share",
     {"/home/u/build/src/app/sound", "/home/u/build/src/share/pellwyn/sound", "/usr/share/pellwyn/sound",
      "/home/u/.local/share/pellwyn/sound", "/opt/x/share/pellwyn/sound"}},
    {"moved with its data, data folders set", "/usr", "/mnt/moved/bin", "/mnt/moved/share/",
     {"/mnt/moved/bin/sound", "/mnt/moved/share/pellwyn/sound", "/usr/share/pellwyn/sound",
      "/home/u/.local/share/pellwyn/sound"}},
    {"installed in /opt/pellwyn", "/opt/pellwyn", "/opt/pellwyn/bin", nullptr,
     {"/opt/pellwyn/bin/sound", "/opt/pellwyn/share/pellwyn/sound", "/home/u/.local/share/pellwyn/sound",
      "/usr/local/share/pellwyn/sound", "/usr/share/pellwyn/sound"}},
    {"built for /opt/pellwyn, run from /usr/bin", "/opt/pellwyn", "/usr/bin", "/usr/share",
     {"/usr/bin/sound", "/usr/share/pellwyn/sound", "/opt/pellwyn/share/pellwyn/sound",
      "/home/u/.local/share/pellwyn/sound"}},
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

class TSoundFoldersTest : public QObject {
  Q_OBJECT

 private slots:
  void folders_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("dataDirs");  // "<unset>": not set
    QTest::addColumn<std::vector<std::string>>("expected");
    int rows = 0;
    for (const TFoldersCase& c : Cases) {
      if (std::string(c.Prefix) != PELLWYN_TEST_PREFIX) continue;
      QTest::newRow(c.Name) << c.Program << (c.DataDirs ? c.DataDirs : "<unset>") << c.Expected;
      ++rows;
    }
    // A prefix without rows would pass by running nothing.
    QVERIFY2(rows > 0, "no cases for the prefix " PELLWYN_TEST_PREFIX);
  }
  void folders() {
    QFETCH(QString, program);
    QFETCH(QString, dataDirs);
    QFETCH(std::vector<std::string>, expected);
    qputenv("XDG_DATA_HOME", "/home/u/.local/share");
    if (dataDirs == "<unset>") qunsetenv("XDG_DATA_DIRS");
    else qputenv("XDG_DATA_DIRS", dataDirs.toLocal8Bit());
    QCOMPARE(ResultSoundFolders(program.toStdString()), expected);
  }
};

QTEST_GUILESS_MAIN(TSoundFoldersTest)
#include "tst_sound_folders.moc"
