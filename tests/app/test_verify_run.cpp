// The verification run as the window performs it, with the medium's side standing in
// as a local folder: results, sounds, log, editor, messages and cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <optional>

#include "app/formburn.h"
#include "app_test.h"
#include "fake_backend.h"
#include "fixture.h"
#include "images.h"
#include "measure/measure.h"

namespace {

const char* const kDisc = "/dev/sr0";

// Source and disc trees that start out equal; tests then spoil them.
struct TTwoTrees {
  TFixtureTree Tree;
  TTwoTrees(int files = 3) {
    for (const std::string side : {"src", "disc"}) {
      Tree.MakeDir(side);
      for (int i = 0; i < files; ++i) Tree.MakeFile(side + "/f" + std::to_string(i) + ".txt", "data " + std::to_string(i));
    }
  }
  std::string Source() const { return Tree.Path("src"); }
  std::string Disc() const { return Tree.Path("disc"); }
};

struct TRun {
  TFakeBackend Backend;
  TRecordingShell Shell;
  std::unique_ptr<TFormBurn> Form;
  QTemporaryDir Temp;
  std::string LogPath;

  TRun(const TTwoTrees& trees) {
    TFakeRecorder r = FakeRecorder("Drive A", kDisc, 1000);
    r.MediumFolder = trees.Disc();
    Backend.Recorders.push_back(r);
    qputenv("TMPDIR", Temp.path().toLocal8Bit());
    LogPath = Temp.path().toStdString() + "/error_verify_pellwyn.log";
    Form = std::make_unique<TFormBurn>(std::vector<std::string>{trees.Source()}, &Backend);
    Form->MediumWaitMs = 300;
    // The sounds beside the program only: an installed Pellwyn's must not count here.
    QCOMPARE(Form->SoundFolders.front(), (QCoreApplication::applicationDirPath() + "/sound").toStdString());
    Form->SoundFolders.resize(1);
    Form->show();
  }
  // As the burn runs it: inside a handler, whose failures reach the default handler.
  void Verify() {
    RunHandler([this] { Form->VerifyBurnedFiles(); });
  }
};

// Sound files next to the test program, as they would stand next to the program.
struct TSoundFiles {
  QString Dir = QCoreApplication::applicationDirPath() + "/sound";
  TSoundFiles() {
    QDir().mkpath(Dir);
    for (const char* name : {"successfully.wav", "error.wav"}) {
      QFile f(Dir + "/" + name);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("RIFF");
    }
  }
  ~TSoundFiles() { QDir(Dir).removeRecursively(); }
  std::string Path(const char* name) const { return (Dir + "/" + name).toStdString(); }
};

}  // namespace

class TVerifyRunTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { SetNumberSeparators({",", "."}); }

  void allEqual_data() {
    QTest::addColumn<bool>("soundFiles");
    QTest::newRow("sound files beside the program") << true;
    QTest::newRow("no sound files") << false;
  }
  // Equal trees: the success text, the success sound when its file is there (nothing
  // else changes without it), no log, the idle layout.
  void allEqual() {
    QFETCH(bool, soundFiles);
    TTwoTrees trees;
    TRun run(trees);
    std::optional<TSoundFiles> sounds;
    if (soundFiles) sounds.emplace();
    run.Verify();
    QCOMPARE(run.Form->StatusText(), QString("All files seems be ok"));
    QCOMPARE(run.Shell.Sounds, soundFiles ? std::vector<std::string>({sounds->Path("successfully.wav")})
                                          : std::vector<std::string>());
    QVERIFY(run.Shell.Editors.empty());
    QVERIFY(run.Shell.Messages.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(run.LogPath)));
    QVERIFY(run.Form->ButtonBurn->isVisible() && !run.Form->ProgressBar->isVisible());
  }

  void differences_data() {
    QTest::addColumn<QStringList>("spoiled");   // disc files given other content
    QTest::newRow("one file") << QStringList({"f1.txt"});
    QTest::newRow("three files") << QStringList({"f2.txt", "f0.txt", "f1.txt"});
  }
  // Differences: the error text and sound, a log with the differing source paths in
  // sorted order, a line feed after each, and the editor opened on it.
  void differences() {
    QFETCH(QStringList, spoiled);
    TTwoTrees trees;
    for (const QString& name : spoiled) trees.Tree.MakeFile("disc/" + name.toStdString(), "DATA X");
    TRun run(trees);
    TSoundFiles sounds;
    run.Verify();
    QCOMPARE(run.Form->StatusText(), QString("Verify ERROR"));
    QCOMPARE(run.Shell.Sounds, std::vector<std::string>({sounds.Path("error.wav")}));
    QStringList sorted = spoiled;
    sorted.sort();
    std::string expected;
    for (const QString& name : sorted) expected += trees.Source() + "/" + name.toStdString() + "\n";
    QCOMPARE(FileText(run.LogPath), expected);
    QCOMPARE(run.Shell.Editors, std::vector<std::string>({run.LogPath}));
  }

  // A run with differences replaces an earlier log; a clean run leaves it alone.
  void logLifetime() {
    TTwoTrees trees;
    TRun run(trees);
    {
      QFile old(QString::fromStdString(run.LogPath));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old line\r\nsecond old line\r\n");
    }
    run.Verify();
    QCOMPARE(FileText(run.LogPath), std::string("old line\r\nsecond old line\r\n"));
    trees.Tree.MakeFile("disc/f0.txt", "other");
    run.Verify();
    QCOMPARE(FileText(run.LogPath), trees.Source() + "/f0.txt\n");
  }

  void wrongAmount_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("one more on the disc") << "disc/extra.txt";
    QTest::newRow("one more in the source") << "src/sub/extra.txt";
  }
  // Different file counts: the message, and nothing compared.
  void wrongAmount() {
    QFETCH(QString, extra);
    TTwoTrees trees;
    trees.Tree.MakeFile(extra.toStdString(), "x");
    TRun run(trees);
    run.Form->StatusBar1->showMessage("before");
    run.Verify();
    QCOMPARE(run.Shell.Texts(), QStringList({"SOURCE folder and target folder ERROR. Wrong file amount"}));
    QCOMPARE(run.Form->StatusText(), QString("before"));
    QVERIFY(run.Shell.Sounds.empty());
    QVERIFY(run.Form->ButtonBurn->isVisible());
  }

  // Two empty trees end quietly with the status bar untouched.
  void emptyTrees() {
    TTwoTrees trees(0);
    TRun run(trees);
    run.Form->StatusBar1->showMessage("before");
    run.Verify();
    QVERIFY(run.Shell.Messages.empty());
    QVERIFY(run.Shell.Sounds.empty());
    QCOMPARE(run.Form->StatusText(), QString("before"));
  }

  // No readable medium, even after waiting: the message names the disc path.
  void noMedium() {
    TTwoTrees trees;
    TRun run(trees);
    run.Backend.Recorders[0].MediumPresent = false;
    run.Verify();
    QCOMPARE(run.Shell.Texts(), QStringList({QString("Non medium in drive: ") + kDisc}));
    QVERIFY(run.Form->ButtonBurn->isVisible());
  }

  // A medium that becomes readable while we wait is verified, not reported missing.
  void mediumArrivesLate() {
    TTwoTrees trees;
    TRun run(trees);
    run.Form->MediumWaitMs = 5000;
    run.Backend.Recorders[0].MediumPresent = false;
    QTimer::singleShot(300, [&] { run.Backend.Recorders[0].MediumPresent = true; });
    run.Verify();
    QVERIFY(run.Shell.Messages.empty());
    QCOMPARE(run.Form->StatusText(), QString("All files seems be ok"));
  }

  // Names that differ only in letter case pair up in the sort, and each such pair is a
  // difference: Linux names and Rock Ridge keep case.
  void letterCase() {
    TTwoTrees trees(0);
    trees.Tree.MakeFile("src/Readme.TXT", "same");
    trees.Tree.MakeFile("src/b/Zeta", "z");
    trees.Tree.MakeFile("src/c.txt", "c");
    trees.Tree.MakeFile("disc/README.txt", "same");
    trees.Tree.MakeFile("disc/B/zeta", "z");
    trees.Tree.MakeFile("disc/c.txt", "c");
    TRun run(trees);
    run.Verify();
    QCOMPARE(run.Form->StatusText(), QString("Verify ERROR"));
    QCOMPARE(FileText(run.LogPath), trees.Source() + "/b/Zeta\n" + trees.Source() + "/Readme.TXT\n");
  }

  // While the third of ten pairs is compared the status bar counts it, and the label
  // names the file, shortened in its middle.
  void progressTexts() {
    TTwoTrees trees(10);
    TRun run(trees);
    QStringList statuses, labels;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
      statuses << run.Form->StatusText();
      labels << run.Form->LabelStatus->text();
    });
    probe.start(0);
    run.Verify();
    QVERIFY(statuses.contains("Verify file: 3 from 10"));
    QVERIFY(statuses.contains("Verify file: 10 from 10"));
    const std::string third = "Compare: " + trees.Source() + "/f2.txt";
    const QString shown = QString::fromStdString(third.size() <= 60 ? third : third.substr(0, 28) + "..." +
                                                                           third.substr(third.size() - 29));
    QVERIFY2(labels.contains(shown), qPrintable(labels.join('|')));
  }

  // Cancel stops the run before the next pair: no sound, no log, "Verify cancelled".
  void cancel() {
    TTwoTrees trees(5);
    trees.Tree.MakeFile("disc/f4.txt", "spoiled");
    TRun run(trees);
    TSoundFiles sounds;
    int pumps = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
      if (++pumps == 2) QTest::mouseClick(run.Form->ButtonCancel, Qt::LeftButton);
    });
    probe.start(0);
    run.Verify();
    QCOMPARE(run.Form->StatusText(), QString("Verify cancelled"));
    QVERIFY(run.Shell.Sounds.empty());
    QVERIFY(run.Shell.Editors.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(run.LogPath)));
    QVERIFY(run.Form->ButtonBurn->isVisible() && !run.Form->ButtonCancel->isVisible());
  }

  // A log that no place takes (the temp folder missing, no folder of the user's own):
  // the differences are the result all the same, with the error text and sound, and a
  // message says why there is no log; no editor.
  void logNowhere() {
    TTwoTrees trees;
    trees.Tree.MakeFile("disc/f0.txt", "other");
    TRun run(trees);
    TSoundFiles sounds;
    const QByteArray home = qgetenv("HOME"), runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray::fromStdString(trees.Tree.Path("no such folder")));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", QByteArray::fromStdString(trees.Tree.Path("src/f1.txt")));  // a file: no folder below it
    run.Verify();
    qputenv("HOME", home);
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(run.Form->StatusText(), QString("Verify ERROR"));
    QCOMPARE(run.Shell.Sounds, std::vector<std::string>({sounds.Path("error.wav")}));
    QCOMPARE(run.Shell.Messages.size(), size_t(1));
    QCOMPARE(run.Shell.Messages[0].Kind, TMessageKind::Plain);
    QVERIFY2(run.Shell.Messages[0].Text.startsWith("No list of the differing files could be written:\n"),
             qPrintable(run.Shell.Messages[0].Text));
    QVERIFY(run.Shell.Messages[0].Text.contains("error_verify_pellwyn.log"));
    QVERIFY(run.Shell.Editors.empty());
    QVERIFY(run.Form->ButtonBurn->isVisible());
  }
};

PELLWYN_APP_TEST_MAIN(TVerifyRunTest)
#include "test_verify_run.moc"
