// The recorder list, the medium's state and free space, and the capacity line, on the
// stand-in backend: a real drive cannot be made to fail its product id or be held by
// another program on request.
#include "disc/components.h"
#include "drive/drive.h"
#include "fake_backend.h"
#include "measure/measure.h"

#include <QtTest>

#include <set>

namespace {

// The stand-in with drives another program held when the list was made.
class TBusyBackend : public TFakeBackend {
 public:
  std::set<int> InUse;
  bool RecorderInUse(int index) override { return InUse.count(index) > 0; }
};

QString EntryText(const TRecorderEntry& e) {
  return QString("%1 %2 %3%4")
      .arg(e.Device)
      .arg(QString::fromStdString(e.Product), QString::fromStdString(e.Address), e.InUse ? " in use" : "");
}

}  // namespace

class TestDrive : public QObject {
  Q_OBJECT

 private slots:
  void init() { SetNumberSeparators({",", "."}); }

  // Guards against the list losing the backend's order, renumbering the recorders after
  // one that is left out, offering one without a product id, or dropping or marking
  // wrongly a recorder another program holds: it keeps its place and number.
  void recorderEntries() {
    TBusyBackend backend;
    TFakeRecorder noProduct = FakeRecorder("", "/dev/sr1");
    TFakeRecorder unreadable = FakeRecorder("BROKEN", "/dev/sr2");
    unreadable.ProductFails = true;
    backend.Recorders = {FakeRecorder("FIRST", "/dev/sr0"), noProduct, unreadable, FakeRecorder("HELD", "/dev/sr3"),
                         FakeRecorder("IMAGE", "/home/u/Pellwyn.iso")};
    backend.InUse = {3};
    TDiscRecorder recorder(&backend);
    QStringList listed;
    for (const TRecorderEntry& e : RecorderEntries(recorder)) listed << EntryText(e);
    QCOMPARE(listed, QStringList({"1 FIRST /dev/sr0", "4 HELD /dev/sr3 in use", "5 IMAGE /home/u/Pellwyn.iso"}));
    QCOMPARE(RecorderProducts(recorder), std::vector<std::string>({"FIRST", "HELD", "IMAGE"}));
  }

  // Guards against a list that could not be made passing for an empty one.
  void recorderEntriesRaiseWhenUncounted() {
    TFakeBackend backend;
    backend.CountFails = true;
    TDiscRecorder recorder(&backend);
    QVERIFY_THROWS_EXCEPTION(TDiscException, RecorderEntries(recorder));
  }

  void medium_data() {
    QTest::addColumn<qint64>("freeSectors");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("state");
    QTest::newRow("appendable") << qint64(1000) << false << qint64(2048000) << "" << "appendable";
    QTest::newRow("full") << qint64(0) << false << qint64(0) << "" << "closed";
    QTest::newRow("no medium") << qint64(1000) << true << qint64(0) << "No medium" << "none";
  }

  // Guards against a medium that could not be asked reading as an empty one (a 0 with
  // no reason), the free space of another recorder than the one named, and the state
  // of a medium mistaken.
  void medium() {
    QFETCH(qint64, freeSectors);
    QFETCH(bool, fails);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, why);
    QFETCH(QString, state);
    TFakeBackend backend;
    TFakeRecorder asked = FakeRecorder("ASKED", "/dev/sr1", freeSectors);
    asked.FreeSectorsFail = fails;
    backend.Recorders = {FakeRecorder("OTHER", "/dev/sr0", 7), asked};
    TDiscRecorder recorder(&backend);
    TDiscWrite write;
    write.Recorder = &recorder;
    std::string reason;
    QCOMPARE(MediumFreeBytes(recorder, write, "ASKED", &reason), freeBytes);
    QCOMPARE(QString::fromStdString(reason), why);
    QCOMPARE(QString::fromStdString(MediumStateText(MediumState(write))), state);
  }

  // Guards against the capacity line's wording or sizes changing.
  void capacityStatusText() {
    QCOMPARE(QString::fromStdString(CapacityStatusText(1536, int64_t(2295104) * 2048)),
             QString("Size of folder to burn: 1.50 KB --> Free space on this medium: 4.38 GB"));
  }
};

QTEST_GUILESS_MAIN(TestDrive)
#include "tst_drive.moc"
