// The virtual recorder as Debian's own xorriso (libburn, libisoburn) meets it under
// LD_PRELOAD: what it lists, burns, appends, closes, blanks, and how it fails.
// VDRIVE_TEST_PROFILES (comma-separated medium names, or "basics") picks the rows, so that
// ctest can run one medium per test in parallel.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

struct TRun {
  int Exit = -1;
  QString Out;
  bool Succeeded() const { return Exit == 0 && Out.contains("completed successfully"); }
};

QStringList WantedGroups() { return qEnvironmentVariable("VDRIVE_TEST_PROFILES").split(',', Qt::SkipEmptyParts); }

// The groups that some row or test asked about and ran.
QSet<QString>& GroupsRun() {
  static QSet<QString> run;
  return run;
}

bool Selected(const QString& group) {
  const QStringList wanted = WantedGroups();
  const bool selected = wanted.isEmpty() || wanted.contains(group);
  if (selected) GroupsRun().insert(group);
  return selected;
}

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(content);
}

QByteArray PseudoRandom(int size, unsigned seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    b[i] = char(seed >> 16);
  }
  return b;
}

// One drive in its own folder: state, image, trace and control file side by side.
class TDrive {
 public:
  explicit TDrive(const QString& medium) : Medium(medium) {
    SourceA = Dir.path() + "/a";
    SourceB = Dir.path() + "/b";
    WriteFile(SourceA + "/big.bin", PseudoRandom(1500000, 1));
    WriteFile(SourceA + "/deeper/small.txt", "small\n");
    WriteFile(SourceA + "/.hidden/dot.txt", "dot\n");
    WriteFile(SourceB + "/second.bin", PseudoRandom(70000, 2));
  }

  QString Path(const QString& name) const { return Dir.path() + "/" + name; }

