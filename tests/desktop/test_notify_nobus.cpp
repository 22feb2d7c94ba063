// The desktop notification where there is no session bus, or one that is gone. Each
// case runs in a process of its own (PELLWYN_NOBUS_CASE), since a process connects to
// its session bus once.
#include "desktop/notify.h"
#include "entry.h"
#include "left_socket.h"

#include <QTemporaryDir>
#include <QtTest>

class TNotifyNoBusTest : public QObject {
  Q_OBJECT
  QTemporaryDir Dir;

 private slots:
  void noBus() {
    QVERIFY(Dir.isValid());
    const QString which = SelectedCase("PELLWYN_NOBUS_CASE", {"unset", "missing", "dead", "hung"});
    std::unique_ptr<TLeftSocket> left;
    if (which == "unset") {
      // Nothing named: nothing is sent, and no bus is launched to send it to.
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
      qputenv("XDG_RUNTIME_DIR", Dir.path().toLocal8Bit());
    } else {
      const QString socket = Dir.filePath(QStringLiteral("bus"));
      if (which == "dead" || which == "hung") {
        left = std::make_unique<TLeftSocket>(socket, which == "hung");
        QVERIFY(left->Ready);
      }
      qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).toLocal8Bit());
    }
    // A hung bus costs at most NotifyTimeoutMs here; the test's own timeout catches a hang.
    QVERIFY(!SendDesktopNotification(QStringLiteral("Verify ERROR"), NoticeSoundName(false)));
  }
};

QTEST_GUILESS_MAIN(TNotifyNoBusTest)
#include "test_notify_nobus.moc"
