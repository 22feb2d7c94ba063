// The real window on a real drive's path: Debian's libburn drives the virtual recorder
// at /dev/sr0 (tests/vdrive) under LD_PRELOAD, and xorriso under the same preload reads
// back what the window wrote. PELLWYN_VDRIVE_MEDIA names the groups of rows a process
// runs (one ctest entry each, so that ctest runs the media side by side).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "fixture.h"
#include "measure/measure.h"
#include "udf_readers.h"
#include "vdrive_medium.h"
#include "vdrive_restart.h"

namespace {

void ExpectNoCommandFromWindowThread();

// A fresh medium of the named kind in the drive, with short blanks and formats and these
// faults, once the medium before it is checked: the window's thread sent it no command.
void Insert(const QString& medium, const QString& faults = {}) {
  ExpectNoCommandFromWindowThread();
  InsertMedium(medium, "blank_fast_s=0.5,blank_full_s=1.5,format_s=0.5" + (faults.isEmpty() ? "" : "," + faults));
}

QString Toc() { return Xorriso({"-indev", "/dev/sr0", "-toc"}); }

// The traced commands that the window's own thread sent (the drive names each command's
// thread; the test functions run on the window's thread): its reads (READ 10 and 12), or
// all else. The window leaves the drive to a thread aside, so that it answers however
// long a command takes; the comparison of a verification reads the disc's files there too.
QStringList FromWindowThread(const QStringList& trace, bool reads) {
  QStringList mine;
  for (const QString& line : trace.filter(QString(" thread=%1 ").arg(::gettid())))
    if ((line.startsWith("28 ") || line.startsWith("a8 ")) == reads) mine << line;
  return mine;
}

QString Described(const QStringList& mine, qsizetype of) {
  return QString("%1 of %2 commands from the window's thread, the first: ").arg(mine.size()).arg(of) + mine.value(0);
}

void ExpectNoCommandFromWindowThread() {
  const QStringList trace = Trace();
  const QStringList mine = FromWindowThread(trace, false);
  QVERIFY2(mine.isEmpty(), qPrintable(Described(mine, trace.size())));
}

bool SameOnDisc(const std::string& source, const QString& onDisc = "/") {
  const QString out = Xorriso({"-indev", "/dev/sr0", "-compare_r", QString::fromStdString(source), onDisc});
  const bool same = out.contains("match as far as expectable") && !out.contains("Differences detected");
  if (!same) qWarning().noquote() << "xorriso -compare_r:\n" << out << "\ntrace tail:\n" << Trace().mid(std::max(0, int(Trace().size()) - 40)).join('\n');
  return same;
}

// Every file of the newest session carries an MD5 sum that its data matches, and so
// does the session: the disc can be checked without its source.
bool SumsHold() {
  const QString out = Xorriso({"-md5", "on", "-indev", "/dev/sr0", "-check_md5_r", "FAILURE", "/", "--", "-check_md5",
                               "FAILURE", "--"});
  const bool hold = out.contains("File contents and their MD5 checksums match.") && !out.contains("no MD5") &&
                    out.contains("Ok, session data match recorded md5.");
  if (!hold) qWarning().noquote() << "xorriso -check_md5_r:\n" << out;
  return hold;
}

// The UDF volume on the medium as readers of its kind find it: on media seen as one
// session through block 256 (7-Zip, libudfread), on write-once media from the newest
// session's start, as the table of contents gives it (udfinfo --startblock).
void ExpectUdf(const TUdfView& expected, const QString& volume, bool writeOnce) {
  const QString image = DrivePath("state.img");
  int start = -1;
  if (writeOnce) {
    const auto sessions = QRegularExpression("^ISO session  :\\s+\\d+ ,\\s+(\\d+) ,", QRegularExpression::MultilineOption)
                              .globalMatch(Toc());
    QVERIFY(sessions.hasNext());
    for (auto it = sessions; it.hasNext();) start = it.next().captured(1).toInt();
  } else {
    const QString u = ViewDifference(expected, Udfread(image));
    QVERIFY2(u.isEmpty(), qPrintable("libudfread: " + u));
    const QString z = ViewDifference(expected, SevenZip(image));
    QVERIFY2(z.isEmpty(), qPrintable("7-Zip: " + z));
  }
  const auto info = UdfInfo(image, start);
  QVERIFY2(info["exit"] == "0" && info["label"] == volume, qPrintable("exit " + info["exit"] + ": " + info["output"]));
  int files = 0;
  for (const QString& v : expected.Entries) files += v != "D";
  QCOMPARE(info["numfiles"].toInt(), files);
}

// After an erase: no UDF reader finds a volume on the medium's blocks, through block 256
// or its last blocks.
void ExpectNothingReadable() {
  const QString image = DrivePath("state.img");
  for (const auto& [reader, view] : {std::pair{"libudfread", Udfread(image)}, std::pair{"7-Zip", SevenZip(image)},
                                     std::pair{"pycdlib", Pycdlib(image)}})
    QVERIFY2(view.Entries.isEmpty() && !view.Error.isEmpty(),
             qPrintable(QString(reader) + " still reads " + QStringList(view.Entries.keys()).join(' ')));
  const auto info = UdfInfo(image);
  QVERIFY2(info["exit"] != "0", qPrintable("udfinfo: " + info["output"]));
}

// The index of the first traced command whose CDB starts with prefix, from a line on.
int TraceIndex(const QStringList& trace, const QString& prefix, int from = 0) {
  for (int i = from; i < trace.size(); ++i)
    if (trace[i].startsWith(prefix)) return i;
  return -1;
}

// Another program writing to the drive meanwhile (xorriso, under the same preload),
// ended when it goes.
struct TOtherWriter {
  QProcess Process;
  explicit TOtherWriter(const std::string& folder) {
    Process.start("xorriso", {"-dev", "/dev/sr0", "-map", QString::fromStdString(folder), "/", "-commit"});
  }
  ~TOtherWriter() {
    Process.kill();
    Process.waitForFinished();
  }
  // Waits until its first write reached the drive: a minute at most, which only a
  // writer that never starts misses.
  bool Writing() {
    QElapsedTimer waited;
    waited.start();
    while (TraceIndex(Trace(), "2a ") < 0 && Process.state() != QProcess::NotRunning && waited.elapsed() < 60000)
      QTest::qWait(100);
    return TraceIndex(Trace(), "2a ") >= 0;
  }
};

struct TWindow {
  TRecordingShell Shell;
  TFormBurn Form;
  explicit TWindow(const std::string& source) : Form(std::vector<std::string>{source}) { Form.show(); }
  void Burn(bool verify, bool finalize = false) {
    Form.CheckBox1->setChecked(verify);
    Form.CheckBoxFinalize->setChecked(finalize);
    QTest::mouseClick(Form.ButtonBurn, Qt::LeftButton);
  }
  // The user answers yes when asked about a medium that holds data.
  void Erase(bool full) {
    Form.CheckBoxFullErase->setChecked(full);
    Shell.QuestionAnswer = [] { return true; };
    QTest::mouseClick(Form.ButtonErase, Qt::LeftButton);
    Shell.QuestionAnswer = [] { return false; };
  }
  bool Idle() const { return Form.ButtonBurn->isVisible() && Form.ButtonErase->isVisible(); }
};

}  // namespace

class TVdriveWindowTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeSizedFile("first/big.bin", 1500000, 1);
    FTree.MakeFile("first/deeper/small.txt", "small\n");
    FTree.MakeFile("first/.dots/inside.txt", "dot\n");
    // The same folder a day later: the second session holds it whole.
    FTree.MakeSizedFile("second/big.bin", 1500000, 1);
    FTree.MakeFile("second/deeper/small.txt", "small\n");
    FTree.MakeFile("second/.dots/inside.txt", "dot\n");
    FTree.MakeSizedFile("second/more.bin", 70000, 2);
    FTree.MakeFile("third/last.txt", "last\n");
  }

  void media_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<bool>("finalizeCloses");  // sequential media: Finalize closes the disc
    QTest::addColumn<bool>("erasable");
    QTest::newRow("DVD+RW") << "dvd+rw" << false << true;
    QTest::newRow("DVD-R") << "dvd-r" << true << false;
    QTest::newRow("DVD+R") << "dvd+r" << true << false;
    QTest::newRow("CD-R") << "cd-r" << true << false;
    QTest::newRow("CD-RW") << "cd-rw" << true << true;
    QTest::newRow("DVD-RW sequential") << "dvd-rw" << true << true;
    QTest::newRow("DVD-RW restricted overwrite") << "dvd-rw-ro" << false << true;
    QTest::newRow("BD-RE") << "bd-re" << false << true;
    QTest::newRow("BD-RE unformatted") << "bd-re-unformatted" << false << true;
    QTest::newRow("BD-R") << "bd-r" << true << false;
  }
  // Each medium through the window: listed with its free space, a verified burn read
  // back by xorriso, an appended session, Finalize and the Burn refused after it, the
  // erase or its refusal, and the tray cycled before the verification.
  void media() {
    QFETCH(QString, medium);
    QFETCH(bool, finalizeCloses);
    QFETCH(bool, erasable);
    Insert(medium);
    TWindow w(FTree.Path("first"));
    QCOMPARE(w.Form.ComboBoxRecorder->count(), 1);
    QVERIFY2(w.Form.ComboBoxRecorder->itemText(0).contains("Virtual Recorder"),
             qPrintable(w.Form.ComboBoxRecorder->itemText(0)));
    QVERIFY2(w.Form.StatusText().contains(" --> Free space on this medium: ") &&
                 !w.Form.StatusText().endsWith(": 0B"),
             qPrintable(w.Form.StatusText()));

    w.Burn(true);
    QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(w.Idle());
    QVERIFY(SameOnDisc(FTree.Path("first")));
    QVERIFY(SumsHold());
    TUdfView expected = SourceView(QString::fromStdString(FTree.Path("first")));
    ExpectUdf(expected, w.Form.EditVolumeName->text(), finalizeCloses);
    // The tray opened and closed again before the medium was read for the verification.
    const QStringList trace = Trace();
    const int eject = TraceIndex(trace, "1b 00 00 00 02");
    const int load = TraceIndex(trace, "1b 00 00 00 03", std::max(eject, 0));
    QVERIFY2(eject >= 0 && load > eject, "no tray cycle before the verification");
    QVERIFY(TraceIndex(trace, "28 ", load) > load);  // reads after the load

    // A second session; its files join the first ones.
    w.Form.EditSourceTree->setText(QString::fromStdString(FTree.Path("second")));
    w.Burn(true, finalizeCloses);
    QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(SameOnDisc(FTree.Path("second")));
    QVERIFY(SumsHold());  // the first session's files keep theirs
    for (const auto& [path, entry] : SourceView(QString::fromStdString(FTree.Path("second"))).Entries.toStdMap())
      expected.Entries[path] = entry;
    ExpectUdf(expected, w.Form.EditVolumeName->text(), finalizeCloses);
    const QString toc = Toc();
    if (finalizeCloses) {
      QCOMPARE(TocSessions(toc), 2);
      QVERIFY2(TocMediaStatus(toc).contains("is closed"), qPrintable(toc));
      w.Form.EditSourceTree->setText(QString::fromStdString(FTree.Path("third")));
      w.Burn(false);
      // An erase makes room only on a rewritable disc; a write-once one is said to be closed.
      QCOMPARE(w.Shell.Messages.size(), size_t(1));
      const QString said = w.Shell.Messages[0].Text;
      if (erasable)
        QCOMPARE(said, QString("Erase the medium before burn."));
      else
        QVERIFY2(said.startsWith("The medium in /dev/sr0 (") &&
                     said.endsWith(") is closed: a write-once disc takes nothing more once it is closed."),
                 qPrintable(said));
      w.Shell.Messages.clear();
    }

    w.Erase(false);
    QVERIFY(w.Idle());
    if (erasable) {
      QCOMPARE(w.Shell.Texts(), QStringList());
      QVERIFY2(TocMediaStatus(Toc()).contains("is blank"), qPrintable(Toc()));
      QVERIFY2(w.Form.StatusText().startsWith("Erase complete. Free space on this medium: ") &&
                   !w.Form.StatusText().endsWith(": 0B"),
               qPrintable(w.Form.StatusText()));
      ExpectNothingReadable();
      // Written again, then erased fully, with the erase's progress shown on the way.
      w.Form.EditSourceTree->setText(QString::fromStdString(FTree.Path("third")));
      w.Burn(false);
      QCOMPARE(w.Shell.Texts(), QStringList());
      int reports = 0;
      const auto update = w.Form.DiscErase->OnUpdate;
      w.Form.DiscErase->OnUpdate = [&](TDiscErase* sender, int32_t elapsed, int32_t estimated) {
        ++reports;
        update(sender, elapsed, estimated);
      };
      w.Erase(true);
      QCOMPARE(w.Shell.Texts(), QStringList());
      QVERIFY(reports >= 2);
      QVERIFY2(TocMediaStatus(Toc()).contains("is blank"), qPrintable(Toc()));
      ExpectNothingReadable();
      QVERIFY(w.Idle());
    } else {
      QCOMPARE(w.Shell.Messages.size(), size_t(1));
      QVERIFY2(w.Shell.Messages[0].Text.contains("cannot be erased: it is write-once"),
               qPrintable(w.Shell.Messages[0].Text));
      // Refused before the user was asked to agree to it.
      QVERIFY2(w.Shell.Questions.empty(),
               qPrintable(QStringList(w.Shell.Questions.begin(), w.Shell.Questions.end()).join('|')));
    }
  }

  // Guards against a medium handled against its kind: a blank medium erased again, an
  // unformatted BD-RE written without its format, a quick-blanked sequential DVD-RW
  // left open though it takes only one session.
  void policies() {
    Insert("cd-rw");
    {
      TWindow w(FTree.Path("first"));
      w.Erase(false);
      QCOMPARE(w.Shell.Texts(), QStringList());
      QCOMPARE(TraceIndex(Trace(), "a1 "), -1);  // no BLANK sent: nothing to do
    }
    Insert("bd-re-unformatted");
    {
      TWindow w(FTree.Path("first"));
      w.Burn(false);
      QCOMPARE(w.Shell.Texts(), QStringList());
      const QStringList trace = Trace();
      const int format = TraceIndex(trace, "04 ");
      QVERIFY2(format >= 0 && format < TraceIndex(trace, "2a "), "the BD-RE was not formatted before its first write");
      QVERIFY(SameOnDisc(FTree.Path("first")));
    }
    Insert("dvd-rw");
    {
      TWindow w(FTree.Path("first"));
      w.Burn(false);
      w.Erase(false);  // quick: the medium takes one session in one go afterwards
      QCOMPARE(w.Shell.Texts(), QStringList());
      w.Burn(true);
      QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
      QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
      const QString toc = Toc();
      QVERIFY2(TocMediaStatus(toc).contains("is closed"), qPrintable(toc));
    }
  }

  void noMedium_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("burn");    // what Burn says; "": the burn goes ahead
    QTest::addColumn<QString>("erase");   // what Erase says; "": nothing to say
    QTest::addColumn<QString>("verify");  // what the verification says
    const QString none = "Non medium in drive: /dev/sr0";
    const QString tray = "The tray of /dev/sr0 is open: put the disc in and close it.";
    QTest::newRow("tray closed, no medium") << "none" << none + "." << none + "." << none;
    // The erase closes the tray, as the write does, and finds it empty.
    QTest::newRow("tray open") << "open" << tray << none + "." << tray;
    QTest::newRow("blank disc") << "dvd-r" << "" << ""
                                << "The medium in /dev/sr0 is blank: there is nothing on it to read.";
  }
  // Guards against texts that say what is not so: a missing medium, an open tray or a
  // blank disc called a medium to erase, or no medium at all. No free space to show, the
  // window idle after each.
  void noMedium() {
    QFETCH(QString, medium);
    QFETCH(QString, burn);
    QFETCH(QString, erase);
    QFETCH(QString, verify);
    Insert(medium);
    TWindow w(FTree.Path("first"));
    if (!burn.isEmpty()) {
      QVERIFY2(w.Form.StatusText().endsWith("Free space on this medium: 0B"), qPrintable(w.Form.StatusText()));
      w.Burn(true);
      QCOMPARE(w.Shell.Texts(), QStringList({burn}));
      w.Shell.Messages.clear();
    }
    w.Form.MediumWaitMs = 500;
    w.Form.DiscRecorder->SetProduct(w.Form.ComboBoxRecorder->currentText().toStdString());
    RunHandler([&] { w.Form.VerifyBurnedFiles(); });
    QCOMPARE(w.Shell.Texts(), QStringList({verify}));
    w.Shell.Messages.clear();
    QVERIFY(w.Idle());
    // Last: the erase closes the tray, as the write does.
    w.Erase(false);
    QCOMPARE(w.Shell.Texts(), erase.isEmpty() ? QStringList() : QStringList({erase}));
    QVERIFY(w.Idle());
  }

  void faults_data() {
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("write error") << "write_error_at=400" << false;
    QTest::newRow("medium removed") << "remove_after_blocks=300" << false;
    QTest::newRow("cancel") << "write_delay_ms=40" << true;
  }
  // Guards against a failed write reported as success: each ends in a message, the
  // window idle, and no "All files seems be ok".
  void faults() {
    QFETCH(QString, faults);
    QFETCH(bool, cancel);
    Insert("dvd-r", faults);
    TWindow w(FTree.Path("first"));
    if (cancel) {
      QTimer::singleShot(2500, [&] { QTest::mouseClick(w.Form.ButtonCancel, Qt::LeftButton); });
    }
    w.Burn(true);
    QCOMPARE(w.Shell.Messages.size(), size_t(1));
    qInfo("%s", qPrintable(w.Shell.Messages[0].Text));
    // A cancel once the drive took blocks leaves them on the DVD-R, and says so.
    if (cancel)
      QVERIFY2(w.Shell.Messages[0].Text == "Write cancelled." ||
                   w.Shell.Messages[0].Text.startsWith("Write cancelled. The medium in /dev/sr0 (DVD-R sequential "
                                                       "recording) now holds an incomplete session"),
               qPrintable(w.Shell.Messages[0].Text));
    else
      QVERIFY(w.Shell.Messages[0].Text.startsWith("Writing to /dev/sr0 failed: "));
    QVERIFY(w.Form.StatusText() != "All files seems be ok");
    QVERIFY(w.Idle());
  }

  // Guards against a drive that another program writes being reported as a medium to
  // erase: the Burn says who holds it.
  void recorderBusy() {
    Insert("dvd-r", "write_delay_ms=100");
    TWindow w(FTree.Path("first"));  // listed while nobody held it
    TOtherWriter other(FTree.Path("second"));
    QVERIFY2(other.Writing(), "the other program never began to write");
    w.Burn(true);
    QCOMPARE(w.Shell.Texts(), QStringList({"The recorder /dev/sr0 is in use by another program."}));
    QVERIFY(w.Idle());
  }

  // Guards against a drive another program holds being left out of the list when the
  // window starts, which moved every recorder after it up by one: it keeps its place,
  // marked, and Burn and Erase on it say who holds it.
  void recorderBusyWhenListed() {
    // The list is made once per process: only a process of its own (its group alone)
    // lists the drive busy.
    Insert("dvd-r", "write_delay_ms=100");
    // Long enough a write (a minute and more) to outlast the window's listing and jobs.
    FTree.MakeSparseFile("busy/large.bin", 64 << 20);
    TOtherWriter other(FTree.Path("busy"));
    QVERIFY2(other.Writing(), "the other program never began to write");
    {
      TWindow w(FTree.Path("first"));
      QCOMPARE(w.Form.ComboBoxRecorder->count(), 1);
      QCOMPARE(w.Form.ComboBoxRecorder->itemText(0), QString("Virtual Recorder (in use by another program)"));
      w.Burn(false);
      w.Erase(false);
      QCOMPARE(w.Shell.Texts(), QStringList({"The recorder /dev/sr0 is in use by another program.",
                                             "The recorder /dev/sr0 is in use by another program."}));
      QVERIFY(w.Idle());
    }
    QCOMPARE(other.Process.state(), QProcess::Running);
  }

  // Guards against two drives of one model being one choice: the list named both by the
  // product id alone, and the window, which chose a recorder by that id, always took the
  // first. Each is listed with its address, and a burn and an erase on the second act on
  // the second alone, as xorriso reads both.
  void twinDrives() {
    Insert("dvd+rw");
    TWindow w(FTree.Path("first"));
    QStringList items;
    for (int i = 0; i < w.Form.ComboBoxRecorder->count(); ++i) items << w.Form.ComboBoxRecorder->itemText(i);
    QCOMPARE(items, QStringList({"Virtual Recorder (/dev/sr0)", "Virtual Recorder (/dev/sr1)"}));
    w.Form.ComboBoxRecorder->setCurrentIndex(1);
    w.Burn(true);
    QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(TocSessions(Xorriso({"-indev", "/dev/sr1", "-toc"})), 1);
    QCOMPARE(TocMediaStatus(Xorriso({"-indev", "/dev/sr0", "-toc"})), QString("is blank"));
    // The capacity shown follows the choice.
    const int64_t second = w.Form.MediumFreeBytes();
    w.Form.ComboBoxRecorder->setCurrentIndex(0);
    QVERIFY(w.Form.MediumFreeBytes() > second);
    w.Form.ComboBoxRecorder->setCurrentIndex(1);
    QVERIFY(Xorriso({"-indev", "/dev/sr1", "-compare_r", QString::fromStdString(FTree.Path("first")), "/"})
                .contains("Both file objects match as far as expectable"));
    w.Erase(false);
    QVERIFY(w.Idle());
    QCOMPARE(TocMediaStatus(Xorriso({"-indev", "/dev/sr1", "-toc"})), QString("is blank"));
    QCOMPARE(Trace().filter(QRegularExpression("^(2a|aa|a1|04) .*dev=/dev/sr0 ")), QStringList());
  }

  void writeSpeed_data() {
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QString>("speed");      // PELLWYN_WRITE_SPEED; "<unset>": not set
    QTest::addColumn<QString>("command");    // the speed command libburn sends for the medium
    QTest::addColumn<int>("write");          // kB/s it carries
    QTest::newRow("4x on a DVD-R") << "dvd-r" << "4x" << "b6 " << 5540;
    QTest::newRow("4x on a CD-R") << "cd-r" << "4x" << "bb " << 706;
    QTest::newRow("2x on a BD-RE") << "bd-re" << "2x" << "b6 " << 8992;
    QTest::newRow("kB/s on a DVD+RW") << "dvd+rw" << "2770" << "b6 " << 2770;
    QTest::newRow("unset: the drive's highest") << "dvd-r" << "<unset>" << "b6 " << 22160;
    QTest::newRow("max") << "dvd-r" << "max" << "b6 " << 22160;
    QTest::newRow("unreadable: the highest, and the burn goes on") << "dvd-r" << "fast" << "b6 " << 22160;
  }
  // Guards against PELLWYN_WRITE_SPEED never reaching the drive, reaching it against the
  // wrong medium's 1x, or failing the burn when it cannot be read: the speed command
  // sent last before the first write carries the speed asked for.
  void writeSpeed() {
    QFETCH(QString, medium);
    QFETCH(QString, speed);
    QFETCH(QString, command);
    QFETCH(int, write);
    Insert(medium);
    if (speed == "<unset>") qunsetenv("PELLWYN_WRITE_SPEED");
    else qputenv("PELLWYN_WRITE_SPEED", speed.toLocal8Bit());
    TWindow w(FTree.Path("third"));
    w.Burn(false);
    qunsetenv("PELLWYN_WRITE_SPEED");
    QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
    QVERIFY(SameOnDisc(FTree.Path("third")));
    const QStringList trace = Trace();
    int firstWrite = TraceIndex(trace, "2a ");
    const int firstWrite12 = TraceIndex(trace, "aa ");
    if (firstWrite < 0 || (firstWrite12 >= 0 && firstWrite12 < firstWrite)) firstWrite = firstWrite12;
    QVERIFY2(firstWrite > 0, "nothing written");
    QString set;
    for (int i = 0; i < firstWrite; ++i)
      if (trace[i].startsWith("b6 ") || trace[i].startsWith("bb ")) set = trace[i];
    qInfo("%s", qPrintable(set));
    QVERIFY2(set.startsWith(command) && set.contains(QString(" write=%1 ").arg(write)) && set.endsWith("-> ok"),
             qPrintable("the last speed command before the write: " + set));
  }

  // Guards against the window's thread waiting on the drive, which takes seconds a
  // command on a real one: the recorder list, the capacity line, a burn, a verification,
  // a verified burn and an erase each send commands, and none from the window's thread.
  void windowThreadLeavesTheDrive() {
    Insert("dvd+rw");
    std::optional<TWindow> w;
    auto verify = [&] {
      w->Form.DiscRecorder->SetProduct(w->Form.ComboBoxRecorder->currentText().toStdString());
      RunHandler([&] { w->Form.VerifyBurnedFiles(); });
    };
    struct TStep {
      QString Name;
      std::function<void()> Run;
      bool Compares;  // compares the disc's files with the folder's
    };
    const std::vector<TStep> steps{
        {"the recorder list and the capacity line", [&] { w.emplace(FTree.Path("second")); }, false},
        {"a burn", [&] { w->Burn(false); }, false},
        {"a verification", verify, true},
        {"a verified burn", [&] { w->Burn(true); }, true},
        {"an erase", [&] { w->Erase(false); }, false},
    };
    for (const TStep& step : steps) {
      const qsizetype before = Trace().size();
      step.Run();
      const QStringList sent = Trace().mid(before);
      QVERIFY2(!sent.isEmpty(), qPrintable(step.Name + ": no command sent"));
      QVERIFY2(w->Shell.Texts().isEmpty(), qPrintable(step.Name + ": " + w->Shell.Texts().join('|')));
      if (step.Compares) QCOMPARE(w->Form.StatusText(), QString("All files seems be ok"));
      const QStringList others = FromWindowThread(sent, false);
      QVERIFY2(others.isEmpty(), qPrintable(step.Name + ": " + Described(others, sent.size())));
      const QStringList reads = FromWindowThread(sent, true);
      QVERIFY2(reads.isEmpty(), qPrintable(step.Name + ": " + Described(reads, sent.size())));
    }
  }

  // Whatever a test did, its window's thread sent the drive no command but reads (the
  // window closed too); windowThreadLeavesTheDrive holds the reads to it as well.
  void cleanup() {
    ExpectNoCommandFromWindowThread();
    QFile::remove(DrivePath("trace"));  // checked
  }
};

