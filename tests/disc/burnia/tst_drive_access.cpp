// A drive the user cannot open is named on stderr with the reason and the remedy.
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "disc/burnia/drive_access.h"
#include "fixture.h"

// Checks the stderr text for drives that cannot be opened, in two parts. DriveAccessAdvice turns a
// device path, an errno and the group owning the device into one line: the reason from strerror,
// then advice chosen by the errno. UnusableDrives is run on a temporary folder of files and
// folders named like devices, with some names marked as listed, and must report only the one that
// neither was listed nor opens.
class TDriveAccessTest : public QObject {
  Q_OBJECT

 private slots:
  void advice_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("advice");
    // Expected strings are built from strerror at run time, so they match whatever locale the test
    // runs in.
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("no permission") << EACCES << "cdrom"
                                   << "/dev/sr0 cannot be opened for reading and writing (" + denied +
                                          "): add your user to the group cdrom (sudo adduser $USER cdrom, then log in "
                                          "again), or start Pellwyn from a desktop session that grants you the drive";
    // The group named in the advice comes from the group argument, not a fixed name.
    QTest::newRow("another group owns it") << EACCES << "optical" << "/dev/sr0 cannot be opened for reading and writing (" + denied +
                                          "): add your user to the group optical (sudo adduser $USER optical, then log "
                                          "in again), or start Pellwyn from a desktop session that grants you the drive";
    QTest::newRow("busy") << EBUSY << "cdrom"
                          << "/dev/sr0 cannot be opened for reading and writing (" +
                                 QString::fromLocal8Bit(std::strerror(EBUSY)) +
                                 "): another program is using it; start Pellwyn again once it is done";
    // ENOMEDIUM gets the reason alone, with nothing appended after the parenthesis.
    QTest::newRow("no medium: nothing to advise") << ENOMEDIUM << "cdrom"
                                                  << "/dev/sr0 cannot be opened for reading and writing (" +
                                                         QString::fromLocal8Bit(std::strerror(ENOMEDIUM)) + ")";
  }
  void advice() {
    QFETCH(int, error);
    QFETCH(QString, group);
    QFETCH(QString, advice);
    QCOMPARE(QString::fromStdString(DriveAccessAdvice("/dev/sr0", error, group.toStdString())), advice);
  }

  // Guards against silence about a device that exists but does not open, and against
  // complaints about drives that were listed or that open.
  void unusableDrives() {
    TFixtureTree t;
    t.MakeFile("sr0", "listed");
    t.MakeFile("sr1", "opens");
    t.MakeDir("sr2");  // a folder does not open for writing: stands for a refused device
    t.MakeDir("sr5");
    const std::string prefix = t.Path("sr");
    // sr5 is a folder too but is listed, so it is skipped; sr0 is listed, and sr1 is a plain file
    // that opens, so neither is reported.
    const auto lines = UnusableDrives({prefix + "0", prefix + "5"}, prefix);
    QCOMPARE(int(lines.size()), 1);
    QVERIFY2(QString::fromStdString(lines[0]).startsWith(QString::fromStdString(prefix + "2 cannot be opened")),
             lines[0].c_str());
    // The reason must be the errno the failed open of the folder sr2 gave, EISDIR.
    QVERIFY(QString::fromStdString(lines[0]).contains(QString::fromLocal8Bit(std::strerror(EISDIR))));
  }
};

QTEST_GUILESS_MAIN(TDriveAccessTest)
#include "tst_drive_access.moc"