  QProcessEnvironment Environment(const QString& faults) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", PELLWYN_VDRIVE_LIBRARY);
    env.insert("VDRIVE_STATE", Path("state"));
    env.insert("VDRIVE_PROFILE", Medium);
    env.insert("VDRIVE_TRACE", Path("trace"));
    env.insert("VDRIVE_CONTROL", Path("control"));
    // Short enough for tests, long enough that libburn polls for progress.
    env.insert("VDRIVE_FAULTS", "blank_fast_s=0.5,blank_full_s=1.5,format_s=0.5" + (faults.isEmpty() ? "" : "," + faults));
    for (auto it = Extra.cbegin(); it != Extra.cend(); ++it) env.insert(it.key(), it.value());
    return env;
  }

  void Start(QProcess& p, const QStringList& args, const QString& faults = {}) const {
    p.setProcessEnvironment(Environment(faults));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("xorriso", QStringList{"-return_with", "SORRY", "32"} + args);
  }

  // Each run is bounded: libburn's own waits make a small burn take seconds, not minutes.
  TRun Xorriso(const QStringList& args, const QString& faults = {}) const {
    QProcess p;
    Start(p, args, faults);
    return Finish(p);
  }

  static TRun Finish(QProcess& p) {
    TRun r;
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      r.Out = "xorriso did not end within 120 s\n";
    }
    r.Out += QString::fromLocal8Bit(p.readAll());
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
  }

  TRun Burn(const QString& source, const QString& target, const QStringList& options = {},
            const QString& faults = {}) const {
    return BurnOn("/dev/sr0", source, target, options, faults);
  }

  QStringList BurnArgs(const QString& device, const QString& source, const QString& target,
                       const QStringList& options = {}) const {
    return QStringList{"-dev", device} + options + QStringList{"-map", source, target, "-commit"};
  }

  TRun BurnOn(const QString& device, const QString& source, const QString& target, const QStringList& options = {},
              const QString& faults = {}) const {
    return Xorriso(BurnArgs(device, source, target, options), faults);
  }

  // -toc, then -compare_r of each (source, target on disc) pair.
  TRun Inspect(const QList<QPair<QString, QString>>& compares = {}, const QString& device = "/dev/sr0") const {
    QStringList args{"-indev", device, "-toc"};
    for (const auto& c : compares) args << "-compare_r" << c.first << c.second;
    return Xorriso(args);
  }

  QStringList Trace() const {
    QFile f(Path("trace"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  // The lines of one of several drives.
  QStringList TraceOf(const QString& device) const {
    return Trace().filter(QRegularExpression(" dev=" + QRegularExpression::escape(device) + " thread="));
  }

  QString Medium;
  QMap<QString, QString> Extra;  // more variables, over the ones above
  QTemporaryDir Dir;
  QString SourceA, SourceB;
};

int Sessions(const QString& toc) { return toc.count(QRegularExpression("^ISO session  :", QRegularExpression::MultilineOption)); }

QString MediaStatus(const QString& toc) {
  QRegularExpressionMatch m = QRegularExpression("^Media status : (.*)$", QRegularExpression::MultilineOption).match(toc);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Every -compare_r said "match" and none found a difference.
bool AllMatch(const TRun& r, int compares) {
  return r.Out.count("Both file objects match as far as expectable.") == compares && !r.Out.contains("Differences detected");
}

QString Explain(const TRun& r) { return QString("exit %1:\n%2").arg(r.Exit).arg(r.Out.right(3000)); }

// The media this drive offers and what libburn calls them.
struct TMedium {
  const char* Name;
  const char* Reported;
};
const TMedium kMedia[] = {
    {"dvd+rw", "DVD+RW"},
    {"dvd+rw-unformatted", "DVD+RW"},
    {"dvd-r", "DVD-R sequential recording"},
    {"dvd+r", "DVD+R"},
    {"cd-r", "CD-R"},
    {"cd-rw", "CD-RW"},
    {"dvd-rw", "DVD-RW sequential recording"},
    {"dvd-rw-ro", "DVD-RW restricted overwrite"},
    {"bd-re", "BD-RE"},
    {"bd-re-unformatted", "BD-RE"},
    {"bd-r", "BD-R sequential recording"},
};

}  // namespace

class TestVDrive : public QObject {
  Q_OBJECT

 private slots:
  void listsTheDriveAndItsMedium_data();
  void listsTheDriveAndItsMedium();
  void burnsAppendsAndReadsBack_data();
  void burnsAppendsAndReadsBack();
  void closedMediumRefusesTheNextWrite_data();
  void closedMediumRefusesTheNextWrite();
  void blankingLeavesABlankMedium_data();
  void blankingLeavesABlankMedium();
  void writeFaultsFailTheBurn_data();
  void writeFaultsFailTheBurn();
  void writesGoAtTheModelledSpeed_data();
  void writesGoAtTheModelledSpeed();
  void testWriteRecordsNothing_data();
  void testWriteRecordsNothing();
  void mediumBecomesReadyAfterLoad();
  void controlFileChangesFaultsDuringARun();
  void controlFileSwapsTheMedium();
  void secondProcessFindsTheDriveBusy();
  void otherFilesPassThrough();
  void severalDrivesAreListed_data();
  void severalDrivesAreListed();
  void drivesKeepTheirOwnMedia();
  void faultHitsOnlyItsDrive_data();
  void faultHitsOnlyItsDrive();
  void twoProcessesWriteTwoDrivesAtOnce();
  void oneProcessWritesTwoDrivesAtOnce();
  // A group named that runs nothing (mistyped, say) fails rather than passing.
  void cleanupTestCase() {
    for (const QString& group : WantedGroups())
      QVERIFY2(GroupsRun().contains(group), qPrintable("VDRIVE_TEST_PROFILES names " + group + ", which nothing runs"));
  }
};

void TestVDrive::listsTheDriveAndItsMedium_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QString>("reported");
  if (!Selected("basics")) QSKIP("rows of the 'basics' group");
  for (const TMedium& m : kMedia) QTest::newRow(m.Name) << m.Name << QString("Media current: ") + m.Reported;
  QTest::newRow("none") << "none" << "Media status : is not present";
  QTest::newRow("open") << "open" << "Media status : is not present";
}

void TestVDrive::listsTheDriveAndItsMedium() {
  QFETCH(QString, medium);
  QFETCH(QString, reported);
  TDrive drive(medium);
  TRun r = drive.Xorriso({"-devices"});
  QVERIFY2(r.Exit == 0, qPrintable(Explain(r)));
  QVERIFY2(r.Out.contains("-dev '/dev/sr0' rwrw-- :  'PELLWYN ' 'Virtual Recorder'"), qPrintable(Explain(r)));
  QCOMPARE(r.Out.count("-dev '"), 1);
  r = drive.Xorriso({"-outdev", "/dev/sr0", "-toc"});
  QVERIFY2(r.Out.contains(reported), qPrintable(Explain(r)));
}

void TestVDrive::burnsAppendsAndReadsBack_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QStringList>("options");
  struct Row {
    const char* Medium;
    QStringList Options;
  };
  const Row rows[] = {
      {"dvd+rw", {}},
      {"dvd+rw-unformatted", {}},
      {"dvd-r", {}},
      {"dvd+r", {}},
      {"cd-r", {}},  // SAO on the blank disc, TAO for the second session
      {"cd-r", {"-write_type", "tao"}},
      {"cd-rw", {}},
      {"dvd-rw", {}},
      {"dvd-rw-ro", {}},
      {"bd-re", {}},
      {"bd-re-unformatted", {}},  // xorriso formats it first
      {"bd-r", {}},
  };
  int added = 0;
  for (const Row& row : rows) {
    if (!Selected(row.Medium)) continue;
    QTest::newRow(qPrintable(QString(row.Medium) + (row.Options.isEmpty() ? "" : " " + row.Options.join(' '))))
        << row.Medium << row.Options;
    added++;
  }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::burnsAppendsAndReadsBack() {
  QFETCH(QString, medium);
  QFETCH(QStringList, options);
  const QString status = "is written , is appendable";
  TDrive drive(medium);
  TRun r = drive.Burn(drive.SourceA, "/a", options);
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.Inspect({{drive.SourceA, "/a"}});
  QCOMPARE(Sessions(r.Out), 1);
  QCOMPARE(MediaStatus(r.Out), status);
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));

  r = drive.Burn(drive.SourceB, "/b", options);
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.Inspect({{drive.SourceA, "/a"}, {drive.SourceB, "/b"}});
  QCOMPARE(Sessions(r.Out), 2);
  QCOMPARE(MediaStatus(r.Out), status);
  QVERIFY2(AllMatch(r, 2), qPrintable(Explain(r)));
}

