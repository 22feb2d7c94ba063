// The desktop notification against a stand-in notification server on a private session bus.
#include "desktop/notify.h"
#include "notice_probe.h"
#include "private_bus.h"

#include <QtTest>

#include <memory>

using namespace notice_probe;

class TNotifyTest : public QObject {
  Q_OBJECT

 private:
  TPrivateBus Bus;
  std::unique_ptr<TStandIn> Server;

  void StartServer(const QStringList& args = {}) {
    Server = std::make_unique<TStandIn>(QStringLiteral(PELLWYN_FAKE_NOTIFICATIONS), args);
    QString error;
    QVERIFY2(Server->Start(&error), qPrintable(error));
  }

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(Bus.Start(&error), qPrintable(error));
    // Whatever follows must talk to our bus, never to a desktop's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.Address().toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
  }

  void cleanup() { Server.reset(); }

  void soundNames() {
    QCOMPARE(NoticeSoundName(true), QStringLiteral("complete-media-burn"));
    QCOMPARE(NoticeSoundName(false), QStringLiteral("dialog-error"));
  }

  // A session bus on which nobody owns the name: the call goes out and fails unseen.
  void noServerNoHarm() { QVERIFY(SendDesktopNotification(QStringLiteral("All files seems be ok"), NoticeSoundName(true))); }

  void delivered_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << "All files seems be ok" << true;
    QTest::newRow("failure") << "Medium is write protected." << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("Non medium in drive: /home/zoë/Sicherung.iso") << false;
  }
  // What the server gets: app name and summary "Pellwyn", the body, the sound hint.
  void delivered() {
    QFETCH(QString, body);
    QFETCH(bool, success);
    StartServer();
    QVERIFY(SendDesktopNotification(body, NoticeSoundName(success)));
    QVERIFY(WaitCount(1));
    const QList<TNotice> notices = Notices();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0].AppName, QStringLiteral("Pellwyn"));
    QCOMPARE(notices[0].AppIcon, QStringLiteral("org.pellwyn.Pellwyn"));
    QCOMPARE(notices[0].Summary, QStringLiteral("Pellwyn"));
    QCOMPARE(notices[0].Body, body);
    QCOMPARE(notices[0].SoundName, NoticeSoundName(success));
  }

  // A server that never answers holds nothing up: each call goes out, unanswered, and
  // the next one follows it.
  void silentServer() {
    StartServer({QStringLiteral("--stall")});
    QVERIFY(SendDesktopNotification(QStringLiteral("Verify ERROR"), NoticeSoundName(false)));
    QVERIFY(SendDesktopNotification(QStringLiteral("All files seems be ok"), NoticeSoundName(true)));
    QVERIFY(WaitCount(2));
    const QList<TNotice> notices = Notices();
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices[1].Body, QStringLiteral("All files seems be ok"));
  }
};

QTEST_GUILESS_MAIN(TNotifyTest)
#include "test_notify.moc"
