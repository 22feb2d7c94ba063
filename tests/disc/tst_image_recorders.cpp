// PELLWYN_IMAGE_RECORDERS: which entries become recorders and which are left out.
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "disc/image_recorders.h"
#include "fixture.h"

class TImageRecordersTest : public QObject {
  Q_OBJECT

 private slots:
  // Guards against capacities read with the wrong unit or accepted when malformed.
  void Capacity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("sectors");
    QTest::newRow("cd") << "cd" << true << qint64(359846);
    QTest::newRow("dvd") << "dvd" << true << qint64(2295104);
    QTest::newRow("DVD upper case") << "DVD" << true << qint64(2295104);
    QTest::newRow("dvd-dl") << "dvd-dl" << true << qint64(4173824);
    QTest::newRow("bd") << "bd" << true << qint64(12219392);
    QTest::newRow("bytes") << "4096" << true << qint64(2);
    QTest::newRow("bytes not whole sectors") << "5000" << true << qint64(2);
    QTest::newRow("K") << "64K" << true << qint64(32);
    QTest::newRow("M") << "2M" << true << qint64(1024);
    QTest::newRow("G lower case") << "1g" << true << qint64(524288);
    QTest::newRow("less than a sector") << "100" << false << qint64(0);
    QTest::newRow("zero") << "0" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("unknown medium") << "hddvd" << false << qint64(0);
    QTest::newRow("unit T") << "1T" << false << qint64(0);
    QTest::newRow("negative") << "-5M" << false << qint64(0);
    QTest::newRow("two suffixes") << "5MK" << false << qint64(0);
    QTest::newRow("overflow") << "999999999999999999G" << false << qint64(0);
  }
  void Capacity() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, sectors);
    int64_t got = 0;
    QCOMPARE(ParseImageCapacity(text.toStdString(), got), ok);
    if (ok) QCOMPARE(qint64(got), sectors);
  }

  // Guards against folders, missing folders, special files, bad capacities and
  // duplicates becoming recorders (or crashing the scan), and good entries getting lost.
  void Entries_data() {
    QTest::addColumn<QString>("entries");     // "%" stands for the fixture's folder
    QTest::addColumn<QStringList>("paths");   // recorders expected, in order
    QTest::addColumn<QList<qint64>>("capacities");
    QTest::addColumn<int>("complaints");
    QTest::newRow("unset parts") << "" << QStringList{} << QList<qint64>{} << 0;
    QTest::newRow("existing and missing file") << "%/data.iso:%/new.iso" << QStringList{"%/data.iso", "%/new.iso"}
                                               << QList<qint64>{-1, -1} << 0;
    QTest::newRow("capacities") << "%/a.iso@dvd:%/b.iso@700M:%/c.iso@cd"
                                << QStringList{"%/a.iso", "%/b.iso", "%/c.iso"}
                                << QList<qint64>{2295104, 358400, 359846} << 0;
    QTest::newRow("empty entries skipped") << "::%/a.iso::" << QStringList{"%/a.iso"} << QList<qint64>{-1} << 0;
    QTest::newRow("folder") << "%/folder:%/a.iso" << QStringList{"%/a.iso"} << QList<qint64>{-1} << 1;
    QTest::newRow("missing folder") << "%/nowhere/a.iso:%/b.iso" << QStringList{"%/b.iso"} << QList<qint64>{-1} << 1;
    QTest::newRow("file as folder") << "%/data.iso/a.iso" << QStringList{} << QList<qint64>{} << 1;
    QTest::newRow("fifo") << "%/fifo" << QStringList{} << QList<qint64>{} << 1;
    QTest::newRow("bad capacity") << "%/a.iso@lots:%/b.iso@12Q:%/c.iso" << QStringList{"%/c.iso"}
                                  << QList<qint64>{-1} << 2;
    QTest::newRow("duplicate") << "%/a.iso:%/a.iso@dvd" << QStringList{"%/a.iso"} << QList<qint64>{-1} << 1;
    QTest::newRow("duplicate spelled otherwise") << "%/a.iso:%/folder/../a.iso:%/./a.iso" << QStringList{"%/a.iso"}
                                                 << QList<qint64>{-1} << 2;
    QTest::newRow("only a capacity") << "@dvd" << QStringList{} << QList<qint64>{} << 1;
    // The first 64 KiB of an image hold its session table: nothing fits in them.
    QTest::newRow("capacity of 64 KiB") << "%/a.iso@64K:%/b.iso@65536:%/c.iso@66K" << QStringList{"%/c.iso"}
                                        << QList<qint64>{33} << 2;
    // One file under two names would be two recorders writing over each other.
    QTest::newRow("hard link to a listed file") << "%/data.iso:%/hard.iso" << QStringList{"%/data.iso"}
                                                << QList<qint64>{-1} << 1;
    QTest::newRow("symbolic link to a listed file") << "%/soft.iso:%/data.iso" << QStringList{"%/data.iso"}
                                                    << QList<qint64>{-1} << 1;
  }
  void Entries() {
    QFETCH(QString, entries);
    QFETCH(QStringList, paths);
    QFETCH(QList<qint64>, capacities);
    QFETCH(int, complaints);
    TFixtureTree tree;
    tree.MakeFile("data.iso", "x");
    tree.MakeDir("folder");
    tree.MakeFifo("fifo");
    QCOMPARE(::link(tree.Path("data.iso").c_str(), tree.Path("hard.iso").c_str()), 0);
    tree.MakeLink("soft.iso", "data.iso");
    char* real = ::realpath(tree.Root().c_str(), nullptr);
    const QString root = QString::fromLocal8Bit(real);
    std::free(real);
    std::vector<std::string> said;
    const auto got = ParseImageRecorders(entries.replace("%", root).toStdString(), said);
    QCOMPARE(int(got.size()), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
      QCOMPARE(QString::fromStdString(got[size_t(i)].Path), QString(paths[i]).replace("%", root));
      QCOMPARE(qint64(got[size_t(i)].CapacitySectors), capacities[i]);
    }
    QCOMPARE(int(said.size()), complaints);
  }

  // Guards against a relative entry being kept relative: the address would change
  // meaning with the working folder.
  void RelativePath() {
    TFixtureTree tree;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(tree.Root())));
    std::vector<std::string> said;
    const auto got = ParseImageRecorders("x.iso@cd", said);
    QDir::setCurrent(before);
    QCOMPARE(int(got.size()), 1);
    char* real = ::realpath(tree.Root().c_str(), nullptr);
    QCOMPARE(got[0].Path, std::string(real) + "/x.iso");
    std::free(real);
  }

  // Guards against a newcomer without a drive finding no recorder at all, and against
  // scripts and tests that set the variable empty getting a recorder they did not ask
  // for. HOME points at a fixture folder: nothing here touches the real ~/Pellwyn.iso.
  void Environment_data() {
    QTest::addColumn<QString>("variable");  // "<unset>": not set; "%" stands for the fixture
    QTest::addColumn<QString>("home");      // "<unset>": not set
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<qint64>>("capacities");
    QTest::addColumn<int>("complaints");
    QTest::newRow("unset: ~/Pellwyn.iso as a DVD") << "<unset>" << "%" << QStringList{"%/Pellwyn.iso"}
                                                   << QList<qint64>{2295104} << 0;
    QTest::newRow("unset, HOME with a slash at its end") << "<unset>" << "%/" << QStringList{"%/Pellwyn.iso"}
                                                         << QList<qint64>{2295104} << 0;
    // Taken as one entry: the separators of the variable mean nothing in a folder's name.
    QTest::newRow("unset, HOME with : and @") << "<unset>" << "%/a:b@c" << QStringList{"%/a:b@c/Pellwyn.iso"}
                                              << QList<qint64>{2295104} << 0;
    QTest::newRow("unset, HOME missing") << "<unset>" << "%/gone" << QStringList{} << QList<qint64>{} << 1;
    QTest::newRow("unset, Pellwyn.iso a folder") << "<unset>" << "%/iso-folder" << QStringList{}
                                                 << QList<qint64>{} << 1;
    QTest::newRow("set but empty: none") << "" << "%" << QStringList{} << QList<qint64>{} << 0;
    QTest::newRow("set: its entries only") << "%/mine.iso@cd" << "%" << QStringList{"%/mine.iso"}
                                           << QList<qint64>{359846} << 0;
  }
  void Environment() {
    QFETCH(QString, variable);
    QFETCH(QString, home);
    QFETCH(QStringList, paths);
    QFETCH(QList<qint64>, capacities);
    QFETCH(int, complaints);
    TFixtureTree tree;
    tree.MakeDir("a:b@c");
    tree.MakeDir("iso-folder/Pellwyn.iso");
    char* real = ::realpath(tree.Root().c_str(), nullptr);
    const QString root = QString::fromLocal8Bit(real);
    std::free(real);
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldVariable = qgetenv("PELLWYN_IMAGE_RECORDERS");
    const bool hadVariable = qEnvironmentVariableIsSet("PELLWYN_IMAGE_RECORDERS");
    qputenv("HOME", QString(home).replace("%", root).toLocal8Bit());
    if (variable == "<unset>") qunsetenv("PELLWYN_IMAGE_RECORDERS");
    else qputenv("PELLWYN_IMAGE_RECORDERS", QString(variable).replace("%", root).toLocal8Bit());
    std::vector<std::string> said;
    const auto got = ImageRecordersFromEnvironment(said);
    const std::string defaultFile = DefaultImageFile();
    qputenv("HOME", oldHome);
    if (hadVariable) qputenv("PELLWYN_IMAGE_RECORDERS", oldVariable);
    else qunsetenv("PELLWYN_IMAGE_RECORDERS");
    QCOMPARE(QString::fromStdString(defaultFile),
             QString(home).replace("%", root).replace(QRegularExpression("/$"), "") + "/Pellwyn.iso");
    QCOMPARE(int(got.size()), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
      QCOMPARE(QString::fromStdString(got[size_t(i)].Path), QString(paths[i]).replace("%", root));
      QCOMPARE(qint64(got[size_t(i)].CapacitySectors), capacities[i]);
    }
    for (const auto& line : said) qInfo("%s", line.c_str());
    QCOMPARE(int(said.size()), complaints);
  }

  // Guards against a relative or missing HOME (a service, "env -i") putting the default
  // image in the working folder: the password database names the home folder then.
  void DefaultWithoutHome() {
    const QByteArray oldHome = qgetenv("HOME");
    qunsetenv("HOME");
    const std::string unset = DefaultImageFile();
    qputenv("HOME", "relative/folder");
    const std::string relative = DefaultImageFile();
    qputenv("HOME", oldHome);
    QCOMPARE(relative, unset);
    QVERIFY2(unset.empty() || (unset.front() == '/' && unset.size() > 12 &&
                               unset.substr(unset.size() - 12) == "/Pellwyn.iso"),
             unset.c_str());
  }
};

QTEST_GUILESS_MAIN(TImageRecordersTest)
#include "tst_image_recorders.moc"