void TestVDrive::closedMediumRefusesTheNextWrite_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QString>("closing");  // the command that must have closed the disc
  struct Row {
    const char* Tag;
    const char* Medium;
    QStringList Options;
    const char* Closing;
  };
  const Row rows[] = {
      {"dvd-r incremental", "dvd-r", {"-write_type", "tao"}, "^5b 01 02 "},
      {"dvd-r dao", "dvd-r", {}, "^35 "},  // xorriso's choice for a blank disc to close; no CLOSE
      {"dvd+r", "dvd+r", {}, "^5b 01 05 "},
      {"cd-r sao", "cd-r", {}, "^35 "},
      {"cd-r tao", "cd-r", {"-write_type", "tao"}, "^5b 01 02 "},
      {"cd-rw", "cd-rw", {}, "^35 "},
      {"dvd-rw incremental", "dvd-rw", {"-write_type", "tao"}, "^5b 01 02 "},
      {"dvd-rw dao", "dvd-rw", {}, "^35 "},
      {"bd-r", "bd-r", {}, "^5b 01 06 "},
  };
  int added = 0;
  for (const Row& row : rows)
    if (Selected(row.Medium)) {
      QTest::newRow(row.Tag) << row.Medium << row.Options << row.Closing;
      added++;
    }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::closedMediumRefusesTheNextWrite() {
  QFETCH(QString, medium);
  QFETCH(QStringList, options);
  QFETCH(QString, closing);
  TDrive drive(medium);
  TRun r = drive.Burn(drive.SourceA, "/a", options + QStringList{"-close", "on"});
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  QVERIFY2(!drive.Trace().filter(QRegularExpression(closing + ".* -> ok$")).isEmpty(), qPrintable(closing));

  r = drive.Burn(drive.SourceB, "/b");
  QVERIFY2(r.Exit != 0 && !r.Out.contains("completed successfully"), qPrintable(Explain(r)));
  r = drive.Inspect({{drive.SourceA, "/a"}});
  QCOMPARE(Sessions(r.Out), 1);
  QCOMPARE(MediaStatus(r.Out), QString("is written , is closed"));
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
}

void TestVDrive::blankingLeavesABlankMedium_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("blankCommand");  // empty: xorriso overwrites the header instead
  QTest::addColumn<QString>("afterwards");    // the medium once blanked
  QTest::addColumn<QString>("blankStatus");
  QTest::addColumn<QString>("nextStatus");    // after the next burn
  struct Row {
    const char* Medium;
    const char* Mode;
    const char* Command;
    const char* Afterwards;
    const char* BlankStatus;
    const char* NextStatus;
  };
  const Row rows[] = {
      {"cd-rw", "fast", "^a1 11 ", "CD-RW", "is blank", "is written , is appendable"},
      {"cd-rw", "all", "^a1 10 ", "CD-RW", "is blank", "is written , is appendable"},
      {"dvd-rw", "all", "^a1 10 ", "DVD-RW sequential recording", "is blank", "is written , is appendable"},
      // A minimal blank takes incremental recording away: only a closing DAO burn is left.
      {"dvd-rw", "deformat_quickest", "^a1 11 ", "DVD-RW sequential recording", "is blank , but will need -close on",
       "is written , is closed"},
      {"dvd-rw-ro", "deformat", "^a1 10 ", "DVD-RW sequential recording", "is blank", "is written , is appendable"},
      {"dvd-rw-ro", "fast", "", "DVD-RW restricted overwrite", "is blank", "is written , is appendable"},
      {"dvd+rw", "fast", "", "DVD+RW", "is blank", "is written , is appendable"},
      {"dvd+rw", "all", "", "DVD+RW", "is blank", "is written , is appendable"},
      {"bd-re", "fast", "", "BD-RE", "is blank", "is written , is appendable"},
      {"bd-re", "all", "", "BD-RE", "is blank", "is written , is appendable"},
  };
  int added = 0;
  for (const Row& row : rows)
    if (Selected(row.Medium)) {
      QTest::newRow(qPrintable(QString("%1 %2").arg(row.Medium, row.Mode)))
          << row.Medium << row.Mode << row.Command << row.Afterwards << row.BlankStatus << row.NextStatus;
      added++;
    }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::blankingLeavesABlankMedium() {
  QFETCH(QString, medium);
  QFETCH(QString, mode);
  QFETCH(QString, blankCommand);
  QFETCH(QString, afterwards);
  QFETCH(QString, blankStatus);
  QFETCH(QString, nextStatus);
  TDrive drive(medium);
  TRun r = drive.Burn(drive.SourceA, "/a");
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));

  r = drive.Xorriso({"-outdev", "/dev/sr0", "-blank", mode});
  QVERIFY2(r.Exit == 0, qPrintable(Explain(r)));
  if (!blankCommand.isEmpty()) {
    QVERIFY2(!drive.Trace().filter(QRegularExpression(blankCommand + ".* -> ok$")).isEmpty(), qPrintable(blankCommand));
    // Immediate blanking is watched through TEST UNIT READY until the drive is ready.
    QVERIFY(!drive.Trace().filter(QRegularExpression("^00 .* -> 2/04/07$")).isEmpty());
  }
  r = drive.Inspect();
  QVERIFY2(r.Out.contains("Media current: " + afterwards), qPrintable(Explain(r)));
  QCOMPARE(MediaStatus(r.Out), blankStatus);
  QCOMPARE(Sessions(r.Out), 0);

  r = drive.Burn(drive.SourceB, "/b", nextStatus.contains("closed") ? QStringList{"-close", "on"} : QStringList{});
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.Inspect({{drive.SourceB, "/b"}});
  QCOMPARE(Sessions(r.Out), 1);
  QCOMPARE(MediaStatus(r.Out), nextStatus);
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
  QVERIFY2(!r.Out.contains("/a"), qPrintable(Explain(r)));
}

