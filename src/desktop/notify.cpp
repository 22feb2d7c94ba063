#include "desktop/notify.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fs/handles.h"

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString AppId = QStringLiteral("org.pellwyn.Pellwyn");  // desktop entry and icon

// Whether something answers on a Unix socket within the deadline. D-Bus starts with a nul
// byte and the AUTH command; a bus daemon answers with the mechanisms it takes.
bool SocketAnswers(const QByteArray& name, bool abstract, const QDeadlineTimer& deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const qsizetype at = abstract ? 1 : 0;  // an abstract name starts with a nul byte
  if (name.isEmpty() || at + name.size() >= qsizetype(sizeof(address.sun_path))) return false;
  std::memcpy(address.sun_path + at, name.constData(), size_t(name.size()));
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + at + name.size() + (abstract ? 0 : 1));
  const TFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int fd = connection.Get();
  if (fd < 0) return false;
  bool answered = false;
  static const char hello[] = "\0AUTH\r\n";
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      ::send(fd, hello, sizeof(hello) - 1, MSG_NOSIGNAL) == ssize_t(sizeof(hello) - 1)) {
    pollfd wait{fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
    } while (ready < 0 && errno == EINTR);
    char reply[64];
    answered = ready > 0 && ::recv(fd, reply, sizeof(reply), 0) > 0;
  }
  return answered;
}

// Whether the session bus is there and answers, asked within NotifyTimeoutMs. Qt's
// connection waits without end on a bus that takes the connection and never answers
// (a stopped daemon), and without a bus named libdbus would launch one of its own only to
// tell nobody. Addresses other than a Unix socket path or abstract name are left to Qt.
bool SessionBusAnswers() {
  const QDeadlineTimer deadline(NotifyTimeoutMs);
  QByteArray named = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (named.isEmpty()) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    named = "unix:path=" + runtime + "/bus";
  }
  for (const QByteArray& entry : named.split(';')) {
    if (!entry.startsWith("unix:")) {
      if (!entry.trimmed().isEmpty()) return true;
      continue;
    }
    bool socketNamed = false;
    for (const QByteArray& pair : entry.mid(5).split(',')) {
      const bool abstract = pair.startsWith("abstract=");
      if (!abstract && !pair.startsWith("path=")) continue;
      socketNamed = true;
      const QByteArray name = QByteArray::fromPercentEncoding(pair.mid(pair.indexOf('=') + 1));
      if (SocketAnswers(name, abstract, deadline)) return true;
    }
    if (!socketNamed) return true;  // another way to name it (runtime=yes): left to Qt
  }
  return false;
}

// Connects to the session bus once per process, after the bus answered the probe.
bool SessionBusConnected() {
  static const bool answers = SessionBusAnswers();
  return answers && QDBusConnection::sessionBus().isConnected();
}

}  // namespace

QString NoticeSoundName(bool success) {
  return success ? QStringLiteral("complete-media-burn") : QStringLiteral("dialog-error");
}

bool SendDesktopNotification(const QString& body, const QString& soundName) {
  if (!SessionBusConnected()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("sound-name"), soundName);
  hints.insert(QStringLiteral("desktop-entry"), AppId);
  call << QStringLiteral("Pellwyn")  // app_name
       << uint(0)                    // replaces_id: a new notification
       << AppId                      // app_icon
       << QStringLiteral("Pellwyn")  // summary
       << body << QStringList()      // no actions
       << hints << int(-1);          // the server's own expiry
  // Asynchronous: the job ends now whether or not anyone answers. A service that is
  // D-Bus-activated may still start; a pending call is dropped after NotifyTimeoutMs.
  bus.asyncCall(call, NotifyTimeoutMs);
  return true;
}

void RealNotify(QWidget* window, const TJobNotice& notice) {
  if (window) QApplication::alert(window);
  SendDesktopNotification(notice.Body, NoticeSoundName(notice.Success));
}

TNotifier& Notifier() {
  static TNotifier notifier = RealNotify;
  return notifier;
}
