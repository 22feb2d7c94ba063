// What the window guards: an erase of a medium that holds data is asked first (a real
// image recorder holding two xorriso sessions), and a close during a job asks whether to
// cancel it and waits for the medium to be safe (the scripted backend's slow write and
// erase).
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "entry.h"
#include "fake_backend.h"
#include "fixture.h"

namespace {

QTemporaryDir* gImages = nullptr;  // the real image recorders' files
std::string Recorder(const char* name) { return (gImages->path() + "/" + name).toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

QByteArray FileBytes(const std::string& path) {
  QFile file(Q(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Toc(const std::string& image) {
  const TToolResult toc = RunTool("xorriso", {"-indev", Q(image), "-toc"});
  return QString::fromUtf8(toc.Out + toc.Err);
}

// How the user asks the window to go.
void CloseBy(TFormBurn& form, const QString& how) {
  if (how == "button")
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  else if (how == "ctrl+q")
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
  else if (how == "session")
    QVERIFY(!form.SessionMayEnd(true));
  else
    form.close();  // what the window manager's close button does
}

}  // namespace

class TWindowGuardTest : public QObject {
  Q_OBJECT

 private slots:
  // Alt+E on a medium with data asks, naming the recorder, the medium and what it holds;
  // No keeps every byte, Yes erases. A blank medium is erased without a question.
  void eraseQuestion_data() {
    QTest::addColumn<bool>("data");
    QTest::addColumn<bool>("yes");
    QTest::newRow("blank") << false << false;
    QTest::newRow("data, no") << true << false;
    QTest::newRow("data, yes") << true << true;
  }
  void eraseQuestion() {
    QFETCH(bool, data);
    QFETCH(bool, yes);
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) SKIP_WANTING("no xorriso");
    const std::string recorder = Recorder("erase.iso");
    ::unlink(recorder.c_str());
    if (data) {
      TFixtureTree tree;
      tree.MakeSizedFile("one/a.bin", 300000, 1);
      tree.MakeSizedFile("two/b.bin", 200000, 2);
      for (const auto& [dev, folder] : {std::pair{"-outdev", "one"}, std::pair{"-dev", "two"}}) {
        const TToolResult made = RunTool("xorriso", {dev, Q(recorder), "-volid", "GUARDED", "-map",
                                                     Q(tree.Path(folder)), QString("/") + folder, "-commit"});
        QVERIFY2(made.ExitCode == 0, made.Err.constData());
      }
    }
    const QByteArray before = FileBytes(recorder);
    TRecordingShell shell;
    if (yes) shell.QuestionAnswer = [] { return true; };
    TFormBurn form;
    form.show();
    QVERIFY(Activate(form));
    form.ComboBoxRecorder->setCurrentIndex(form.ComboBoxRecorder->findText(Q(recorder), Qt::MatchContains));
    bool handled = false;  // the accelerator clicks a moment later; this runs after the handler
    connect(form.ButtonErase, &QPushButton::clicked, &form, [&] { handled = true; });
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(handled);
    QVERIFY2(shell.Messages.empty(), qPrintable(shell.Texts().join("|")));
    if (!data) {
      QVERIFY(shell.Questions.empty());
      QVERIFY(!Toc(recorder).contains("GUARDED"));
      return;
    }
    QCOMPARE(shell.Questions.size(), size_t(1));
    const QString& question = shell.Questions[0];
    for (const QString& part : {"Recorder: Image file " + Q(recorder), "The image file " + Q(recorder),
                                QString("2 sessions"), QString("MB"), QString("\"GUARDED\""), QString("Erase it?")})
      QVERIFY2(question.contains(part), qPrintable(question + " lacks " + part));
    if (yes) {
      QVERIFY2(!Toc(recorder).contains("GUARDED"), qPrintable(Toc(recorder)));
    } else {
      QVERIFY(FileBytes(recorder) == before);
      QVERIFY2(Toc(recorder).contains("2 sessions"), qPrintable(Toc(recorder)));
    }
    QVERIFY(form.ButtonErase->isVisible() && form.ButtonBurn->isVisible());
  }

  // A medium the erase refuses (a write-once disc) is refused before the question, so
  // that no Yes is asked for what cannot be done; nothing is erased.
  void eraseRefusedBeforeQuestion() {
    const QString refusal = "The medium in /dev/sr0 (DVD-R sequential recording) cannot be erased: it is write-once";
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 0));
    backend.Recorders.back().Holdings =
        "The medium in /dev/sr0 (DVD-R sequential recording) holds 1 session of 300 blocks (0.6 MB)";
    backend.Recorders.back().EraseRefusal = refusal.toStdString();
    TRecordingShell shell;
    shell.QuestionAnswer = [] { return true; };
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(Activate(form));
    QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE(shell.Messages.size(), size_t(1));
    QVERIFY2(shell.Questions.empty(),
             qPrintable(QStringList(shell.Questions.begin(), shell.Questions.end()).join('|')));
    QCOMPARE(shell.Texts(), QStringList{refusal + "."});
    QVERIFY(backend.Erases.empty());
    QCOMPARE(form.StatusText(), refusal + ".");
    QVERIFY(form.ButtonErase->isVisible() && form.ButtonBurn->isVisible());
  }

  // Close during a slow write, in every way the user can ask: No leaves the job alone;
  // Yes cancels it as Cancel does, and the window stays until the job has ended. A
  // format and an erase cannot be cancelled: the window says it waits for them.
  void closeDuringJob_data() {
    QTest::addColumn<QString>("job");  // write, format, erase
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("asked");  // the start of the question
    const QString cancel = "A job is running. Cancel it";
    for (const char* how : {"button", "window manager", "ctrl+q", "session"}) {
      QTest::addRow("write, %s, no", how) << "write" << how << false << cancel;
      QTest::addRow("write, %s, yes", how) << "write" << how << true << cancel;
    }
    QTest::newRow("format, yes") << "format" << "window manager" << true << "Formatting cannot be cancelled";
    QTest::newRow("erase, no") << "erase" << "window manager" << false << "Erasing cannot be cancelled";
    QTest::newRow("erase, yes") << "erase" << "window manager" << true << "Erasing cannot be cancelled";
  }
  void closeDuringJob() {
    QFETCH(QString, job);
    QFETCH(QString, how);
    QFETCH(bool, yes);
    QFETCH(QString, asked);
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "a");
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    TRecordingShell shell;
    if (yes) shell.QuestionAnswer = [] { return true; };
    TFormBurn form({tree.Path("src")}, &backend);
    form.show();
    QVERIFY(Activate(form));
    std::vector<bool> shown;  // whether the window was there at each later report
    QString said;
    auto close = [&] {
      CloseBy(form, how);
      said = form.StatusText();
      shown.push_back(form.isVisible());  // not hidden at once
    };
    if (job == "erase") {
      backend.EraseScript = {{0, 3}, {1, 3}, {2, 3}};
      backend.AfterEraseReport = [&](size_t i) { i == 0 ? close() : shown.push_back(form.isVisible()); };
      QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
      QCOMPARE(backend.Erases.size(), size_t(1));  // the erase ran to its end
    } else {
      const TWriteAction first = job == "format" ? waFormattingMedia : waWritingData;
      backend.WriteScript = {WriteReport(first, 10, 1, 9), WriteReport(first, 10, 2, 8),
                             WriteReport(waWritingData, 10, 3, 7), WriteReport(waWritingData, 10, 4, 6)};
      backend.WriteHooks[1] = close;
      for (size_t i : {2, 3}) backend.WriteHooks[i] = [&] { shown.push_back(form.isVisible()); };
      shell.OnMessage = [&] { shown.push_back(form.isVisible()); };
      QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
      QCOMPARE(backend.CancelsReceived, yes ? 1 : 0);
    }
    QCOMPARE(shell.Questions.size(), size_t(1));
    QVERIFY2(shell.Questions[0].startsWith(asked), qPrintable(shell.Questions[0]));
    QVERIFY(!shown.empty());
    QVERIFY(std::all_of(shown.begin(), shown.end(), [](bool s) { return s; }));  // never gone mid-job
    if (yes) QVERIFY2(said.contains("the window closes", Qt::CaseInsensitive), qPrintable(said));
    // A cancel the user chose by closing needs no box to dismiss before the window goes.
    if (yes && job != "erase") QVERIFY2(shell.Messages.empty(), qPrintable(shell.Texts().join('|')));
    QCOMPARE(form.isVisible(), !yes);
    if (!yes) QVERIFY(form.ButtonBurn->isVisible());
    // The erase ran to its end, which the window shows before it goes.
    if (job == "erase") QVERIFY2(form.StatusText().startsWith("Erase complete. "), qPrintable(form.StatusText()));
  }