void TestVDrive::writeFaultsFailTheBurn_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QString>("faults");
  QTest::addColumn<QString>("sense");
  QTest::addColumn<QString>("afterwards");  // the status a later look reports
  int added = 0;
  for (const TMedium& m : kMedia) {
    const char* medium = m.Name;
    if (!Selected(medium)) continue;
    added++;
    QTest::newRow(qPrintable(QString(medium) + " write error"))
        << medium << "write_error_at=200" << "3/0C/00" << "";
    QTest::newRow(qPrintable(QString(medium) + " medium removed"))
        << medium << "remove_after_blocks=250" << "2/3A/00" << "is not present";
  }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::writeFaultsFailTheBurn() {
  QFETCH(QString, medium);
  QFETCH(QString, faults);
  QFETCH(QString, sense);
  QFETCH(QString, afterwards);
  TDrive drive(medium);
  TRun r = drive.Burn(drive.SourceA, "/a", {}, faults);
  QVERIFY2(r.Exit != 0 && !r.Out.contains("completed successfully"), qPrintable(Explain(r)));
  const QStringList failed = drive.Trace().filter(QRegularExpression("^(2a|aa) .* -> " + sense + "$"));
  QVERIFY2(!failed.isEmpty(), qPrintable(drive.Trace().join('\n').right(2000)));
  if (!afterwards.isEmpty()) {
    r = drive.Xorriso({"-outdev", "/dev/sr0", "-toc"});
    QCOMPARE(MediaStatus(r.Out), afterwards);
  }
}

// speed_x paces WRITEs at a multiple of the medium's 1x; on BD, a write without stream
// recording (WRITE(12) with its Streaming bit) goes at half of it, as drives verify
// what they write then. The trace names each paced WRITE's rate in kB/s.
void TestVDrive::writesGoAtTheModelledSpeed_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<QString>("faults");
  QTest::addColumn<int>("streamedPace");  // 0: no WRITE may carry the Streaming bit
  QTest::addColumn<int>("plainPace");     // the rate of WRITE(10)s
  struct Row {
    const char* Tag;
    const char* Medium;
    QStringList Options;
    const char* Faults;
    int Streamed, Plain;
  };
  const QStringList on{"-stream_recording", "on"}, off{"-stream_recording", "off"};
  const Row rows[] = {
      {"bd-r streaming", "bd-r", on, "speed_x=12", 53940, 26970},
      {"bd-r defect management", "bd-r", off, "speed_x=12", 0, 26970},
      // A drive that does not offer stream writing: libburn writes as without it.
      {"bd-r drive without streaming", "bd-r", on, "speed_x=12,stream_recording=0", 0, 26970},
      {"bd-re streaming", "bd-re", on, "speed_x=12", 53940, 26970},
      {"bd-re defect management", "bd-re", off, "speed_x=12", 0, 26970},
      {"dvd+r", "dvd+r", on, "speed_x=4", 0, 5540},
      {"dvd+rw", "dvd+rw", {}, "speed_x=8", 0, 11080},
      {"cd-r", "cd-r", {}, "speed_x=8", 0, 1411},
  };
  int added = 0;
  for (const Row& row : rows)
    if (Selected(row.Medium)) {
      QTest::newRow(row.Tag) << row.Medium << row.Options << row.Faults << row.Streamed << row.Plain;
      added++;
    }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::writesGoAtTheModelledSpeed() {
  QFETCH(QString, medium);
  QFETCH(QStringList, options);
  QFETCH(QString, faults);
  QFETCH(int, streamedPace);
  QFETCH(int, plainPace);
  TDrive drive(medium);
  TRun r = drive.Burn(drive.SourceA, "/a", options, faults);
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  const QStringList trace = drive.Trace();
  const QRegularExpression streamed("^aa( [0-9a-f]{2}){9} 80 00 pace=(\\d+) .* -> ok$");
  const QRegularExpression plain("^2a( [0-9a-f]{2}){9} pace=(\\d+) .* -> ok$");
  QSet<int> streamedPaces, plainPaces;
  for (const QString& line : trace) {
    if (QRegularExpressionMatch m = streamed.match(line); m.hasMatch()) streamedPaces.insert(m.captured(2).toInt());
    if (QRegularExpressionMatch m = plain.match(line); m.hasMatch()) plainPaces.insert(m.captured(2).toInt());
  }
  const QString seen = trace.filter(QRegularExpression("^(2a|aa) ")).mid(0, 40).join('\n');
  QCOMPARE(streamedPaces, streamedPace ? QSet<int>{streamedPace} : QSet<int>{});
  // Every write is paced: the plain ones (with streaming, the first 32 blocks) at theirs.
  QVERIFY2(plainPaces == QSet<int>{plainPace}, qPrintable(seen));
  QVERIFY2(trace.filter(QRegularExpression("^(2a|aa) ")).size() == trace.filter(QRegularExpression(" pace=")).size(),
           qPrintable(seen));
  // The drive names that speed as its fastest.
  r = drive.Xorriso({"-outdev", "/dev/sr0", "-list_speeds"}, faults);
  QVERIFY2(r.Out.contains(QRegularExpression(QString("Write speed H: +%1k").arg(streamedPace ? streamedPace : plainPace * (medium.startsWith("bd") ? 2 : 1)))),
           qPrintable(Explain(r)));
}

// On CD and DVD-R/-RW the drive offers a test write (page 2Ah) and takes page 05's Test
// Write bit: the burn goes through and the medium stays blank. DVD+R, DVD+RW and BD
// refuse it, and libburn refuses the burn before writing.
void TestVDrive::testWriteRecordsNothing_data() {
  QTest::addColumn<QString>("medium");
  QTest::addColumn<QStringList>("options");
  QTest::addColumn<bool>("offered");
  struct Row {
    const char* Tag;
    const char* Medium;
    QStringList Options;
    bool Offered;
  };
  const QStringList tao{"-write_type", "tao"};
  const Row rows[] = {
      {"cd-r sao", "cd-r", {}, true},
      {"cd-r tao", "cd-r", tao, true},
      {"cd-rw", "cd-rw", {}, true},
      {"dvd-r dao", "dvd-r", {"-close", "on"}, true},
      {"dvd-r incremental", "dvd-r", tao, true},
      {"dvd-rw incremental", "dvd-rw", tao, true},
      {"dvd+r", "dvd+r", {}, false},
      {"dvd+rw", "dvd+rw", {}, false},
      {"bd-r", "bd-r", {}, false},
      {"bd-re", "bd-re", {}, false},
  };
  int added = 0;
  for (const Row& row : rows)
    if (Selected(row.Medium)) {
      QTest::newRow(row.Tag) << row.Medium << row.Options << row.Offered;
      added++;
    }
  if (!added) QSKIP("no medium of this group");
}

