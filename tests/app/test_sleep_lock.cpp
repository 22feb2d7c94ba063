// The window's jobs hold off suspend and shutdown while they run, against a stand-in
// login manager on a private bus, and let go on every way out.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPushButton>

#include "app/formburn.h"
#include "app_test.h"
#include "fake_backend.h"
#include "fixture.h"
#include "login1_probe.h"
#include "private_bus.h"

using namespace login1_probe;

class TSleepLockTest : public QObject {
  Q_OBJECT
  TPrivateBus FBus;
  std::unique_ptr<TFakeLogin1> FLogin;
  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(FBus.Start(&error), qPrintable(error));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", FBus.Address().toUtf8());
    FLogin = std::make_unique<TFakeLogin1>();
    QVERIFY2(FLogin->Start(&error), qPrintable(error));
    FTree.MakeFile("src/a.txt", "a");
  }
  void cleanupTestCase() { FLogin.reset(); }

  void burn_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("success") << "success";
    QTest::newRow("failure") << "failure";
    QTest::newRow("cancel") << "cancel";
  }
  // Held while the write runs; released after success, failure and cancel alike.
  void burn() {
    QFETCH(QString, ending);
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    for (int i = 0; i < 3; ++i) backend.WriteScript.push_back(WriteReport(waWritingData, 3, i, 3 - i));
    if (ending == "failure") backend.WriteError = "Write error";
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")}, &backend);
    form.show();
    uint during = 0;
    backend.WriteHooks[1] = [&] {
      during = OpenLocks();
      if (ending == "cancel") form.ButtonCancel->click();
    };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(during, 1u);
    QCOMPARE(shell.Messages.size(), size_t(ending == "success" ? 0 : 1));
    QVERIFY(WaitOpenLocks(0));
  }

  // An erase holds the lock too, and lets go when it fails.
  void erase() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0"));
    backend.EraseScript = {{0, 2}, {1, 2}};
    backend.EraseError = "Not erasable";
    uint during = 0;
    backend.AfterEraseReport = [&](size_t) { during = OpenLocks(); };
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QCOMPARE(during, 1u);
    QCOMPARE(shell.Texts(), QStringList({"Not erasable."}));
    QVERIFY(WaitOpenLocks(0));
  }
};

PELLWYN_APP_TEST_MAIN(TSleepLockTest)
#include "test_sleep_lock.moc"
