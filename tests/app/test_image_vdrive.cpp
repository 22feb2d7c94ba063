// A disc image burnt from the window to the virtual recorder's media (tests/vdrive),
// through Debian's libburn: the medium's blocks hold the image byte for byte, the
// comparison after the tray cycle finds them equal, and the window's thread sends the
// drive no command.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <unistd.h>

#include "app/formburn.h"
#include "app_test.h"
#include "fixture.h"
#include "vdrive_medium.h"
#include "vdrive_restart.h"

namespace {

// The traced commands other than reads that came from the window's own thread.
QStringList FromWindowThread() {
  QStringList mine;
  for (const QString& line : Trace().filter(QString(" thread=%1 ").arg(::gettid())))
    if (!line.startsWith("28 ") && !line.startsWith("a8 ")) mine << line;
  return mine;
}

int TraceIndex(const QStringList& trace, const QString& prefix, int from = 0) {
  for (int i = from; i < trace.size(); ++i)
    if (trace[i].startsWith(prefix)) return i;
  return -1;
}

// The first bytes of the medium's blocks against the image.
bool MediumHolds(const std::string& image) {
  const TToolResult cmp = RunTool("cmp", {"-n", QString::number(QFileInfo(QString::fromStdString(image)).size()),
                                          QString::fromStdString(image), DrivePath("state.img")});
  if (cmp.ExitCode != 0) qWarning() << cmp.Out << cmp.Err;
  return cmp.ExitCode == 0;
}

}  // namespace

class TImageVdriveTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;
  std::string FIso, FOther;

 private slots:
  void initTestCase() {
    FTree.MakeSizedFile("src/boot/boot.img", 4 * 2048, 5);
    FTree.MakeSizedFile("src/data.bin", 2 << 20, 6);
    FTree.MakeFile("other/x.txt", "x");
    FIso = FTree.Path("install.iso");
    FOther = FTree.Path("other.iso");
    for (const auto& [iso, folder, boot] : {std::tuple{FIso, "src", true}, std::tuple{FOther, "other", false}}) {
      QStringList args{"-as", "mkisofs", "-o", QString::fromStdString(iso), "-V", "VDRIVE_IMAGE", "-R", "-J"};
      if (boot) args << "-b" << "boot/boot.img" << "-no-emul-boot" << "-boot-load-size" << "4"
                     << "--protective-msdos-label";
      const TToolResult made = RunTool("xorriso", args << QString::fromStdString(FTree.Path(folder)));
      QVERIFY2(made.ExitCode == 0, made.Err.constData());
    }
  }

  void media_data() {
    QTest::addColumn<QString>("medium");
    for (const char* m : {"cd-r", "dvd-r", "dvd+rw", "bd-re", "bd-r"}) QTest::newRow(m) << m;
  }
  // A verified burn of a hybrid image on a blank medium of each kind.
  void media() {
    QFETCH(QString, medium);
    InsertMedium(medium, "blank_fast_s=0.5,blank_full_s=1.5,format_s=0.5");
    TRecordingShell shell;
    TFormBurn form({FIso});
    form.show();
    QCOMPARE(form.EditVolumeName->text(), QString("VDRIVE_IMAGE"));
    form.CheckBox1->setChecked(true);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QVERIFY2(shell.Texts().isEmpty(), qPrintable(shell.Texts().join('|')));
    QCOMPARE(form.StatusText(), QString("All files seems be ok"));
    QVERIFY(MediumHolds(FIso));
    const QStringList trace = Trace();
    const int eject = TraceIndex(trace, "1b 00 00 00 02");
    QVERIFY2(eject >= 0 && TraceIndex(trace, "1b 00 00 00 03", eject) > eject, "no tray cycle before the comparison");
    const QStringList mine = FromWindowThread();
    QVERIFY2(mine.isEmpty(), qPrintable(mine.value(0)));
  }

  // A DVD+RW that holds an image: the question names it, No leaves it, Yes replaces it.
  void overwrite() {
    InsertMedium("dvd+rw", "");
    TRecordingShell shell;
    TFormBurn form({FOther});
    form.show();
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QVERIFY(MediumHolds(FOther));
    QVERIFY(shell.Questions.empty());
    form.close();
    TFormBurn second({FIso});
    second.show();
    QTest::mouseClick(second.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Questions.size(), size_t(1));
    QCOMPARE(shell.Texts(), QStringList{"Nothing was written."});
    QVERIFY(MediumHolds(FOther));
    shell.QuestionAnswer = [] { return true; };
    QTest::mouseClick(second.ButtonBurn, Qt::LeftButton);
    QCOMPARE(shell.Questions.size(), size_t(2));
    QCOMPARE(shell.Texts(), QStringList{"Nothing was written."});
    QVERIFY(MediumHolds(FIso));
    const QStringList mine = FromWindowThread();
    QVERIFY2(mine.isEmpty(), qPrintable(mine.value(0)));
  }
};

int main(int argc, char** argv) {
  if (RestartOnVirtualRecorder(PELLWYN_VDRIVE_LIBRARY, argv)) return 2;
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  TImageVdriveTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  QDir(qEnvironmentVariable("PELLWYN_VDRIVE_DIR")).removeRecursively();
  return failed;
}

#include "test_image_vdrive.moc"
