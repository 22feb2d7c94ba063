#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>


// A dbus-daemon of the test's own, standing in for the system or the session bus: nothing on it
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

// A stand-in service (a Python script) on the private bus: it prints "ready" once it owns
// its name, and stops by itself once its stdin closes, which Stop() or our own exit
// brings about.
class TStandIn {
 public:
  TStandIn(const QString& script, const QStringList& args = {});
  ~TStandIn();
  bool Start(QString* error);
  void Stop();

 private:
  QString Script;
  QStringList Args;
  QProcess Proc;
};

#ifdef PELLWYN_FAKE_LOGIN1
// The stand-in login manager (fake_login1.py).
class TFakeLogin1 : public TStandIn {
 public:
  explicit TFakeLogin1(const QStringList& args = {}) : TStandIn(QStringLiteral(PELLWYN_FAKE_LOGIN1), args) {}
};
#endif
