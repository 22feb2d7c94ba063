// Start-up on the real libraries with no image recorders configured: on a machine
// without an optical drive the list is empty and nothing is free.
#include <QComboBox>

#include "app_test.h"
#include "app/formburn.h"
#include "measure/measure.h"

class TNoRecordersTest : public QObject {
  Q_OBJECT
 private slots:
  void startUp() {
    qunsetenv("PELLWYN_IMAGE_RECORDERS");
    SetNumberSeparators({",", "."});
    if (LibburniaBackend().RecorderCount() > 0) QSKIP("this machine has an optical drive");
    TRecordingShell shell;
    TFormBurn form;
    QVERIFY(shell.Messages.empty());
    QCOMPARE(form.ComboBoxRecorder->count(), 0);
    QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 0B"));
  }
};

PELLWYN_APP_TEST_MAIN(TNoRecordersTest)
#include "test_no_recorders.moc"
