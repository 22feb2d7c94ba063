// A folder dragged from a file manager onto the window, through Qt's own drag-and-drop
// dispatch: what is taken is taken as the chooser takes it, the rest is refused.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QStatusBar>
#include <QUrl>

#include "app/formburn.h"
#include "app_test.h"
#include "fake_backend.h"
#include "fixture.h"
#include "measure/measure.h"

namespace {

struct TDropOutcome {
  bool Entered = false;  // the drag cursor says the window takes it
  bool Moved = false;
  bool Dropped = false;
};

// One drag over target and a drop on it, as the window system delivers them.
TDropOutcome DragAndDrop(QWidget* target, const QList<QUrl>& urls,
                         Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  QMimeData data;
  data.setUrls(urls);
  // File managers offer the URLs as plain text too, which an edit would take.
  QStringList text;
  for (const QUrl& url : urls) text << url.toString();
  data.setText(text.join('\n'));
  const QPoint at = target->rect().center();
  TDropOutcome outcome;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  outcome.Entered = enter.isAccepted();
  if (!outcome.Entered) {
    // A window system sends nothing more to a target that refused the drag.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    return outcome;
  }
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  outcome.Moved = move.isAccepted();
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  outcome.Dropped = drop.isAccepted();
  // A file manager told "moved" would remove the folder.
  if (outcome.Dropped && drop.dropAction() == Qt::MoveAction) outcome.Dropped = false;
  return outcome;
}

// What a user sees of the chosen folder.
struct TAdopted {
  QString Folder, Volume, Status;
  int64_t Bytes = 0;
  std::string Path;
  bool BurnEnabled = false;
  bool operator==(const TAdopted& o) const {
    return Folder == o.Folder && Volume == o.Volume && Status == o.Status && Bytes == o.Bytes && Path == o.Path &&
           BurnEnabled == o.BurnEnabled;
  }
};

TAdopted Adopted(TFormBurn& form) {
  return {form.EditSourceTree->text(), form.EditVolumeName->text(), form.StatusText(), form.FolderBytes,
          form.SourceTreePath(), form.ButtonBurn->isEnabled()};
}

QUrl FileUrl(const std::string& path) { return QUrl::fromLocalFile(QFile::decodeName(path.c_str())); }

}  // namespace

class TDropFolderTest : public QObject {
  Q_OBJECT

  TFixtureTree FTree;

 private slots:
  void initTestCase() {
    SetNumberSeparators({",", "."});
    FTree.MakeFile("plain/a.txt", "hello");
    FTree.MakeFile("plain/sub/b.txt", "world!");
    FTree.MakeFile("Ferien 2024 \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC/c.txt", "photos");
    FTree.MakeFile("100% #1 ?x/d.txt", "odd url characters");
    FTree.MakeFile("other/e.txt", "other");
    FTree.MakeFile("file.txt", "just a file");
    FTree.MakeLink("linked", FTree.Path("plain"));
  }

