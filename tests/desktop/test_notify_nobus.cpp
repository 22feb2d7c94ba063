// The desktop notification where there is no session bus, or one that is gone. Each
// case runs in a process of its own (PELLWYN_NOBUS_CASE), since a process connects to
// its session bus once.
#include "desktop/notify.h"
#include "entry.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket file as a bus leaves it behind: nobody listening on it ("dead"), or a
// listener that never answers ("hung").
class TLeftSocket {
 public:
  TLeftSocket(const QString& path, bool listening) : Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    ::strncpy(address.sun_path, bytes.constData(), sizeof(address.sun_path) - 1);
    Ready = Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            (!listening || ::listen(Fd, 4) == 0);
  }
  ~TLeftSocket() {
    if (Fd >= 0) ::close(Fd);
  }
  bool Ready = false;

 private:
  int Fd;
};

}  // namespace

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
