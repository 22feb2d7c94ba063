// The window's verification reads the medium's files aside, in chunks: on the virtual
// recorder (tests/vdrive) under Debian's libburn, with discs that xorriso wrote under the
// same preload, the window's thread reads none of their content, a cancel during one
// large file ends the run within a chunk or two of it, and a difference in a file's
// first or last chunk is still found.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "fixture.h"
#include "verify/verify.h"
#include "vdrive_medium.h"
#include "vdrive_restart.h"

namespace {

bool IsRead(const QString& line) { return line.startsWith("28 ") || line.startsWith("a8 "); }

// The traced READs the window's own thread sent (the test functions run on it).
QStringList ReadsFromWindowThread(const QStringList& trace) {
  QStringList mine;
  for (const QString& line : trace.filter(QString(" thread=%1 ").arg(::gettid())))
    if (IsRead(line)) mine << line;
  return mine;
}

// The bytes the traced READs asked for: READ(10) names its blocks in CDB bytes 7-8,
// READ(12) in bytes 6-9.
qint64 BytesRead(const QStringList& trace) {
  qint64 blocks = 0;
  for (const QString& line : trace) {
    if (!IsRead(line)) continue;
    const QStringList cdb = line.split(' ');
    const bool ten = line.startsWith("28 ");
    QString count;
    for (int i = ten ? 7 : 6; i <= 9 - (ten ? 1 : 0); ++i) count += cdb.value(i);
    blocks += count.toLongLong(nullptr, 16);
  }
  return blocks * 2048;
}

// Flips one byte of a file in place.
void Spoil(const std::string& path, qint64 at) {
  QFile f(QString::fromStdString(path));
  QVERIFY(f.open(QIODevice::ReadWrite));
  QVERIFY(f.seek(at));
  char c = 0;
  QVERIFY(f.getChar(&c));
  QVERIFY(f.seek(at));
  QVERIFY(f.putChar(char(c ^ 0x5a)));
}

// A fresh DVD+RW holding folder as xorriso writes it, with these faults and timings.
void Burn(const std::string& folder, const QString& control) {
  InsertMedium("dvd+rw", control);
  const QString out = Xorriso({"-outdev", "/dev/sr0", "-map", QString::fromStdString(folder), "/", "-commit"});
  QVERIFY2(out.contains("Writing to") && !out.contains("FAILURE"), qPrintable(out));
  QFile::remove(DrivePath("trace"));  // the window's commands alone from here
}

struct TWindow {
  TRecordingShell Shell;
  TFormBurn Form;
  explicit TWindow(const std::string& source) : Form(std::vector<std::string>{source}) { Form.show(); }
  void Verify() {
    Form.DiscRecorder->SetProduct(Form.ComboBoxRecorder->currentText().toStdString());
    RunHandler([this] { Form.VerifyBurnedFiles(); });
  }
};

}  // namespace

class TVerifyAsideTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;
  QTemporaryDir FTemp;

 private slots:
  void initTestCase() {
    QVERIFY(FTemp.isValid());
    qputenv("TMPDIR", FTemp.path().toLocal8Bit());  // the log's folder
    FTree.MakeSizedFile("large/large.bin", 64 << 20, 3);
  }

  // Guards against a chunked comparison that skips a file's first or last chunk or the
  // chunk after a report, or calls an equal file different; and against the window's
  // thread reading the medium's files.
  void differencesFound() {
    // The table's rows are the files of one folder, compared in one run.
    std::vector<std::tuple<std::string, qint64, qint64>> files;
    for (const auto& [name, fileSize, at] : Rows()) files.emplace_back("files/" + name, fileSize, at);
    unsigned seed = 10;
    for (const auto& [relative, fileSize, at] : files) FTree.MakeSizedFile(relative, fileSize, seed++);
    Burn(FTree.Path("files"), "");
    QStringList spoiled;
    for (const auto& [relative, fileSize, at] : files)
      if (at >= 0) {
        Spoil(FTree.Path(relative), at);
        spoiled << QString::fromStdString(FTree.Path(relative));
      }
    spoiled.sort();
    TWindow w(FTree.Path("files"));
    w.Verify();
    QCOMPARE(w.Form.StatusText(), QString("Verify ERROR"));
    QFile log(FTemp.path() + "/error_verify_pellwyn.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList listed = QString::fromLocal8Bit(log.readAll()).split("\n", Qt::SkipEmptyParts);
    listed.sort();
    QCOMPARE(listed, spoiled);
    QCOMPARE(w.Shell.Editors, std::vector<std::string>{log.fileName().toStdString()});
    const QStringList trace = Trace();
    QVERIFY2(BytesRead(trace) >= 2 * 3000000, "the medium's files were not read");  // the two read to their ends
    const QStringList mine = ReadsFromWindowThread(trace);
    QVERIFY2(mine.isEmpty(), qPrintable(QString("%1 of the reads from the window's thread, the first: %2")
                                            .arg(mine.size())
                                            .arg(mine.value(0))));
  }

  // Guards against a cancel that waits for the end of the file being compared: Cancel,
  // clicked once the bar moved within a 64 MB file on a drive whose reads are slowed,
  // ends the run as a cancel between pairs does, having read at most two reports'
  // chunks (and a read-ahead) after it.
  void cancelWithinAFile() {
    Burn(FTree.Path("large"), "read_delay_ms=1");
    TWindow w(FTree.Path("large"));
    qsizetype tracedAtCancel = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const int bar = w.Form.ProgressBar->value();
      if (tracedAtCancel >= 0 || bar <= 0 || bar >= 50) return;
      tracedAtCancel = Trace().size();
      QTest::mouseClick(w.Form.ButtonCancel, Qt::LeftButton);
    });
    watch.start(5);
    w.Verify();
    watch.stop();
    QVERIFY2(tracedAtCancel >= 0, "the bar never moved within the file while the window had its events");
    QCOMPARE(w.Form.StatusText(), QString("Verify cancelled"));
    QVERIFY2(w.Shell.Texts().isEmpty(), qPrintable(w.Shell.Texts().join('|')));
    QVERIFY(w.Shell.Sounds.empty());
    QCOMPARE(w.Form.ProgressBar->value(), 0);
    const QStringList trace = Trace();
    const qint64 after = BytesRead(trace.mid(tracedAtCancel));
    qInfo("read after the cancel: %lld bytes; in all: %lld of %d", after, BytesRead(trace), 64 << 20);
    QVERIFY2(after <= 2 * kCompareReportChunks * 2048 + 65536, qPrintable(QString::number(after)));
    QVERIFY(ReadsFromWindowThread(trace).isEmpty());
  }

 private:
  struct TRow {
    std::string Name;
    qint64 Size;
    qint64 SpoiledAt;  // the byte changed after the burn; -1: none
  };
  static std::vector<TRow> Rows() {
    const qint64 report = kCompareReportChunks * 2048;
    return {
        {"last_byte_short_last_chunk.bin", 3000001, 3000000},
        {"last_byte_whole_reports.bin", 2 * report, 2 * report - 1},
        {"first_byte.bin", 3000001, 0},
        {"first_byte_after_a_report.bin", 1000000, report},
        {"equal_large.bin", 3000001, -1},
        {"equal_small.bin", 5000, -1},
    };
  }
};

int main(int argc, char** argv) {
  if (RestartOnVirtualRecorder(PELLWYN_VDRIVE_LIBRARY, argv)) return 2;
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  TVerifyAsideTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  QDir(qEnvironmentVariable("PELLWYN_VDRIVE_DIR")).removeRecursively();
  return failed;
}

#include "test_verify_aside.moc"