void TestVDrive::testWriteRecordsNothing() {
  QFETCH(QString, medium);
  QFETCH(QStringList, options);
  QFETCH(bool, offered);
  TDrive drive(medium);
  TRun before = drive.Inspect();
  TRun r = drive.Burn(drive.SourceA, "/a", options + QStringList{"-dummy", "on"});
  if (offered) {
    QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
    // MODE SELECT with page 05's Test Write bit, then WRITEs the drive took.
    const QStringList trace = drive.Trace();
    QVERIFY2(!trace.filter(QRegularExpression("^55 .* -> ok$")).isEmpty(), qPrintable(trace.join('\n').right(3000)));
    QVERIFY2(trace.filter(QRegularExpression("^(2a|aa) .* -> ok$")).size() > 10, qPrintable(trace.join('\n').right(3000)));
  } else {
    QVERIFY2(r.Exit != 0 && !r.Out.contains("completed successfully"), qPrintable(Explain(r)));
    QVERIFY2(drive.Trace().filter(QRegularExpression("^(2a|aa) ")).isEmpty(), qPrintable(drive.Trace().join('\n').right(3000)));
  }
  // Nothing on the medium: the status and table of contents of before, no blocks kept.
  r = drive.Inspect();
  QCOMPARE(MediaStatus(r.Out), MediaStatus(before.Out));
  QCOMPARE(Sessions(r.Out), 0);
  QFile image(drive.Path("state.img"));
  QVERIFY(image.open(QIODevice::ReadOnly));
  const QByteArray blocks = image.readAll();
  QVERIFY2(blocks.count('\0') == blocks.size(), "the medium's blocks were written");

  // The drive still records for real afterwards.
  r = drive.Burn(drive.SourceA, "/a", options);
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.Inspect({{drive.SourceA, "/a"}});
  QCOMPARE(Sessions(r.Out), 1);
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
}

void TestVDrive::mediumBecomesReadyAfterLoad() {
  if (!Selected("basics")) QSKIP("runs in the 'basics' group");
  TDrive drive("dvd+rw");
  TRun r = drive.Burn(drive.SourceA, "/a");
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.Xorriso({"-outdev", "/dev/sr0", "-eject", "all"});
  QVERIFY2(r.Exit == 0, qPrintable(Explain(r)));
  QVERIFY(!drive.Trace().filter(QRegularExpression("^1b 00 00 00 02 00 thread=\\d+ -> ok$")).isEmpty());

  QFile(drive.Path("trace")).remove();
  // Acquiring loads the tray; the medium then takes a while to spin up.
  QStringList args{"-indev", "/dev/sr0", "-toc", "-compare_r", drive.SourceA, "/a"};
  r = drive.Xorriso(args, "load_delay_s=1.5");
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
  const QStringList trace = drive.Trace();
  const int load = trace.indexOf(QRegularExpression("^1b 00 00 00 03 00 thread=\\d+ -> ok$"));
  const int becoming = trace.indexOf(QRegularExpression("^00 .* -> 2/04/01$"));
  const int changed = trace.indexOf(QRegularExpression("^00 .* -> 6/28/00$"));
  QVERIFY2(load >= 0 && becoming > load && changed > becoming, qPrintable(trace.join('\n').left(3000)));
  QCOMPARE(trace.filter(QRegularExpression("-> 6/28/00$")).size(), 1);
}

void TestVDrive::controlFileChangesFaultsDuringARun() {
  if (!Selected("basics")) QSKIP("runs in the 'basics' group");
  TDrive drive("dvd-r");
  WriteFile(drive.Path("control"), "write_delay_ms=150\n");
  QProcess p;
  drive.Start(p, {"-dev", "/dev/sr0", "-map", drive.SourceA, "/a", "-commit"});
  QElapsedTimer waited;
  waited.start();
  // Wait for the slow writes to begin, then take the medium away mid-write.
  while (drive.Trace().filter(QRegularExpression("^2a ")).size() < 3 && waited.elapsed() < 60000 &&
         p.state() != QProcess::NotRunning)
    QTest::qWait(50);
  QVERIFY2(drive.Trace().filter(QRegularExpression("^2a ")).size() >= 3, "no slow writes seen");
  WriteFile(drive.Path("control"), "remove_after_blocks=0\n");
  QVERIFY(p.waitForFinished(120000));
  const QString out = QString::fromLocal8Bit(p.readAll());
  QVERIFY2(p.exitCode() != 0 && !out.contains("completed successfully"), qPrintable(out));
  QVERIFY(!drive.Trace().filter(QRegularExpression("^2a .* -> 2/3A/00$")).isEmpty());
}

