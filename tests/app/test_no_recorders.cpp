// Start-up on the real libraries as PELLWYN_IMAGE_RECORDERS leaves it. Set but empty, a
// machine without an optical drive lists nothing and nothing is free. Unset, the drives
// are followed by ~/Pellwyn.iso with a DVD's capacity, and a burn onto it through the
// window gives an image that equals its source.
// The backend lists its recorders once per process, so ctest starts this once per case:
// PELLWYN_RECORDERS_CASE=empty or unset. HOME always points into a
// temporary folder: no case touches the real ~/Pellwyn.iso.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/formburn.h"
#include "app_test.h"
#include "disc/burnia/backend.h"
#include "entry.h"
#include "fixture.h"
#include "images.h"
#include "measure/measure.h"

namespace {

QString Case() { return SelectedCase("PELLWYN_RECORDERS_CASE", {"empty", "unset"}); }

// The folder HOME points at for the whole process.
QString Home() { return qEnvironmentVariable("HOME"); }

QString DefaultImage() { return Home() + "/Pellwyn.iso"; }

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

class TNoRecordersTest : public QObject {
  Q_OBJECT
  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeSizedFile("src/big.bin", 1500000, 3);
    FTree.MakeFile("src/deeper/small.txt", "small\n");
    FTree.MakeFile("src/.dots/inside.txt", "dot\n");
  }

  // Set but empty: the drives alone, as scripts and tests that want no image mean it.
  void emptyVariable() {
    if (Case() != "empty") QSKIP("the case with the variable set but empty runs in its own process");
    QVERIFY(qEnvironmentVariableIsSet("PELLWYN_IMAGE_RECORDERS"));
    QVERIFY(qEnvironmentVariableIsEmpty("PELLWYN_IMAGE_RECORDERS"));
    if (LibburniaBackend().RecorderCount() > 0) SKIP_WANTING("this machine has an optical drive");
    TRecordingShell shell;
    TFormBurn form;
    QVERIFY(shell.Messages.empty());
    QCOMPARE(form.ComboBoxRecorder->count(), 0);
    QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 0B"));
    QVERIFY(!QFileInfo::exists(DefaultImage()));
  }

  // Unset: ~/Pellwyn.iso after the drives, a blank DVD before it exists; the listing
  // does not create it. On a machine without a drive it is the one selected.
  void unsetVariable() {
    if (Case() != "unset") QSKIP("the case with the variable unset runs in its own process");
    QVERIFY(!qEnvironmentVariableIsSet("PELLWYN_IMAGE_RECORDERS"));
    TRecordingShell shell;
    TFormBurn form;
    QVERIFY(shell.Messages.empty());
    const QStringList items = Items(form.ComboBoxRecorder);
    QVERIFY2(!items.isEmpty(), "no recorder listed");
    QCOMPARE(items.last(), "Image file " + DefaultImage());
    // Everything before it is a drive.
    QCOMPARE(items.filter(QRegularExpression("^Image file ")).size(), 1);
    QCOMPARE(form.ComboBoxRecorder->currentIndex(), 0);
    if (items.size() == 1)
      QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 4.38 GB"));
    QVERIFY(!QFileInfo::exists(DefaultImage()));
  }

  // The newcomer's whole job: a verified burn onto ~/Pellwyn.iso through the window.
  void burnOntoDefault() {
    if (Case() != "unset") QSKIP("the case with the variable unset runs in its own process");
    TRecordingShell shell;
    TFormBurn form({FTree.Path("src")});
    form.show();
    const int i = form.ComboBoxRecorder->findText("Image file " + DefaultImage());
    QVERIFY(i >= 0);
    form.ComboBoxRecorder->setCurrentIndex(i);
    QVERIFY2(form.StatusText().endsWith("Free space on this medium: 4.38 GB"), qPrintable(form.StatusText()));
    form.CheckBox1->setChecked(true);
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QVERIFY2(shell.Texts().isEmpty(), qPrintable(shell.Texts().join('|')));
    QCOMPARE(form.StatusText(), QString("All files seems be ok"));
    QVERIFY(QFileInfo(DefaultImage()).isFile());
    ExpectSame(DefaultImage(), QString::fromStdString(FTree.Path("src")));
  }
};

int main(int argc, char** argv) {
  // Set before anything reads them: the recorder list is made once per process.
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  // Its real path, as the recorder list spells it.
  const QString path = QFileInfo(home.path()).canonicalFilePath();
  ::setenv("HOME", path.toLocal8Bit().constData(), 1);
  QDir(path).mkdir("tmp");  // the verification's log
  ::setenv("TMPDIR", (path + "/tmp").toLocal8Bit().constData(), 1);
  if (Case() == "unset") ::unsetenv("PELLWYN_IMAGE_RECORDERS");
  else ::setenv("PELLWYN_IMAGE_RECORDERS", "", 1);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  TNoRecordersTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}

#include "test_no_recorders.moc"
