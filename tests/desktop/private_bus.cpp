#include "private_bus.h"

#include <QFile>

namespace {
// Each waitForReadyRead gets this long, so a first line that arrives in pieces can take longer in
// total.
constexpr int StartWaitMs = 20000;
}

TPrivateBus::TPrivateBus() = default;

TPrivateBus::~TPrivateBus() {
  if (Daemon.state() != QProcess::NotRunning) {
    Daemon.terminate();  // timeout(1) passes it on to the daemon
    if (!Daemon.waitForFinished(10000)) {
      Daemon.kill();
      Daemon.waitForFinished(10000);
    }
  }
}

bool TPrivateBus::Start(QString* error) {
  if (!Dir.isValid()) {
    *error = QStringLiteral("no temporary folder");
    return false;
  }
  const QString conf = Dir.filePath(QStringLiteral("bus.conf"));
  QFile f(conf);
  if (!f.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("cannot write ") + conf;
    return false;
  }
  // %1 is the temporary folder, so the socket lives there and goes away with Dir; the policy lets
  // any peer send, receive and own any name.
  f.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
              .arg(Dir.path())
              .toUtf8());
  f.close();
  // Under timeout, the daemon is ended after 300 seconds even if this destructor never runs.
  Daemon.start(QStringLiteral("timeout"),
               {QStringLiteral("300"), QStringLiteral("dbus-daemon"),
                QStringLiteral("--config-file=") + conf, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
  // Data can arrive without a whole line, so keep waiting until one is complete.
  while (!Daemon.canReadLine()) {
    if (!Daemon.waitForReadyRead(StartWaitMs)) {
      *error = QStringLiteral("dbus-daemon gave no address: ") +
               QString::fromLocal8Bit(Daemon.readAllStandardError());
      return false;
    }
  }
  // With --print-address=1 the first stdout line is the address; an empty line counts as failure.
  Addr = QString::fromUtf8(Daemon.readLine()).trimmed();
  return !Addr.isEmpty();
}

TStandIn::TStandIn(const QString& script, const QStringList& args) : Script(script), Args(args) {
  // Its complaints go straight to the test's output; "ready" comes on stdout.
  Proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TStandIn::~TStandIn() {
  Stop();
}

bool TStandIn::Start(QString* error) {
  Proc.start(QStringLiteral("/usr/bin/python3"), QStringList{Script} + Args);
  while (!Proc.canReadLine()) {
    if (!Proc.waitForReadyRead(StartWaitMs)) {
      *error = QStringLiteral("the stand-in service did not come up: ") + Script;
      return false;
    }
  }
  // Any first line other than "ready" is the script's startup complaint and is reported as the
  // error.
  const QByteArray line = Proc.readLine().trimmed();
  if (line != "ready") {
    *error = QStringLiteral("the stand-in service said: ") + QString::fromUtf8(line);
    return false;
  }
  return true;
}

void TStandIn::Stop() {
  if (Proc.state() == QProcess::NotRunning) {
    return;
  }
  // It gives up its name before it exits, so the next test starts on a clean bus.
  Proc.closeWriteChannel();
  // Allow the script time to give up its name before killing it.
  if (!Proc.waitForFinished(20000)) {
    Proc.kill();
    Proc.waitForFinished(10000);
  }
}
