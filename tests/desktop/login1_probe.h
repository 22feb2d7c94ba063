#pragma once
// What the stand-in login manager (fake_login1.py) on the private system bus was asked
// and holds, asked through its probe interface.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QList>
#include <QStringList>

namespace login1_probe {

inline const QString Login1 = QStringLiteral("org.freedesktop.login1");
inline const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
inline const QString Probe = QStringLiteral("org.pellwyn.TestLogin1");

// Long enough for a loaded machine; a lock that is never let go of fails WaitOpen
// rather than passing.
constexpr int ProbeTimeoutMs = 15000;

inline QDBusMessage AskStandIn(const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(Login1, Login1Path, Probe, method);
  call.setArguments(args);
  return QDBusConnection::systemBus().call(call, QDBus::Block, ProbeTimeoutMs);
}

inline uint OpenLocks() {
  const QDBusMessage reply = AskStandIn(QStringLiteral("OpenCount"));
  return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt()
                                                     : 9999;
}

// True once the stand-in holds exactly `count` locks open.
inline bool WaitOpenLocks(uint count) {
  const QDBusMessage reply = AskStandIn(QStringLiteral("WaitOpen"), {QVariant::fromValue(count)});
  if (reply.type() != QDBusMessage::ReplyMessage) {
    qWarning() << "WaitOpen" << count << reply.errorName() << reply.errorMessage();
    return false;
  }
  return reply.arguments().value(0).toUInt() == count;
}

inline QList<QStringList> InhibitCalls() {
  QList<QStringList> calls;
  const QDBusMessage reply = AskStandIn(QStringLiteral("Calls"));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return calls;
  }
  const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().value(0));
  arg.beginArray();
  while (!arg.atEnd()) {
    QString what, who, why, mode;
    arg.beginStructure();
    arg >> what >> who >> why >> mode;
    arg.endStructure();
    calls.append({what, who, why, mode});
  }
  arg.endArray();
  return calls;
}

}  // namespace login1_probe
