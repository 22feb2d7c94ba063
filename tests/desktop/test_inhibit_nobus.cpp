// The sleep lock where there is no system bus at all, as in a container.
#include "desktop/inhibit.h"

#include <QTemporaryDir>
#include <QtTest>

class TInhibitNoBusTest : public QObject {
  Q_OBJECT

 private slots:
  void noBusMeansNoLock() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            QStringLiteral("unix:path=%1/no-bus-here").arg(dir.path()).toUtf8());
    TSleepInhibit lock(QStringLiteral("Writing a disc"));
    QVERIFY(!lock.Held());
  }
};

QTEST_GUILESS_MAIN(TInhibitNoBusTest)
#include "test_inhibit_nobus.moc"
