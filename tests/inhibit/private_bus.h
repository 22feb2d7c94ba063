#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>


// A dbus-daemon of the test's own, standing in for the system bus: nothing on it
// can be activated, it listens on a socket in a temporary folder only, and it is
// run under timeout(1) so it cannot outlive a crashed test for long.
class TPrivateBus {
 public:
  TPrivateBus();
  ~TPrivateBus();
  bool Start(QString* error);
  QString Address() const { return Addr; }

 private:
  QTemporaryDir Dir;
  QProcess Daemon;
  QString Addr;
};

// The stand-in login manager (fake_login1.py) on the private bus. It stops by
// itself once its stdin closes, which Stop() or our own exit brings about.
class TFakeLogin1 {
 public:
  explicit TFakeLogin1(const QStringList& args = {});
  ~TFakeLogin1();
  bool Start(QString* error);
  void Stop();

 private:
  QStringList Args;
  QProcess Proc;
};
