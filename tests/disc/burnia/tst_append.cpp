// Appending a session to a medium another program (or Pellwyn) began, on image files
// and on the virtual recorder's overwriteable media: every earlier file reads back byte
// for byte through ISO 9660 readers (xorriso, isoinfo), and the UDF readers show the
// merged tree where the medium lets a pointer to it be written. And an activation that
// fails at any of its writes leaves every reader on the earlier session.
#include <QProcess>
#include <QtTest>

#include "fixture.h"
#include "images.h"
#include "udf_readers.h"

namespace {

QString ImageFolder;

// The first session: the other programs' (support/images.h), then one of Pellwyn's
// (no command). 7-Zip shows the merged tree after ours only where block 256 is ours: it
// looks for the Anchor there only, and a first session without UDF fills block 256 with
// its own files or padding, not ours to overwrite. pycdlib needs two equal Anchors among
// 256, N - 256 and N and the file set at the partition's first block: ours has one at
// N - 256 then, and the file set in block 0's system area. libudfread finds our volume
// through the Anchor in the medium's last block.
const std::vector<TForeignMaker>& Makers() {
  static const std::vector<TForeignMaker> makers = [] {
    std::vector<TForeignMaker> all = ForeignMakers();
    all.push_back({"pellwyn", {}, true});
    return all;
  }();
  return makers;
}

// The earlier session's files: a small one whose data the other programs put among
// blocks 19-31, where block 0's descriptors go. ISO 9660 names, which a session without
// Rock Ridge keeps (one without Joliet either shows them in lower case once ours is on it).
void MakeOld(TFixtureTree& t) {
  t.MakeFile("OLD/A.TXT", "first file\n");
  t.MakeSizedFile("OLD/SUB/R.BIN", 300000, 5);
  t.MakeFile("OLD/Z.TXT", "last file\n");
}
void MakeNew(TFixtureTree& t) {
  t.MakeFile("new/b.txt", "appended\n");
  t.MakeSizedFile("new/c.bin", 70000, 6);
}

TToolResult Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  p.waitForFinished(600000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          p.readAllStandardError()};
}

// A first session without Rock Ridge or Joliet: its names, upper case as ISO 9660 has
// them, are what Linux shows, in lower case, once a session of ours is on it.
bool Plain(const TForeignMaker& m) {
  return !m.Command.isEmpty() && m.Command[0] == "genisoimage" && !m.Command.contains("-R") &&
         !m.Command.contains("-J");
}

// A view with its names as a session of ours writes those of such a first session.
TUdfView Lowered(const TUdfView& v) {
  TUdfView lowered = v;
  lowered.Entries.clear();
  for (auto it = v.Entries.begin(); it != v.Entries.end(); ++it) lowered.Entries[it.key().toLower()] = it.value();
  return lowered;
}

// Every file of `tree` read back byte for byte through ISO 9660 by xorriso and isoinfo
// (contents only: a session without Rock Ridge has no modes to compare), by its name in
// lower case where `lower`.
void ExpectIso(const QString& image, const TFixtureTree& tree, bool lower = false) {
  const TUdfView files = SourceView(QString::fromStdString(tree.Root()));
  QTemporaryDir out;
  for (auto it = files.Entries.begin(); it != files.Entries.end(); ++it) {
    if (it.value() == "D") continue;
    const QByteArray source = FileBytes(QString::fromStdString(tree.Root()) + it.key());
    const QString path = lower ? it.key().toLower() : it.key();
    const QString to = out.path() + "/" + QString::number(qHash(path));
    Xorriso(image, {"-osirrox", "on", "-extract", path, to});
    QVERIFY2(FileBytes(to) == source, qPrintable("xorriso reads " + path + " otherwise"));
    const TToolResult r = RunTool("isoinfo", {"-R", "-i", image, "-x", path});
    QVERIFY2(r.Out == source, qPrintable("isoinfo reads " + path + " otherwise"));
  }
}

// The merged tree through every UDF reader the case expects to find it.
void ExpectUdf(const QString& image, const TUdfView& merged, bool at256) {
  const QString u = ViewDifference(merged, Udfread(image));
  QVERIFY2(u.isEmpty(), qPrintable("libudfread: " + u));
  if (at256) {
    const QString z = ViewDifference(merged, SevenZip(image));
    QVERIFY2(z.isEmpty(), qPrintable("7-Zip: " + z));
  }
  const QString p = ViewDifference(merged, Pycdlib(image));
  QVERIFY2(p.isEmpty(), qPrintable("pycdlib: " + p));
}

