// The window's desktop notification over D-Bus, at the end of a burn to an image file:
// against a stand-in notification server on a private session bus
// (PELLWYN_NOTIFY_WINDOW=bus), and where the session bus is missing or hung (=missing,
// =hung). Each setting runs in a process of its own: a process connects to its session
// bus once.
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "entry.h"
#include "fixture.h"
#include "left_socket.h"
#include "notice_probe.h"
#include "private_bus.h"

using namespace notice_probe;

namespace {

QTemporaryDir* gImages = nullptr;

std::string Image() { return (gImages->path() + "/a.iso").toStdString(); }

// A window on the image recorder, with the source adopted and the real notifier; a
// second top-level window stands for another program.
struct TWindow {
  TRecordingShell Shell;  // message boxes, sounds, editor
  TFormBurn Form;
  QWidget Other;
  explicit TWindow(const std::string& source) : Form({source}) {
    Notifier() = RealNotify;
    ::unlink(Image().c_str());  // a blank medium
    Form.show();
    const int i = Form.ComboBoxRecorder->findText(QString::fromStdString(Image()), Qt::MatchContains);
    if (i >= 0) Form.ComboBoxRecorder->setCurrentIndex(i);
    Other.setWindowTitle("Another program");
    Other.show();
  }
  // Burns with verification; the button is clicked without a mouse, which would make
  // the window active on a desktop.
  void Burn() {
    Form.CheckBox1->setChecked(true);
    Form.ButtonBurn->click();
  }
  bool Idle() const { return Form.ButtonBurn->isVisible() && !Form.ProgressBar->isVisible(); }
};

}  // namespace

class TNotifyWindowTest : public QObject {
  Q_OBJECT
  TPrivateBus FBus;
  std::unique_ptr<TStandIn> FServer;
  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    FTree.MakeFile("src/a.txt", "hello");
    FTree.MakeFile("src/sub/b.txt", "world!");
    QString error;
    QVERIFY2(FBus.Start(&error), qPrintable(error));
    // Whatever follows talks to our bus, never to a desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.Address().toUtf8());
    FServer = std::make_unique<TStandIn>(QStringLiteral(PELLWYN_FAKE_NOTIFICATIONS));
    QVERIFY2(FServer->Start(&error), qPrintable(error));
  }
  void cleanupTestCase() { FServer.reset(); }

  // Another window is active when the burn ends: one notification, with the status bar's
  // result and the success sound.
  void burnWhileElsewhere() {
    const qsizetype before = Notices().size();
    TWindow w(FTree.Path("src"));
    QVERIFY(Activate(w.Other));
    w.Burn();
    QVERIFY2(w.Shell.Messages.empty(), qPrintable(w.Shell.Texts().join('|')));
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(WaitCount(uint(before + 1)));
    const QList<TNotice> notices = Notices();
    QCOMPARE(notices.size(), before + 1);
    QCOMPARE(notices.last().AppName, QString("Pellwyn"));
    QCOMPARE(notices.last().Summary, QString("Pellwyn"));
    QCOMPARE(notices.last().Body, QString("All files seems be ok"));
    QCOMPARE(notices.last().SoundName, QString("complete-media-burn"));
  }

  // Pellwyn's window is active: the user sees the end there, and the desktop is not told.
  // (The probe's question goes out after anything the window sent, so a notification
  // sent would be counted.)
  void burnWhileWatched() {
    const qsizetype before = Notices().size();
    TWindow w(FTree.Path("src"));
    QVERIFY(Activate(w.Form));
    w.Burn();
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w.Form));
    QCOMPARE(Notices().size(), before);
  }

  // Nobody owns the notification name: the burn ends as before, the window idle.
  void burnWithoutServer() {
    FServer.reset();
    TWindow w(FTree.Path("src"));
    QVERIFY(Activate(w.Other));
    w.Burn();
    QVERIFY(w.Shell.Messages.empty());
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(w.Idle());
  }
};

// No session bus to speak of: the socket is missing, or takes connections and never
// answers. The burn ends as before and the window is idle.
class TNotifyWindowNoBusTest : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  TFixtureTree FTree;
  std::unique_ptr<TLeftSocket> FHung;

 private slots:
  void initTestCase() {
    FTree.MakeFile("src/a.txt", "hello");
    const QString socket = FDir.filePath("bus");
    if (qgetenv("PELLWYN_NOTIFY_WINDOW") == "hung") {
      FHung = std::make_unique<TLeftSocket>(socket, true);
      QVERIFY(FHung->Ready);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toLocal8Bit());
  }

  void burnEndsAsBefore() {
    TWindow w(FTree.Path("src"));
    QVERIFY(Activate(w.Other));
    w.Burn();
    QVERIFY(w.Shell.Messages.empty());
    QCOMPARE(w.Form.StatusText(), QString("All files seems be ok"));
    QVERIFY(w.Idle());
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  // Read once, when the recorders are first listed.
  qputenv("PELLWYN_IMAGE_RECORDERS", (QString::fromStdString(Image()) + "@dvd").toLocal8Bit());
  if (SelectedCase("PELLWYN_NOTIFY_WINDOW", {"bus", "missing", "hung"}) == "bus") {
    TNotifyWindowTest test;
    return QTest::qExec(&test, argc, argv);
  }
  TNotifyWindowNoBusTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_notify_window.moc"