void TestVDrive::controlFileSwapsTheMedium() {
  if (!Selected("basics")) QSKIP("runs in the 'basics' group");
  TDrive drive("none");
  struct Step {
    const char* Control;
    const char* Status;
  };
  // A new value swaps a disc in or out; "#2" brings a fresh disc of the same kind.
  const Step steps[] = {
      {"", "is not present"},
      {"medium=dvd-r", "is blank"},
      {"medium=none", "is not present"},
      {"medium=dvd-r#2", "is blank"},
  };
  for (const Step& step : steps) {
    WriteFile(drive.Path("control"), step.Control);
    QFile(drive.Path("trace")).remove();
    TRun r = drive.Xorriso({"-outdev", "/dev/sr0", "-toc"});
    QVERIFY2(MediaStatus(r.Out) == step.Status, qPrintable(QString(step.Control) + "\n" + Explain(r)));
    const bool inserted = QString(step.Status) == "is blank";
    QCOMPARE(drive.Trace().filter(QRegularExpression("-> 6/28/00$")).size(), inserted ? 1 : 0);
    if (QString(step.Control) == "medium=dvd-r") {
      r = drive.Burn(drive.SourceB, "/b");
      QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
    }
  }
}

void TestVDrive::secondProcessFindsTheDriveBusy() {
  if (!Selected("basics")) QSKIP("runs in the 'basics' group");
  TDrive drive("dvd+rw");
  WriteFile(drive.Path("control"), "write_delay_ms=300\n");
  QProcess burn;
  drive.Start(burn, {"-dev", "/dev/sr0", "-map", drive.SourceA, "/a", "-commit"});
  QElapsedTimer waited;
  waited.start();
  while (drive.Trace().filter(QRegularExpression("^2a ")).isEmpty() && waited.elapsed() < 60000 &&
         burn.state() != QProcess::NotRunning)
    QTest::qWait(50);
  QVERIFY2(!drive.Trace().filter(QRegularExpression("^2a ")).isEmpty(), "the burn never wrote");
  // While the burn holds the drive, another process cannot acquire it.
  TRun r = drive.Xorriso({"-outdev", "/dev/sr0", "-toc"});
  QVERIFY2(r.Exit != 0 && r.Out.contains("Cannot open busy device"), qPrintable(Explain(r)));
  WriteFile(drive.Path("control"), "");
  QVERIFY(burn.waitForFinished(120000));
  QVERIFY2(burn.exitCode() == 0, qPrintable(QString::fromLocal8Bit(burn.readAll())));
  r = drive.Inspect({{drive.SourceA, "/a"}});
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
}

void TestVDrive::otherFilesPassThrough() {
  if (!Selected("basics")) QSKIP("runs in the 'basics' group");
  // Under the library, image files and the source tree are the real ones.
  TDrive drive("dvd+rw");
  const QString image = drive.Path("plain.iso");
  TRun r = drive.Xorriso({"-outdev", "stdio:" + image, "-map", drive.SourceA, "/a", "-commit"});
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("xorriso", {"-indev", "stdio:" + image, "-compare_r", drive.SourceA, "/a"});
  QVERIFY(p.waitForFinished(120000));
  const QString out = QString::fromLocal8Bit(p.readAll());
  QVERIFY2(out.contains("Both file objects match as far as expectable."), qPrintable(out));
  QVERIFY(drive.Trace().isEmpty());  // the drive was never addressed
}

// ----------------------------------------------------------------------------- several drives

// The threads that sent a drive's WRITEs, from its trace lines.
QSet<QString> WriteThreads(const QStringList& lines) {
  QSet<QString> threads;
  const QRegularExpression write("^(2a|aa) .* thread=(\\d+) -> ");
  for (const QString& line : lines)
    if (QRegularExpressionMatch m = write.match(line); m.hasMatch()) threads.insert(m.captured(2));
  return threads;
}

void TestVDrive::severalDrivesAreListed_data() {
  QTest::addColumn<QString>("drives");  // VDRIVE_DRIVES, empty: unset
  QTest::addColumn<int>("listed");
  if (!Selected("drives")) QSKIP("rows of the 'drives' group");
  QTest::newRow("unset") << "" << 1;
  QTest::newRow("1") << "1" << 1;
  QTest::newRow("3") << "3" << 3;
  QTest::newRow("8") << "8" << 8;
  QTest::newRow("20, more than there are") << "20" << 8;
}

void TestVDrive::severalDrivesAreListed() {
  QFETCH(QString, drives);
  QFETCH(int, listed);
  TDrive drive("dvd+rw");
  if (!drives.isEmpty()) drive.Extra["VDRIVE_DRIVES"] = drives;
  const QString last = QString("/dev/sr%1").arg(listed - 1);
  drive.Extra[QString("VDRIVE_PROFILE_%1").arg(listed - 1)] = "cd-r";
  TRun r = drive.Xorriso({"-devices"});
  QVERIFY2(r.Exit == 0, qPrintable(Explain(r)));
  QCOMPARE(r.Out.count("-dev '"), listed);
  for (int i = 0; i < listed; i++)
    QVERIFY2(r.Out.contains(QString("-dev '/dev/sr%1' rwrw-- :  'PELLWYN ' 'Virtual Recorder'").arg(i)),
             qPrintable(Explain(r)));
  // libburn's own scan finds the same drives.
  QProcess scan;
  scan.setProcessEnvironment(drive.Environment({}));
  scan.start(VDRIVE_BURN_DRIVES, {"scan"});
  TRun s = TDrive::Finish(scan);
  QVERIFY2(s.Exit == 0, qPrintable(Explain(s)));
  QStringList expected;
  for (int i = 0; i < listed; i++) expected << QString("/dev/sr%1").arg(i);
  QStringList found = s.Out.split('\n', Qt::SkipEmptyParts);
  found.sort();
  QCOMPARE(found, expected);
  // The kernel's tables: a column per drive, the last registered first, and a model each.
  auto show = [&](const QString& path) {
    QProcess p;
    p.setProcessEnvironment(drive.Environment({}));
    p.start(VDRIVE_BURN_DRIVES, {"show", path});
    return TDrive::Finish(p);
  };
  QStringList names;
  for (int i = listed - 1; i >= 0; i--) names << QString("sr%1").arg(i);
  s = show("/proc/sys/dev/cdrom/info");
  QVERIFY2(s.Out.contains("\ndrive name:\t\t" + names.join('\t') + "\n"), qPrintable(Explain(s)));
  QVERIFY2(s.Out.contains("\nCan write DVD-R:" + QString("\t1").repeated(listed) + "\n"), qPrintable(Explain(s)));
  s = show(QString("/sys/block/sr%1/device/model").arg(listed - 1));
  QVERIFY2(s.Exit == 0 && s.Out == "Virtual Recorder\n", qPrintable(Explain(s)));
  QCOMPARE(show(QString("/sys/block/sr%1/device/model").arg(listed)).Exit, 1);
  // The last drive holds its own medium.
  r = drive.Xorriso({"-outdev", last, "-toc"});
  QVERIFY2(r.Out.contains("Media current: CD-R"), qPrintable(Explain(r)));
  // One drive traces as it always did; several name theirs on each line.
  const QStringList trace = drive.Trace();
  QVERIFY(!trace.isEmpty());
  QCOMPARE(trace.filter(" dev=").size(), listed == 1 ? 0 : trace.size());
  if (listed > 1) QVERIFY(!drive.TraceOf(last).isEmpty());
}