TUdfView Merged(const TFixtureTree& a, const TFixtureTree& b, bool lowerA = false) {
  TUdfView v = SourceView(QString::fromStdString(a.Root()));
  if (lowerA) v = Lowered(v);
  const TUdfView w = SourceView(QString::fromStdString(b.Root()));
  for (auto it = w.Entries.begin(); it != w.Entries.end(); ++it) v.Entries[it.key()] = it.value();
  return v;
}

// The virtual recorder, for processes started with its environment.
struct TDrive {
  QTemporaryDir Dir;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  explicit TDrive(const QString& profile) {
    Env.insert("LD_PRELOAD", PELLWYN_VDRIVE_LIBRARY);
    Env.insert("VDRIVE_STATE", Dir.path() + "/state");
    Env.insert("VDRIVE_PROFILE", profile);
    Env.insert("PELLWYN_IMAGE_RECORDERS", "");
    Env.insert("LC_ALL", "C.UTF-8");
  }
  QString Medium() const { return Dir.path() + "/state.img"; }
  TToolResult Burn(const std::string& source, const QString& faults = "") {
    QProcessEnvironment env = Env;
    if (!faults.isEmpty()) env.insert("VDRIVE_FAULTS", faults);
    env.insert("VDRIVE_TRACE", Dir.path() + "/trace");
    return Run(PELLWYN_CLI, {"burn", QString::fromStdString(source), "-q", "-r", "/dev/sr0"}, env);
  }
  // The medium as it is now, and back to it.
  void Save() {
    for (const char* f : {"state", "state.img", "state.dev"})
      QVERIFY(Run("cp", {"--sparse=always", Dir.path() + "/" + f, Dir.path() + "/saved." + f}, Env).ExitCode == 0);
  }
  void Restore() {
    for (const char* f : {"state", "state.img", "state.dev"})
      QVERIFY(Run("cp", {"--sparse=always", Dir.path() + "/saved." + f, Dir.path() + "/" + f}, Env).ExitCode == 0);
  }
};

// The blocks of the WRITE commands in a trace that lie below `below`.
QList<int> WritesBelow(const QString& trace, int below) {
  QList<int> lbas;
  static const QRegularExpression write("^2a 00 ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ",
                                        QRegularExpression::MultilineOption);
  for (auto it = write.globalMatch(trace); it.hasNext();) {
    const auto m = it.next();
    const int lba = (m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4)).toInt(nullptr, 16);
    if (lba < below && !lbas.contains(lba)) lbas << lba;
  }
  return lbas;
}

}  // namespace

class TAppendTest : public QObject {
  Q_OBJECT

 private slots:
  void imageFiles_data() {
    QTest::addColumn<int>("maker");
    for (size_t i = 0; i < Makers().size(); ++i) QTest::newRow(Makers()[i].Name) << int(i);
  }
  void imageFiles() {
    QFETCH(int, maker);
    const TForeignMaker& m = Makers()[size_t(maker)];
    TFixtureTree theirs, ours;
    MakeOld(theirs);
    MakeNew(ours);
    const QString image = ImageFolder + "/" + QString::number(maker) + ".iso";
    if (m.Command.isEmpty())
      WRITE_IMAGE(image, theirs.Root(), "OLD");
    else
      FOREIGN_SESSION(image, theirs.Root(), m);
    WRITE_IMAGE(image, ours.Root(), "NEW");
    ExpectIso(image, theirs, Plain(m));
    ExpectIso(image, ours);
    ExpectUdf(image, Merged(theirs, ours, Plain(m)), m.At256);
    // Our check of the new session and of what leads readers to it passes as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELLWYN_IMAGE_RECORDERS", image);
    const TToolResult c = Run(PELLWYN_CLI, {"check", "-q", "-r", image}, env);
    QVERIFY2(c.ExitCode == 0, (c.Out + c.Err).constData());
  }

