// The sleep lock against a stand-in login manager on a private bus.
#include "desktop/inhibit.h"
#include "private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

const QString Login1 = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
const QString Probe = QStringLiteral("org.pellwyn.TestLogin1");

// Long enough for a loaded machine; a lock that is never let go of fails WaitOpen
// rather than passing.
constexpr int ProbeTimeoutMs = 15000;

QDBusMessage AskStandIn(const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(Login1, Login1Path, Probe, method);
  call.setArguments(args);
  return QDBusConnection::systemBus().call(call, QDBus::Block, ProbeTimeoutMs);
}

uint OpenLocks() {
  const QDBusMessage reply = AskStandIn(QStringLiteral("OpenCount"));
  return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt()
                                                     : 9999;
}

// True once the stand-in holds exactly `count` locks open.
bool WaitOpenLocks(uint count) {
  const QDBusMessage reply = AskStandIn(QStringLiteral("WaitOpen"), {QVariant::fromValue(count)});
  if (reply.type() != QDBusMessage::ReplyMessage) {
    qWarning() << "WaitOpen" << count << reply.errorName() << reply.errorMessage();
    return false;
  }
  return reply.arguments().value(0).toUInt() == count;
}

QList<QStringList> InhibitCalls() {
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

QString BusId(const QDBusConnection& bus) {
  const QDBusMessage id = bus.call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
  return id.arguments().value(0).toString();
}

}  // namespace

class TInhibitTest : public QObject {
  Q_OBJECT

 private:
  TPrivateBus Bus;
  std::unique_ptr<TFakeLogin1> StandIn;

  void StartStandIn(const QStringList& args = {}) {
    StandIn = std::make_unique<TFakeLogin1>(args);
    QString error;
    QVERIFY2(StandIn->Start(&error), qPrintable(error));
  }

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(Bus.Start(&error), qPrintable(error));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", Bus.Address().toUtf8());
    // Whatever follows must talk to our bus, never to the machine's login manager:
    // the system bus connection has to see the same bus id as one made to our address.
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QDBusConnection ours =
        QDBusConnection::connectToBus(Bus.Address(), QStringLiteral("pellwyn-test-direct"));
    QVERIFY2(ours.isConnected(), qPrintable(ours.lastError().message()));
    QCOMPARE(BusId(bus), BusId(ours));
    QVERIFY(!BusId(ours).isEmpty());
  }

  void cleanup() { StandIn.reset(); }

  void noServiceMeansNoLock() {
    TSleepInhibit lock(QStringLiteral("Writing a disc"));
    QVERIFY(!lock.Held());
  }

  void heldWhileAliveReleasedWhenDestroyed() {
    StartStandIn();
    {
      TSleepInhibit lock(QStringLiteral("Writing a disc"));
      QVERIFY(lock.Held());
      const QList<QStringList> expected{{QStringLiteral("sleep:shutdown"),
                                         QStringLiteral("Pellwyn"),
                                         QStringLiteral("Writing a disc"),
                                         QStringLiteral("block")}};
      QCOMPARE(InhibitCalls(), expected);
      QCOMPARE(OpenLocks(), 1u);
      QVERIFY(WaitOpenLocks(1));
    }
    QVERIFY(WaitOpenLocks(0));
  }

  void releasedWhenUnwinding() {
    StartStandIn();
    bool heldBeforeThrow = false;
    uint openBeforeThrow = 0;
    try {
      TSleepInhibit lock(QStringLiteral("Erasing a disc"));
      heldBeforeThrow = lock.Held();
      openBeforeThrow = OpenLocks();
      throw std::runtime_error("the drive went away");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(heldBeforeThrow);
    QCOMPARE(openBeforeThrow, 1u);
    QVERIFY(WaitOpenLocks(0));
  }

  void locksAreIndependent() {
    StartStandIn();
    auto first = std::make_unique<TSleepInhibit>(QStringLiteral("first"));
    TSleepInhibit second(QStringLiteral("second"));
    QVERIFY(first->Held());
    QVERIFY(second.Held());
    QVERIFY(WaitOpenLocks(2));
    first.reset();
    QVERIFY(WaitOpenLocks(1));
    QVERIFY(second.Held());
    QCOMPARE(InhibitCalls().size(), 2);
  }

  // A helper program started during a job must not keep the lock once we let go.
  void childProcessDoesNotKeepTheLock() {
    StartStandIn();
    QProcess child;
    {
      TSleepInhibit lock(QStringLiteral("Verifying a disc"));
      QVERIFY(lock.Held());
      // cat ends when we close its stdin, or when this test dies.
      child.start(QStringLiteral("cat"), {});
      QVERIFY(child.waitForStarted());
    }
    QVERIFY(WaitOpenLocks(0));
    QCOMPARE(child.state(), QProcess::Running);
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(10000));
  }

  // A login manager that never answers costs the job a short wait, not the
  // bus's default 25 seconds; the bound here is far above the call's own limit.
  void silentServiceDoesNotHoldUpTheJob() {
    StartStandIn({QStringLiteral("--stall")});
    QElapsedTimer clock;
    clock.start();
    TSleepInhibit lock(QStringLiteral("Writing a disc"));
    QVERIFY(!lock.Held());
    QVERIFY2(clock.elapsed() < 12000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(InhibitCalls().size(), 1);
  }
};

QTEST_GUILESS_MAIN(TInhibitTest)
#include "test_inhibit.moc"