// Three drives, two of them written with different trees on different media; the one
// between stays blank. Drive 2 keeps its state where VDRIVE_STATE_2 says.
void TestVDrive::drivesKeepTheirOwnMedia() {
  if (!Selected("drives")) QSKIP("runs in the 'drives' group");
  TDrive drive("dvd-r");
  QVERIFY(QDir().mkpath(drive.Path("elsewhere")));
  drive.Extra["VDRIVE_DRIVES"] = "3";
  drive.Extra["VDRIVE_PROFILE_2"] = "bd-re";
  drive.Extra["VDRIVE_PROFILE_1"] = "dvd+rw";
  drive.Extra["VDRIVE_STATE_2"] = drive.Path("elsewhere/bd");
  TRun r = drive.BurnOn("/dev/sr0", drive.SourceA, "/a");
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  r = drive.BurnOn("/dev/sr2", drive.SourceB, "/b");
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));

  struct Expect {
    const char* Device;
    const char* Medium;
    const char* Status;
    int Sessions;
    const char* Source;  // the tree on it, "a" or "b"; empty: none
  };
  const Expect expects[] = {
      {"/dev/sr0", "DVD-R sequential recording", "is written , is appendable", 1, "a"},
      {"/dev/sr1", "DVD+RW", "is blank", 0, ""},
      {"/dev/sr2", "BD-RE", "is written , is appendable", 1, "b"},
  };
  for (const Expect& e : expects) {
    QStringList args{"-indev", e.Device, "-toc"};
    if (*e.Source) {
      const QString source = QString(e.Source) == "a" ? drive.SourceA : drive.SourceB;
      args << "-compare_r" << source << QString("/") + e.Source << "-find" << "/" << "-type" << "f";
    }
    r = drive.Xorriso(args);
    QVERIFY2(r.Out.contains(QString("Media current: ") + e.Medium), qPrintable(Explain(r)));
    QCOMPARE(MediaStatus(r.Out), QString(e.Status));
    QCOMPARE(Sessions(r.Out), e.Sessions);
    if (*e.Source) {
      QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
      // Only its own tree: the other drive's never reached this one.
      const QString other = QString(e.Source) == "a" ? "'/b/" : "'/a/";
      QVERIFY2(r.Out.contains(QString("'/") + e.Source + "/") && !r.Out.contains(other), qPrintable(Explain(r)));
    }
  }
  QVERIFY(QFile::exists(drive.Path("state")));
  QVERIFY(QFile::exists(drive.Path("state.sr1")));
  QVERIFY(QFile::exists(drive.Path("elsewhere/bd")));
  QVERIFY(QFile::exists(drive.Path("elsewhere/bd.img")));
  QVERIFY(!QFile::exists(drive.Path("state.sr2")));
}

// A fault set for one drive fails a write to it alone.
void TestVDrive::faultHitsOnlyItsDrive_data() {
  QTest::addColumn<QString>("variable");  // set for the drive that is to fail, or for the other
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("commonFaults");
  QTest::addColumn<QString>("sense");
  if (!Selected("drives")) QSKIP("rows of the 'drives' group");
  QTest::newRow("VDRIVE_FAULTS_1") << "VDRIVE_FAULTS_1" << "write_error_at=200" << "" << "3/0C/00";
  QTest::newRow("VDRIVE_CONTROL_1") << "VDRIVE_CONTROL_1" << "remove_after_blocks=250" << "" << "2/3A/00";
  // The common faults, cleared for drive 0 by an empty VDRIVE_FAULTS_0.
  QTest::newRow("VDRIVE_FAULTS_0 empty") << "VDRIVE_FAULTS_0" << "" << "write_error_at=200" << "3/0C/00";
}

void TestVDrive::faultHitsOnlyItsDrive() {
  QFETCH(QString, variable);
  QFETCH(QString, value);
  QFETCH(QString, commonFaults);
  QFETCH(QString, sense);
  TDrive drive("dvd+rw");
  drive.Extra["VDRIVE_DRIVES"] = "2";
  if (variable.startsWith("VDRIVE_CONTROL")) {
    WriteFile(drive.Path("control1"), value.toLatin1());
    drive.Extra[variable] = drive.Path("control1");
  } else {
    drive.Extra[variable] = value;
  }
  TRun r = drive.BurnOn("/dev/sr1", drive.SourceA, "/a", {}, commonFaults);
  QVERIFY2(r.Exit != 0 && !r.Out.contains("completed successfully"), qPrintable(Explain(r)));
  const QRegularExpression failedWrite("^(2a|aa) .* -> " + sense + "$");
  QVERIFY2(!drive.TraceOf("/dev/sr1").filter(failedWrite).isEmpty(), qPrintable(drive.Trace().join('\n').right(2000)));

  r = drive.BurnOn("/dev/sr0", drive.SourceA, "/a", {}, commonFaults);
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  QVERIFY(drive.TraceOf("/dev/sr0").filter(failedWrite).isEmpty());
  r = drive.Inspect({{drive.SourceA, "/a"}}, "/dev/sr0");
  QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
}