  // The same on the virtual recorder's overwriteable media, the first session burnt by
  // xorriso's cdrecord from the other program's image.
  void drives_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("maker");
    for (const char* profile : {"dvd+rw", "bd-re"})
      for (size_t i = 0; i < Makers().size(); ++i)
        if (i == 0 || i == 3 || i == 5)
          QTest::newRow(qPrintable(QString(profile) + ", " + Makers()[i].Name)) << QString(profile) << int(i);
  }
  void drives() {
    QFETCH(QString, profile);
    QFETCH(int, maker);
    const TForeignMaker& m = Makers()[size_t(maker)];
    TFixtureTree theirs, ours;
    MakeOld(theirs);
    MakeNew(ours);
    TDrive drive(profile);
    if (m.Command.isEmpty()) {
      const TToolResult r = drive.Burn(theirs.Root());
      QVERIFY2(r.ExitCode == 0, r.Err.constData());
    } else {
      const QString made = drive.Dir.path() + "/theirs.iso";
      FOREIGN_SESSION(made, theirs.Root(), m);
      const TToolResult r = Run("xorriso", {"-as", "cdrecord", "dev=/dev/sr0", made}, drive.Env);
      QVERIFY2(r.ExitCode == 0, r.Err.constData());
    }
    const TToolResult r = drive.Burn(ours.Root());
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
    ExpectIso(drive.Medium(), theirs, Plain(m));
    ExpectIso(drive.Medium(), ours);
    // The medium's file is as long as its last written block: the readers' N.
    ExpectUdf(drive.Medium(), Merged(theirs, ours, Plain(m)), m.At256);
    const TToolResult c = Run(PELLWYN_CLI, {"check", "-q", "-r", "/dev/sr0"}, drive.Env);
    QVERIFY2(c.ExitCode == 0, (c.Out + c.Err).constData());
  }

  // A write error at each WRITE the activation of a second DVD+RW session sends: the
  // burn fails, and every reader still sees the first session, its files intact.
  void failedActivation() {
    TFixtureTree s1, s2;
    MakeOld(s1);
    MakeNew(s2);
    TDrive drive("dvd+rw");
    TToolResult r = drive.Burn(s1.Root());
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
    drive.Save();
    const TUdfView first = SourceView(QString::fromStdString(s1.Root()));
    // Where the second session starts, and what the activation writes before it.
    QFile::remove(drive.Dir.path() + "/trace");
    r = drive.Burn(s2.Root());
    QVERIFY2(r.ExitCode == 0, r.Err.constData());
    const QString toc = Xorriso(drive.Medium(), {"-toc"}).Out;
    const auto second = QRegularExpression("ISO session  :\\s+2 ,\\s+(\\d+) ,").match(toc);
    QVERIFY2(second.hasMatch(), qPrintable(toc));
    QList<int> lbas = WritesBelow(QString::fromUtf8(FileBytes(drive.Dir.path() + "/trace")),
                                        second.captured(1).toInt());
    QVERIFY2(lbas.contains(0) && lbas.contains(256), qPrintable(QString::number(lbas.size())));
    std::sort(lbas.begin(), lbas.end());  // block 0's last write first: the failure after the UDF pointers moved
    std::reverse(lbas.begin(), lbas.begin() + lbas.indexOf(256));
    for (const int lba : lbas) {
      drive.Restore();
      r = drive.Burn(s2.Root(), "write_error_at=" + QString::number(lba));
      const QString at = "write error at " + QString::number(lba) + ": ";
      QVERIFY2(r.ExitCode != 0, qPrintable(at + "the burn succeeded"));
      QVERIFY2(Sessions(drive.Medium()) == 1, qPrintable(at + Xorriso(drive.Medium(), {"-toc"}).Out));
      ExpectSame(drive.Medium(), QString::fromStdString(s1.Root()));
      for (const auto& [reader, view] : {std::pair{"libudfread", Udfread(drive.Medium())},
                                         std::pair{"7-Zip", SevenZip(drive.Medium())},
                                         std::pair{"pycdlib", Pycdlib(drive.Medium())}}) {
        const QString d = ViewDifference(first, view);
        QVERIFY2(d.isEmpty(), qPrintable(at + reader + ": " + d));
      }
      QVERIFY2(r.Err.contains("keeps its earlier sessions"), qPrintable(at + r.Err));
    }
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  ImageFolder = RealPath(folder.path());
  QStringList images;
  for (size_t i = 0; i < Makers().size(); ++i) images << QString::number(i) + ".iso@dvd";
  UseImageRecorders(ImageFolder, images);
  TAppendTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_append.moc"
