#pragma once
// The end of a job, told to a user who looks at another window: a desktop notification
// (org.freedesktop.Notifications on the session bus) and a request for the window
// manager's attention. Window tests replace Notifier() and need no bus.
#include <QString>
#include <functional>

class QWidget;

// The longest the notification's call may stay pending. The window never waits for it:
// the call is asynchronous and its answer is dropped.
constexpr int NotifyTimeoutMs = 1000;

struct TJobNotice {
  QString Body;         // the job's result as the window shows it, or its message box's text
  bool Success = true;  // picks the sound the notification asks for
};

// The freedesktop sound name for a result: "complete-media-burn" or "dialog-error".
QString NoticeSoundName(bool success);

// Sends Notify (app name and summary "Pellwyn", the body, a "sound-name" hint) and
// returns at once: true when the call went out on a session bus. Without a session bus
// it sends nothing; without a notification service the call fails unseen.
bool SendDesktopNotification(const QString& body, const QString& soundName);

// Tells the desktop that a job of window ended: QApplication::alert, then the notification.
void RealNotify(QWidget* window, const TJobNotice& notice);

using TNotifier = std::function<void(QWidget* window, const TJobNotice& notice)>;
// The process's notifier; starts out as RealNotify.
TNotifier& Notifier();