namespace {

// The groups a ctest entry names in PELLWYN_VDRIVE_MEDIA, and the test functions or rows
// ("function:row") each runs.
const std::map<QString, QStringList> Groups{
    {"dvd+rw", {"media:DVD+RW"}},
    {"dvd-r", {"media:DVD-R"}},
    {"dvd+r", {"media:DVD+R"}},
    {"cd-r", {"media:CD-R"}},
    {"cd-rw", {"media:CD-RW"}},
    {"dvd-rw", {"media:DVD-RW sequential"}},
    {"dvd-rw-ro", {"media:DVD-RW restricted overwrite"}},
    {"bd-re", {"media:BD-RE"}},
    {"bd-re-unformatted", {"media:BD-RE unformatted"}},
    {"bd-r", {"media:BD-R"}},
    {"none", {"noMedium"}},
    {"policies", {"policies"}},
    {"faults", {"faults", "recorderBusy"}},
    {"busy", {"recorderBusyWhenListed"}},  // alone: the recorder list is made once per process
    {"answers", {"windowThreadLeavesTheDrive"}},
    {"speed", {"writeSpeed"}},
    {"twins", {"twinDrives"}},  // alone: VDRIVE_DRIVES=2 from its entry
};

// What PELLWYN_VDRIVE_MEDIA selects; empty, with a message, when it names no group or an
// unknown one: a run that selects nothing must not pass.
QStringList SelectedTests() {
  const QString named = qEnvironmentVariable("PELLWYN_VDRIVE_MEDIA");
  QStringList selected;
  for (const QString& group : named.split(',', Qt::SkipEmptyParts)) {
    const auto found = Groups.find(group.trimmed());
    if (found == Groups.end()) {
      selected.clear();
      break;
    }
    selected += found->second;
  }
  if (selected.isEmpty()) {
    QStringList known;
    for (const auto& group : Groups) known << group.first;
    QTextStream(stderr) << "PELLWYN_VDRIVE_MEDIA=\"" << named << "\" names no group of these tests; the groups: "
                        << known.join(", ") << "\n";
  }
  return selected;
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList selected = SelectedTests();
  if (selected.isEmpty()) return 1;
  if (RestartOnVirtualRecorder(PELLWYN_VDRIVE_LIBRARY, argv)) return 2;
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  TVdriveWindowTest test;
  QStringList arguments = QCoreApplication::arguments();
  arguments += selected;
  const int failed = QTest::qExec(&test, arguments);
  QDir(qEnvironmentVariable("PELLWYN_VDRIVE_DIR")).removeRecursively();
  return failed;
}

#include "test_vdrive_window.moc"
