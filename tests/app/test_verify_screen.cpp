// The verification on screen, pair by pair, on a real image recorder: whenever the
// window's events run during the comparison, the window's pixels are those a repaint of
// the whole window gives, the label and the status bar hold the current pair's texts
// (also to the accessibility tree), and a cancel stops the run before the next pair.
// ctest runs it offscreen and on an X server of its own (on_xvfb.sh), where the pixels
// read back are the server's.
#include <QAbstractAnimation>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <map>
#include <set>

#include "app/formburn.h"
#include "app_test.h"
#include "fixture.h"
#include "images.h"
#include "measure/measure.h"
#include "verify/verify.h"

namespace {

QTemporaryDir* gImages = nullptr;

QString ImagePath() { return RealPath(gImages->path()) + "/a.iso"; }

// The pixels the window last put on screen.
QImage OnScreen(QWidget& window) {
  return window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The window painted anew, every widget of it.
QImage Repainted(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The name a screen reader reads for widget, found among the window's accessible children.
QString AccessibleName(QWidget& window, QWidget* widget) {
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&window);
  for (int i = 0; tree && i < tree->childCount(); ++i)
    if (QAccessibleInterface* child = tree->child(i); child && child->object() == widget)
      return child->text(QAccessible::Name);
  return "<not in the accessibility tree>";
}

// A source tree whose paths are short, long enough to be shortened in the middle, and
// not ASCII; the pair texts the window is to show for it.
struct TSourceTree {
  TFixtureTree Tree;
  std::vector<std::string> Files;
  TSourceTree() {
    const std::string folders[] = {"a", "a rather long folder name that the label cuts in its middle", "Ünïcödé"};
    // Enough pairs that the few paints a loaded machine adds around the texts (the bar
    // once its range is set, an expose) stay far from one per pair.
    for (const std::string& folder : folders)
      for (int i = 0; i < 8; ++i) {
        const std::string name = "src/" + folder + "/file " + std::to_string(i) + ".txt";
        Tree.MakeFile(name, folder + " " + std::to_string(i));
        Files.push_back(Tree.Path(name));
      }
  }
  std::string Source() const { return Tree.Path("src"); }
  std::set<QString> Labels() const {
    std::set<QString> labels;
    for (const std::string& file : Files)
      labels.insert(QString::fromStdString(ShortenMiddle("Compare: " + file, 60)));
    return labels;
  }
};

// What the window showed each time its events ran while a pair was compared.
struct TSeen {
  size_t Pair = 0;
  QString Label, AccessibleLabel, AccessibleStatus;
  bool ScreenIsRepaint = false;
};

// Looks at the window each time its events run; from the first pair on, notes what is
// on screen and counts the paints each widget gets.
class TScreenProbe : public QObject {
 public:
  std::vector<TSeen> Seen;
  std::map<QObject*, int> Paints;
  std::function<void(size_t pair)> AtPair;  // runs once for each pair first seen

  explicit TScreenProbe(TFormBurn& form) : FForm(form) {
    QObject::connect(&FTick, &QTimer::timeout, [this] { Look(); });
    FTick.start(0);
    qApp->installEventFilter(this);
  }
  ~TScreenProbe() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && Comparing() && !FGrabbing) ++Paints[watched];
    return false;
  }

 private:
  bool Comparing() const { return FForm.StatusText().startsWith("Verify file: "); }

  void Look() {
    if (!Comparing()) return;
    TSeen seen;
    seen.Pair = FForm.StatusText().section(' ', 2, 2).toULong();
    seen.Label = FForm.LabelStatus->text();
    seen.AccessibleLabel = AccessibleName(FForm, FForm.LabelStatus);
    seen.AccessibleStatus = AccessibleName(FForm, FForm.StatusBar1);
    const QImage screen = OnScreen(FForm);
    FGrabbing = true;  // the paints of the probe's own repaint are not the window's
    const QImage repainted = Repainted(FForm);
    FGrabbing = false;
    seen.ScreenIsRepaint = !screen.isNull() && screen == repainted;
    if (!seen.ScreenIsRepaint && !FSaved) {
      // Kept for whoever looks into the failure.
      FSaved = true;
      screen.save(QDir::current().filePath("pellwyn-verify-screen.png"));
      repainted.save(QDir::current().filePath("pellwyn-verify-repaint.png"));
    }
    Seen.push_back(seen);
    if (AtPair && seen.Pair != FLastPair) {
      FLastPair = seen.Pair;
      AtPair(seen.Pair);
    }
  }

  TFormBurn& FForm;
  QTimer FTick;
  bool FSaved = false;
  bool FGrabbing = false;
  size_t FLastPair = 0;
};

// A window on the image recorder with the source adopted and "Verify files after burn"
// ticked.
struct TWindow {
  TRecordingShell Shell;
  TFormBurn Form;
  explicit TWindow(const std::string& source) : Form({source}) {
    Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    const int i = Form.ComboBoxRecorder->findText(ImagePath(), Qt::MatchContains);
    QVERIFY(i >= 0);
    Form.ComboBoxRecorder->setCurrentIndex(i);
    Form.CheckBox1->setChecked(true);
  }
};

// Animations whose clock stands still. The style animates a progress bar that is not
// full at its own frame rate, so on a slow machine its paints come as often as the
// pairs; with the clock held, every paint counted comes from the window itself.
class THeldAnimations : public QAnimationDriver {
 public:
  qint64 elapsed() const override { return 0; }

