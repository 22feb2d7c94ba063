// The window from the keyboard and to a screen reader, on real image recorders: Ctrl+O
// opens the folder chooser, a typed folder or disc image is taken when editing ends as
// the chooser or a drop takes it; the accessibility tree names the window, "..." and the
// progress bar; a job's texts reach assistive technology a few times a second while the
// screen shows every one, and each job's result once, as an alert. on_a11y_bus.sh runs
// it with the desktop's accessibility bus, which turns Qt's accessibility on.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <set>

#include "app/formburn.h"
#include "app_test.h"
#include "entry.h"
#include "fixture.h"
#include "measure/measure.h"

namespace {

QTemporaryDir* gImages = nullptr;  // the image recorders' files

std::string Image(const char* name) { return (gImages->path() + "/" + name).toStdString(); }

// One event as assistive technology received it, with what its object said of itself then.
struct TSent {
  QAccessible::Event Type;
  QObject* Object;
  QString Name;
  QVariant Value;
  QString Phase;  // the status label's text at that moment
  bool FromBox = false;  // sent by a message box
};

std::vector<TSent> gSent;
QLabel* gPhase = nullptr;

// Installed before any window, where a platform's bridge receives the events.
void Record(QAccessibleEvent* event) {
  const QAccessible::Event type = event->type();
  TSent sent{type, event->object(), {}, {}, gPhase ? gPhase->text() : QString()};
  // What the object says of itself only where it is whole: not as it goes.
  const bool said = type == QAccessible::NameChanged || type == QAccessible::ValueChanged || type == QAccessible::Alert;
  if (QAccessibleInterface* iface = said ? event->accessibleInterface() : nullptr) {
    sent.Name = iface->text(QAccessible::Name);
    if (QAccessibleValueInterface* value = iface->valueInterface()) sent.Value = value->currentValue();
    sent.FromBox = qobject_cast<QMessageBox*>(event->object()) != nullptr;
  }
  gSent.push_back(sent);
}

std::vector<TSent> Sent(QObject* object, QAccessible::Event type) {
  std::vector<TSent> sent;
  for (const TSent& s : gSent)
    if (s.Object == object && s.Type == type) sent.push_back(s);
  return sent;
}

size_t Alerts() {
  return size_t(std::count_if(gSent.begin(), gSent.end(), [](const TSent& s) { return s.Type == QAccessible::Alert; }));
}

QAccessibleInterface* Tree(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

void Choose(TFormBurn& form, const std::string& image) {
  const int i = form.ComboBoxRecorder->findText(QString::fromStdString(image), Qt::MatchContains);
  QVERIFY(i >= 0);
  form.ComboBoxRecorder->setCurrentIndex(i);
}

// What a user sees of the source.
struct TSource {
  QString Folder, Volume, Status;
  int64_t Bytes = 0;
  bool Image = false;
  bool operator==(const TSource& o) const {
    return Folder == o.Folder && Volume == o.Volume && Status == o.Status && Bytes == o.Bytes && Image == o.Image;
  }
};
TSource Source(const TFormBurn& form) {
  return {form.EditSourceTree->text(), form.EditVolumeName->text(), form.StatusText(), form.FolderBytes,
          form.SourceImage.has_value()};
}
char* toString(const TSource& s) {
  return QTest::toString(QString("%1 | %2 | %3 | %4 | %5").arg(s.Folder, s.Volume, s.Status).arg(s.Bytes).arg(s.Image));
}

// Types text over the source edit's, as a user who selected it all would.
void TypeSource(TFormBurn& form, const std::string& text) {
  form.EditSourceTree->setFocus();
  QTest::keyClick(form.EditSourceTree, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(form.EditSourceTree, QString::fromStdString(text));
}

}  // namespace

class TWindowAccessTest : public QObject {
  Q_OBJECT

  TFixtureTree FTree;

  void Burn(TFormBurn& form, bool verify) {
    form.CheckBox1->setChecked(verify);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
  }

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeFile("small/a.txt", "hello");
    FTree.MakeFile("small/sub/b.txt", "world!");
    FTree.MakeFile("other/c.txt", "other");
    FTree.MakeFile("file.txt", "no image");
    const TToolResult iso = RunTool("xorriso", {"-as", "mkisofs", "-quiet", "-V", "TYPED_IMAGE", "-o",
                                                QString::fromStdString(FTree.Path("typed.iso")),
                                                QString::fromStdString(FTree.Path("other"))});
    if (iso.ExitCode != 0) SKIP_WANTING("xorriso made no image");
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000))
      SKIP_WANTING("no accessibility bus: run through on_a11y_bus.sh");
  }

  void init() {
    for (const char* name : {"a.iso", "c.iso"}) QFile::remove(QString::fromStdString(Image(name)));
    gSent.clear();
  }
  void cleanup() { gPhase = nullptr; }

  // ------------------------------------------------ the keyboard

  void ctrlO_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle") << false;
    QTest::newRow("during a job") << true;
  }
  // Ctrl+O is "...": the chooser opens on the edit's folder and its answer is adopted;
  // during a job nothing opens.
  void ctrlO() {
    QFETCH(bool, busy);
    TRecordingShell shell;
    TFormBurn form({FTree.Path("small")});
    form.show();
    QVERIFY(Activate(form));
    shell.DialogAnswer = [&](std::string& folder) {
      folder = FTree.Path("other");
      return true;
    };
    if (busy) form.SetBusy(true, true);
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    if (busy) {
      QVERIFY(shell.DialogFolders.empty());
      QCOMPARE(form.EditSourceTree->text(), QString::fromStdString(FTree.Path("small")));
      return;
    }
    QCOMPARE(shell.DialogFolders, std::vector<std::string>{FTree.Path("small")});
    QCOMPARE(Source(form), (TSource{QString::fromStdString(FTree.Path("other")), "other",
                                    "Size of folder to burn: 5B", 5, false}));
  }

  void typedSource_data() {
    QTest::addColumn<QString>("typed");  // in the fixture tree
    QTest::addColumn<int>("ending");     // the key that ends editing
    QTest::addColumn<QString>("adopted");  // what the source then is: "typed", or "none" (the edit alone)
    QTest::newRow("folder, Enter") << "other" << int(Qt::Key_Return) << "typed";
    QTest::newRow("folder, Tab") << "other" << int(Qt::Key_Tab) << "typed";
    QTest::newRow("image, Tab") << "typed.iso" << int(Qt::Key_Tab) << "typed";
    QTest::newRow("no such path, Enter") << "missing" << int(Qt::Key_Return) << "none";
    QTest::newRow("no such path, Tab") << "missing" << int(Qt::Key_Tab) << "none";
  }
  // A typed folder is measured and named as the chooser's choice is, and a typed disc
  // image becomes the source as a dropped one does; a path that is neither is said to
  // be so, and the size of the folder before it goes.
  void typedSource() {
    QFETCH(QString, typed);
    QFETCH(int, ending);
    QFETCH(QString, adopted);
    const std::string path = FTree.Path(typed.toStdString());
    TRecordingShell shell;
    // The same source as the chooser or a drop takes it (the argument goes their way).
    TFormBurn other({path});
    TSource expected = Source(other);
    expected.Status = QString::fromStdString("Size of folder to burn: " + FormatSize(expected.Bytes));

    TFormBurn form({FTree.Path("small")});
    form.show();
    QVERIFY(Activate(form));
    Choose(form, Image("a.iso"));
    TSource before = Source(form);
    TypeSource(form, path);
    QCOMPARE(Source(form).Bytes, before.Bytes);  // typing alone measures nothing
    QTest::keyClick(form.EditSourceTree, Qt::Key(ending));
    if (adopted == "typed") {
      QCOMPARE(Source(form), expected);
    } else {
      before.Folder = QString::fromStdString(path);
      before.Status = "No folder or disc image: " + before.Folder;
      before.Bytes = 0;
      QCOMPARE(Source(form), before);
    }
    QCOMPARE(shell.Texts(), QStringList());
  }

  // A text taken once is not measured again when editing ends again; a changed one is.
  void sameTextIsNotMeasuredAgain() {
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "abc");
    TRecordingShell shell;
    TFormBurn form;
    form.show();
    QVERIFY(Activate(form));
    TypeSource(form, tree.Path("src"));
    QTest::keyClick(form.EditSourceTree, Qt::Key_Return);
    QCOMPARE(form.FolderBytes, int64_t(3));
    tree.MakeFile("src/b.txt", "defg");
    QTest::keyClick(form.EditSourceTree, Qt::Key_Return);
    QTest::keyClick(form.EditSourceTree, Qt::Key_Tab);
    QCOMPARE(form.FolderBytes, int64_t(3));
    TypeSource(form, tree.Path("src") + "/");
    QTest::keyClick(form.EditSourceTree, Qt::Key_Return);
    QCOMPARE(form.FolderBytes, int64_t(7));
  }

  // A job that takes the focus from the edit (the edit is disabled) adopts nothing.
  void nothingTakenDuringAJob() {
    TRecordingShell shell;
    TFormBurn form({FTree.Path("small")});
    form.show();
    QVERIFY(Activate(form));
    const TSource before = Source(form);
    TypeSource(form, FTree.Path("other"));
    form.SetBusy(true, true);
    QVERIFY(!form.EditSourceTree->hasFocus());
    QCOMPARE(form.FolderBytes, before.Bytes);
    QCOMPARE(form.EditVolumeName->text(), before.Volume);
  }

  // ------------------------------------------------ the accessibility tree

  // The window is a frame named by its caption, "..." is named, and both are in the tree.
  void treeNames() {
    TRecordingShell shell;
    TFormBurn form;
    form.show();
    QAccessibleInterface* window = Tree(&form);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Pellwyn CD/DVD version 1.0 beta 1"));
    QAccessibleInterface* browse = Tree(form.SpeedButtonSourceTree);
    QCOMPARE(browse->text(QAccessible::Name), QString("Browse for folder"));
    QCOMPARE(browse->role(), QAccessible::Button);
    QCOMPARE(Tree(form.ProgressBar)->role(), QAccessible::ProgressBar);
    std::set<QObject*> children;
    for (int i = 0; i < window->childCount(); ++i) children.insert(window->child(i)->object());
    QVERIFY(children.count(form.SpeedButtonSourceTree) && children.count(form.ProgressBar));
  }

  // A verification of many files: the screen shows every pair, assistive technology is
  // told of them a few times a second, the newest texts last, the result once as an alert;
  // the progress bar is named by the phase throughout.
  void verificationIsThrottled() {
    const int files = 1500;
    TFixtureTree tree;
    for (int i = 0; i < files - 3; ++i) tree.MakeFile("src/f" + std::to_string(i) + ".txt", std::to_string(i));
    // Files the bar measures chunk by chunk.
    for (int i = 0; i < 3; ++i) tree.MakeSizedFile("src/big" + std::to_string(i) + ".bin", 3 << 20, i);
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")});
    form.SoundFolders.clear();
    form.show();
    Choose(form, Image("a.iso"));
    gPhase = form.LabelStatus;
    std::set<QString> shown;
    connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) { shown.insert(text); });
    gSent.clear();
    Burn(form, true);
    QCOMPARE(form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(shell.Texts(), QStringList());
    QTest::qWait(600);  // a trailing update, if one is due
    for (int i = 1; i <= files; ++i) QVERIFY(shown.count(QString("Verify file: %1 from %2").arg(i).arg(files)));

    size_t changes = 0;
    for (QObject* control : std::initializer_list<QObject*>{form.LabelStatus, form.LabelTime, form.StatusBar1, form.ProgressBar})
      changes += Sent(control, QAccessible::NameChanged).size() + Sent(control, QAccessible::ValueChanged).size();
    qInfo("%zu name and value changes for %d files", changes, files);
    QVERIFY(changes > 0);
    QVERIFY2(changes < size_t(files / 10), qPrintable(QString::number(changes)));

    const std::vector<TSent> status = Sent(form.StatusBar1, QAccessible::NameChanged);
    const std::vector<TSent> label = Sent(form.LabelStatus, QAccessible::NameChanged);
    const std::vector<TSent> bar = Sent(form.ProgressBar, QAccessible::NameChanged);
    QVERIFY(!status.empty() && !label.empty() && !bar.empty());
    QCOMPARE(status.back().Name, QString("All files seems be ok"));
    QCOMPARE(label.back().Name, form.LabelStatus->text());
    QVERIFY(label.back().Name.startsWith("Compare: "));
    for (const TSent& name : bar) QCOMPARE(name.Name, name.Phase);
    QCOMPARE(bar.back().Name, form.LabelStatus->text());
    const std::vector<TSent> values = Sent(form.ProgressBar, QAccessible::ValueChanged);
    QVERIFY(!values.empty());
    QCOMPARE(values.back().Value.toInt(), form.ProgressBar->value());

    const std::vector<TSent> alerts = Sent(form.StatusBar1, QAccessible::Alert);
    QCOMPARE(alerts.size(), size_t(1));
    QCOMPARE(alerts[0].Name, QString("All files seems be ok"));
    QCOMPARE(Alerts(), size_t(1));
  }

  void resultIsAnAlert_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("result");  // the alert's name; "" for the capacity line
    QTest::newRow("burn") << "burn" << "Burn complete";
    QTest::newRow("verify error") << "verify error" << "Verify ERROR";
    QTest::newRow("verify cancelled") << "verify cancelled" << "Verify cancelled";
    QTest::newRow("erase") << "erase" << "";
  }
  // Each job's result shown in the status bar is told once, as an alert on it.
  void resultIsAnAlert() {
    QFETCH(QString, job);
    QFETCH(QString, result);
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "hello");
    tree.MakeFile("src/b.txt", "world");
    tree.MakeFile("src/c.txt", "!");
    TRecordingShell shell;
    shell.QuestionAnswer = [] { return true; };
    TFormBurn form({tree.Path("src")});
    form.SoundFolders.clear();
    form.show();
    Choose(form, Image("a.iso"));
    if (job != "burn") {
      Burn(form, false);
      QCOMPARE(form.StatusText(), QString("Burn complete"));
    }
    gSent.clear();
    if (job == "burn") {
      Burn(form, false);
    } else if (job == "verify error") {
      tree.MakeFile("src/b.txt", "WORLD");
      form.VerifyBurnedFiles();
    } else if (job == "verify cancelled") {
      connect(form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
        if (text.startsWith("Verify file: 2 ")) form.ButtonCancel->click();
      });
      form.VerifyBurnedFiles();
    } else {
      QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
      QCOMPARE(shell.Questions.size(), size_t(1));
      result = form.StatusText();
      QVERIFY(result.contains("Free space"));
    }
    QCOMPARE(form.StatusText(), result);
    const std::vector<TSent> alerts = Sent(form.StatusBar1, QAccessible::Alert);
    QCOMPARE(alerts.size(), size_t(1));
    QCOMPARE(alerts[0].Name, result);
    QCOMPARE(Alerts(), size_t(1));
  }

  // A failure is told in a message box, which is the alert; the status bar adds none.
  void failureIsTheBoxAlert() {
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "hello");
    TRecordingShell shell;
    Shell().MessageBox = RealShell().MessageBox;
    TFormBurn form({tree.Path("src")});
    form.show();
    Choose(form, Image("a.iso"));
    QDir(QString::fromStdString(tree.Path("src"))).removeRecursively();
    std::vector<QString> boxes;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text());
        box->accept();
      }
    });
    closer.start(20);
    gSent.clear();
    Burn(form, false);
    QCOMPARE(boxes.size(), size_t(1));
    QCOMPARE(Sent(form.StatusBar1, QAccessible::Alert).size(), size_t(0));
    QCOMPARE(Alerts(), size_t(1));
    for (const TSent& s : gSent)
      if (s.Type == QAccessible::Alert) QVERIFY(s.FromBox);
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QAccessible::installUpdateHandler(Record);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  qputenv("PELLWYN_IMAGE_RECORDERS",
          QString("%1@dvd:%2@cd").arg(QString::fromStdString(Image("a.iso")), QString::fromStdString(Image("c.iso")))
              .toLocal8Bit());
  TWindowAccessTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "test_window_access.moc"