  // Alt+B straight after typing a folder, the focus still in the box, takes the typed
  // folder first: the space test sees its size, not the one chosen before.
  void burnRightAfterTyping() {
    TFixtureTree tree;
    tree.MakeFile("small/a", "a");
    tree.MakeSizedFile("large/b.bin", 5 * 2048, 3);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 3));  // room for "small" only
    TRecordingShell shell;
    TFormBurn form({tree.Path("small")}, &backend);
    form.show();
    QVERIFY(Activate(form));
    form.EditSourceTree->setFocus();
    QTest::keyClick(form.EditSourceTree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.EditSourceTree, QString::fromStdString(tree.Path("large")));
    bool handled = false;
    connect(form.ButtonBurn, &QPushButton::clicked, &form, [&] { handled = true; });
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTRY_VERIFY(handled);
    QCOMPARE(form.FolderBytes, int64_t(5 * 2048));
    QVERIFY(backend.Writes.empty());
    QCOMPARE(shell.Messages.size(), size_t(1));  // the space test's refusal
    // A typed file that is no disc image is refused once per click, and nothing is burnt.
    tree.MakeFile("notes.txt", "not an image");
    QTest::keyClick(form.EditSourceTree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.EditSourceTree, QString::fromStdString(tree.Path("notes.txt")));
    for (size_t clicks = 1; clicks <= 2; ++clicks) {
      handled = false;
      QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
      QTRY_VERIFY(handled);
      QCOMPARE(shell.Messages.size(), 1 + clicks);
      QVERIFY2(shell.Messages.back().Text.contains("no disc image"), qPrintable(shell.Messages.back().Text));
    }
    QVERIFY(backend.Writes.empty());
  }

  // Closing or ending the session while idle asks nothing; without leave to ask, a job
  // holds the session back and the job goes on.
  void noQuestionNeeded() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(form.SessionMayEnd(true));
    bool held = false;
    backend.EraseScript = {{0, 1}};
    backend.AfterEraseReport = [&](size_t) { held = !form.SessionMayEnd(false); };
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QVERIFY(held);
    QVERIFY(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!form.isVisible());
    QVERIFY(shell.Questions.empty());
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  qputenv("PELLWYN_IMAGE_RECORDERS", QString("%1@dvd").arg(Q(Recorder("erase.iso"))).toLocal8Bit());
  TWindowGuardTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}
#include "test_window_guard.moc"