 protected:
  void start() override {}
  void stop() override {}
};

bool gNoMitShmGiven = false;  // by whoever started the test

}  // namespace

class TVerifyScreenTest : public QObject {
  Q_OBJECT
  QTemporaryDir FLogs;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    qputenv("TMPDIR", FLogs.path().toLocal8Bit());
    QVERIFY(QFile::remove(ImagePath()) || !QFile::exists(ImagePath()));
  }
  void init() { QFile::remove(ImagePath()); }

  // The window's way of sending pixels to an X server is its own: programs it starts
  // (the editor) do not inherit it.
  void displaySettingStaysHome() {
    if (gNoMitShmGiven) QSKIP("QT_XCB_NO_MITSHM was set by whoever started the test");
    QProcess child;
    child.start("sh", {"-c", "echo ${QT_XCB_NO_MITSHM-unset}"});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("unset"));
  }

  // Guards against a pair whose texts reach the screen late, never, or only with a
  // repaint of the whole window: after every pair of a verified burn the screen shows
  // exactly what a whole repaint would, with that pair's label and count, the same
  // texts reach the accessibility tree, and no pair is left out. The widgets around
  // the texts are not painted again pair after pair.
  void eachPairOnScreen() {
    THeldAnimations held;
    held.install();
    TSourceTree source;
    TWindow w(source.Source());
    TScreenProbe probe(w.Form);
    QTest::mouseClick(w.Form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(w.Shell.Texts(), QStringList());

    const size_t total = source.Files.size();
    const QString of = QString(" from %1").arg(total);
    std::map<size_t, QString> labels;  // pair -> label
    for (const TSeen& seen : probe.Seen) {
      const QString where = QString("pair %1, label %2").arg(seen.Pair).arg(seen.Label);
      QVERIFY2(seen.ScreenIsRepaint, qPrintable("the screen differs from a whole repaint at " + where));
      QCOMPARE(seen.AccessibleLabel, seen.Label);
      QCOMPARE(seen.AccessibleStatus, QString("Verify file: %1").arg(seen.Pair) + of);
      QVERIFY2(!labels.count(seen.Pair) || labels[seen.Pair] == seen.Label, qPrintable(where));
      labels[seen.Pair] = seen.Label;
    }
    QCOMPARE(labels.size(), total);
    QCOMPARE(labels.begin()->first, size_t(1));
    QCOMPARE(labels.rbegin()->first, total);
    std::set<QString> shown;
    for (const auto& [pair, label] : labels) shown.insert(label);
    QCOMPARE(shown, source.Labels());

    // A few paints (the bar's range set for the comparison) are no repaint per pair.
    QWidget* around[] = {w.Form.ComboBoxRecorder, w.Form.EditSourceTree, w.Form.EditVolumeName,
                         w.Form.ButtonCancel,     w.Form.Button1,        w.Form.Button2,
                         w.Form.CheckBox1,        w.Form.ProgressBar,    w.Form.LabelTime};
    for (QWidget* still : around)
      QVERIFY2(probe.Paints[still] < int(total / 2), qPrintable(still->metaObject()->className() +
                                                    QString(" painted %1 times").arg(probe.Paints[still])));
    QVERIFY(probe.Paints[w.Form.LabelStatus] >= int(total - 1));
  }

  void cancelStopsBeforeNextPair_data() {
    QTest::addColumn<int>("cancelAt");
    QTest::newRow("at the first pair") << 1;
    QTest::newRow("at the third pair") << 3;
    QTest::newRow("at the last pair") << 24;
  }
  // Cancel clicked while a pair is compared: that pair is the last one shown, the run
  // reports "Verify cancelled" on screen and no sound, log or editor follows.
  void cancelStopsBeforeNextPair() {
    QFETCH(int, cancelAt);
    TSourceTree source;
    TWindow w(source.Source());
    TScreenProbe probe(w.Form);
    size_t lastPair = 0;
    connect(w.Form.StatusBar1, &QStatusBar::messageChanged, [&](const QString& text) {
      if (text.startsWith("Verify file: ")) lastPair = text.section(' ', 2, 2).toULong();
    });
    probe.AtPair = [&](size_t pair) {
      if (pair == size_t(cancelAt)) QTest::mouseClick(w.Form.ButtonCancel, Qt::LeftButton);
    };
    QTest::mouseClick(w.Form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(lastPair, size_t(cancelAt));
    // Cancelling the last pair leaves nothing to stop: the run ends as a whole one.
    const bool whole = size_t(cancelAt) == source.Files.size();
    QCOMPARE(w.Form.StatusText(), QString(whole ? "All files seems be ok" : "Verify cancelled"));
    if (!whole) QVERIFY(w.Shell.Sounds.empty());
    QVERIFY(w.Shell.Editors.empty());
    QVERIFY(!QFile::exists(FLogs.path() + "/error_verify_pellwyn.log"));
    QVERIFY(w.Form.ButtonBurn->isVisible() && !w.Form.ButtonCancel->isVisible());
    for (const TSeen& seen : probe.Seen) QVERIFY(seen.ScreenIsRepaint);
    QTRY_VERIFY(OnScreen(w.Form) == Repainted(w.Form));
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  gNoMitShmGiven = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  UseImageRecorders(RealPath(images.path()), {"a.iso@dvd"});
  TVerifyScreenTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_verify_screen.moc"