// Two xorriso processes, each on its drive, write at once at their own speeds. Each drive
// is held slow by its control file until both are seen writing.
void TestVDrive::twoProcessesWriteTwoDrivesAtOnce() {
  if (!Selected("drives")) QSKIP("runs in the 'drives' group");
  TDrive drive("dvd+rw");
  drive.Extra["VDRIVE_DRIVES"] = "2";
  drive.Extra["VDRIVE_PROFILE_1"] = "dvd-r";
  drive.Extra["VDRIVE_FAULTS_0"] = "speed_x=4";
  drive.Extra["VDRIVE_FAULTS_1"] = "speed_x=2";
  const QStringList devices{"/dev/sr0", "/dev/sr1"};
  for (int i = 0; i < 2; i++) {
    WriteFile(drive.Path(QString("control%1").arg(i)), "write_delay_ms=1000\n");
    drive.Extra[QString("VDRIVE_CONTROL_%1").arg(i)] = drive.Path(QString("control%1").arg(i));
  }
  QProcess burns[2];
  for (int i = 0; i < 2; i++) drive.Start(burns[i], drive.BurnArgs(devices[i], drive.SourceA, "/a"));
  auto writes = [&](int i) { return drive.TraceOf(devices[i]).filter(QRegularExpression("^(2a|aa) ")).size(); };
  auto running = [&] { return burns[0].state() != QProcess::NotRunning && burns[1].state() != QProcess::NotRunning; };
  QElapsedTimer waited;
  waited.start();
  while ((writes(0) < 2 || writes(1) < 2) && running() && waited.elapsed() < 90000) QTest::qWait(50);
  const bool together = writes(0) >= 2 && writes(1) >= 2 && running();
  for (int i = 0; i < 2; i++) WriteFile(drive.Path(QString("control%1").arg(i)), "");
  TRun results[2] = {TDrive::Finish(burns[0]), TDrive::Finish(burns[1])};
  QVERIFY2(together, qPrintable(drive.Trace().join('\n').right(3000)));
  const int paces[2] = {5540, 2770};  // DVD 4x and 2x
  for (int i = 0; i < 2; i++) {
    QVERIFY2(results[i].Succeeded(), qPrintable(Explain(results[i])));
    const QStringList lines = drive.TraceOf(devices[i]).filter(QRegularExpression("^(2a|aa) "));
    QCOMPARE(lines.filter(QString(" pace=%1 ").arg(paces[i])).size(), lines.size());
    TRun r = drive.Inspect({{drive.SourceA, "/a"}}, devices[i]);
    QVERIFY2(AllMatch(r, 1), qPrintable(Explain(r)));
  }
}

// One process, one libburn, two drives written at once from two threads: the slow one
// does not hold the other back. The first drive writes at a crawl (its medium takes the
// image in about a minute, all of it in SYNCHRONIZE CACHE) until the helper has seen the
// second finish and empties the first one's control file.
void TestVDrive::oneProcessWritesTwoDrivesAtOnce() {
  if (!Selected("drives")) QSKIP("runs in the 'drives' group");
  TDrive drive("dvd+rw");
  const QString image = drive.Path("a.iso");
  TRun r = drive.Xorriso({"-outdev", "stdio:" + image, "-map", drive.SourceA, "/a", "-commit"});
  QVERIFY2(r.Succeeded(), qPrintable(Explain(r)));
  drive.Extra["VDRIVE_DRIVES"] = "2";
  drive.Extra["VDRIVE_PROFILE_1"] = "dvd-r";
  drive.Extra["VDRIVE_FAULTS_1"] = "speed_x=4";
  WriteFile(drive.Path("hold"), "speed_x=0.02\n");
  drive.Extra["VDRIVE_CONTROL_0"] = drive.Path("hold");
  QProcess helper;
  helper.setProcessEnvironment(drive.Environment({}));
  helper.setProcessChannelMode(QProcess::MergedChannels);
  helper.start(VDRIVE_BURN_DRIVES, {"burn", image, drive.Path("hold"), "/dev/sr0", "/dev/sr1"});
  r = TDrive::Finish(helper);
  QVERIFY2(r.Exit == 0, qPrintable(Explain(r)));
  QVERIFY2(r.Out.contains("the others finished while /dev/sr0 was writing"), qPrintable(Explain(r)));
  // Each drive's writes came from a thread of its own.
  const QSet<QString> first = WriteThreads(drive.TraceOf("/dev/sr0")), second = WriteThreads(drive.TraceOf("/dev/sr1"));
  QVERIFY(!first.isEmpty() && !second.isEmpty());
  QVERIFY2(!first.intersects(second), qPrintable(drive.Trace().join('\n').right(3000)));
  for (const QString device : {"/dev/sr0", "/dev/sr1"}) {
    r = drive.Inspect({{drive.SourceA, "/a"}}, device);
    QVERIFY2(AllMatch(r, 1), qPrintable(device + "\n" + Explain(r)));
  }
}

QTEST_GUILESS_MAIN(TestVDrive)
#include "tst_vdrive.moc"