  void localFolderIsAdoptedAsTheChooserAdoptsIt_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("onEdit");  // dropped on the folder box rather than the window
    for (const char* name : {"plain", "Ferien 2024 \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC", "100% #1 ?x",
                             "linked"}) {
      QTest::addRow("%s on the window", name) << QString::fromUtf8(name) << false;
      QTest::addRow("%s on the folder box", name) << QString::fromUtf8(name) << true;
    }
  }

  void localFolderIsAdoptedAsTheChooserAdoptsIt() {
    QFETCH(QString, folder);
    QFETCH(bool, onEdit);
    const std::string path = FTree.Path(folder.toStdString());
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    TRecordingShell shell;

    TFormBurn chosen({}, &backend);
    shell.DialogAnswer = [&](std::string& answer) {
      answer = path;
      return true;
    };
    QTest::mouseClick(chosen.SpeedButtonSourceTree, Qt::LeftButton);
    const TAdopted expected = Adopted(chosen);
    QCOMPARE(expected.Folder, QString::fromUtf8(path.c_str()));
    QCOMPARE(expected.Volume, folder);

    TFormBurn dropped({}, &backend);
    dropped.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dropped));
    const TDropOutcome outcome =
        DragAndDrop(onEdit ? static_cast<QWidget*>(dropped.EditSourceTree) : &dropped, {FileUrl(path)});
    QVERIFY(outcome.Entered && outcome.Moved && outcome.Dropped);
    const TAdopted got = Adopted(dropped);
    QCOMPARE(got.Folder, expected.Folder);  // never "file:///..."
    QVERIFY(got == expected);
    QVERIFY(shell.Messages.empty());
  }

  void otherDropsAreRefused_data() {
    QTest::addColumn<QStringList>("urls");  // "@name" is a path in the fixture tree
    QTest::addColumn<bool>("onEdit");
    const QList<std::pair<const char*, QStringList>> cases = {
        {"two folders", {"@plain", "@other"}},
        {"an http URL", {"http://example.org/folder/"}},
        {"an ftp URL", {"ftp://example.org/pub/"}},
        {"a missing folder", {"@nothing-here"}},
        {"another machine's folder", {"file://fileserver/srv/share"}},
    };
    for (const auto& [name, urls] : cases) {
      QTest::addRow("%s on the window", name) << urls << false;
      QTest::addRow("%s on the folder box", name) << urls << true;
    }
  }

  void otherDropsAreRefused() {
    QFETCH(QStringList, urls);
    QFETCH(bool, onEdit);
    QList<QUrl> list;
    for (const QString& u : urls)
      list << (u.startsWith('@') ? FileUrl(FTree.Path(u.mid(1).toStdString())) : QUrl(u));
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 1000));
    TRecordingShell shell;
    TFormBurn form({FTree.Path("plain")}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const TAdopted before = Adopted(form);
    const TDropOutcome outcome = DragAndDrop(onEdit ? static_cast<QWidget*>(form.EditSourceTree) : &form, list);
    QVERIFY(!outcome.Entered && !outcome.Dropped);
    QVERIFY(Adopted(form) == before);
    QVERIFY(shell.Messages.empty());
  }

  // A folder offered only to be moved is left where it is: the file manager would
  // remove it once the window said it took it.
  void moveOnlyIsRefused() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const TDropOutcome outcome = DragAndDrop(&form, {FileUrl(FTree.Path("plain"))}, Qt::MoveAction);
    QVERIFY(!outcome.Entered && !outcome.Dropped);
    QCOMPARE(form.EditSourceTree->text(), QString());
    const TDropOutcome linked = DragAndDrop(&form, {FileUrl(FTree.Path("plain"))}, Qt::MoveAction | Qt::LinkAction);
    QVERIFY(linked.Entered && linked.Dropped);
    QCOMPARE(form.EditVolumeName->text(), QString("plain"));
  }

  // The edits still take dragged text; only URLs are the window's.
  void textStillDropsIntoTheVolumeName() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMimeData data;
    data.setText("HOLIDAY");
    const QPoint at = form.EditVolumeName->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.EditVolumeName, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.EditVolumeName, &drop);
    QCOMPARE(form.EditVolumeName->text(), QString("HOLIDAY"));
  }

  // While the disc is written the folder stays what the burn works on.
  void dropDuringBurnIsRefused() {
    TFakeBackend backend;
    backend.Recorders.push_back(FakeRecorder("Drive A", "/dev/sr0", 100000));
    backend.WriteScript = {WriteReport(waValidatingMedia, 5, 0, 5), WriteReport(waWritingData, 5, 2, 3),
                           WriteReport(waCompleted, 5, 5, 0)};
    TRecordingShell shell;
    TFormBurn form({FTree.Path("plain")}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const TAdopted before = Adopted(form);
    std::vector<TDropOutcome> during;
    for (size_t i = 0; i < backend.WriteScript.size(); ++i)
      backend.WriteHooks[i] = [&] {
        during.push_back(DragAndDrop(&form, {FileUrl(FTree.Path("other"))}));
        during.push_back(DragAndDrop(form.EditSourceTree, {FileUrl(FTree.Path("other"))}));
      };
    QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
    QCOMPARE(during.size(), 2 * backend.WriteScript.size());
    for (const TDropOutcome& o : during) QVERIFY(!o.Entered && !o.Dropped);
    QCOMPARE(backend.Writes.size(), size_t(1));
    QCOMPARE(backend.Writes[0].SourceTree, FTree.Path("plain"));
    QCOMPARE(form.EditSourceTree->text(), before.Folder);
    QCOMPARE(form.EditVolumeName->text(), before.Volume);
    QCOMPARE(form.FolderBytes, before.Bytes);
    // Once the burn is over the window takes drops again.
    const TDropOutcome after = DragAndDrop(&form, {FileUrl(FTree.Path("other"))});
    QVERIFY(after.Entered && after.Dropped);
    QCOMPARE(form.EditVolumeName->text(), QString("other"));
  }
};

PELLWYN_APP_TEST_MAIN(TDropFolderTest)
#include "test_drop_folder.moc"
