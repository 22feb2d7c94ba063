#pragma once
// What the stand-in notification server (fake_notifications.py) on the private session
// bus was sent, asked through its probe interface.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QStringList>

namespace notice_probe {

// Long enough for a loaded machine; a notification that never comes fails WaitCount
// rather than passing.
constexpr int ProbeTimeoutMs = 15000;

inline QDBusMessage Ask(const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.pellwyn.TestNotifications"), method);
  call.setArguments(args);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, ProbeTimeoutMs);
}

struct TNotice {
  QString AppName, AppIcon, Summary, Body, SoundName;
};

// Every notification so far, oldest first. The probe's call goes out on the connection
// the program sends on, after whatever it sent before: a Notify sent earlier is counted.
inline QList<TNotice> Notices() {
  QList<TNotice> notices;
  const QDBusMessage reply = Ask(QStringLiteral("Notices"));
  if (reply.type() != QDBusMessage::ReplyMessage) return notices;
  const auto arg = qvariant_cast<QDBusArgument>(reply.arguments().value(0));
  arg.beginArray();
  while (!arg.atEnd()) {
    TNotice n;
    arg.beginStructure();
    arg >> n.AppName >> n.AppIcon >> n.Summary >> n.Body >> n.SoundName;
    arg.endStructure();
    notices.append(n);
  }
  arg.endArray();
  return notices;
}

// True once at least count notifications came.
inline bool WaitCount(uint count) {
  const QDBusMessage reply = Ask(QStringLiteral("WaitCount"), {QVariant::fromValue(count)});
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toUInt() >= count;
}

}  // namespace notice_probe
