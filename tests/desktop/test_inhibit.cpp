// The sleep lock against a stand-in login manager on a private bus.
#include "desktop/inhibit.h"
#include "login1_probe.h"
#include "private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace login1_probe;

namespace {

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

  // A login manager that never answers costs the job a short wait, not the bus's
  // default 25 seconds. The fault is a call without a limit of its own, which waits
  // that default whatever the machine's load; the bound lies well below it and far
  // above the call's own limit, which no load stretches near it.
  void silentServiceDoesNotHoldUpTheJob() {
    StartStandIn({QStringLiteral("--stall")});
    constexpr qint64 BusDefaultTimeoutMs = 25000;
    QElapsedTimer clock;
    clock.start();
    TSleepInhibit lock(QStringLiteral("Writing a disc"));
    QVERIFY(!lock.Held());
    QVERIFY2(clock.elapsed() < BusDefaultTimeoutMs - 5000,
             qPrintable(QString("gave up after %1 ms, as a call that waits for the bus's default").arg(clock.elapsed())));
    QCOMPARE(InhibitCalls().size(), 1);
  }
};

QTEST_GUILESS_MAIN(TInhibitTest)
#include "test_inhibit.moc"
