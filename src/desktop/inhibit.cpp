#include "desktop/inhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include <fcntl.h>

namespace {
// A login manager that does not answer within this must not hold up a burn.
constexpr int CallTimeoutMs = 1500;
}  // namespace

TSleepInhibit::TSleepInhibit(const QString& why) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep:shutdown") << QStringLiteral("Pellwyn") << why
       << QStringLiteral("block");
  // No auto-start: on a machine without logind there is nothing worth starting.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    return;
  }
  const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
  if (!fd.isValid()) {
    return;
  }
  // Our own close-on-exec copy: Qt's copies go with the reply, and a helper process
  // started during the job must not keep the lock after we let go of it.
  Fd = TFd(fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
}

TSleepInhibit::~TSleepInhibit() = default;

bool TSleepInhibit::Held() const {
  return Fd.Get() >= 0;
}
