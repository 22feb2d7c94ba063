// The window as a user meets it: layout, busy/idle switch, start-up, keyboard, errors.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include "app/formburn.h"
#include "app_test.h"
#include "fake_backend.h"
#include "fixture.h"
#include "measure/measure.h"

namespace {

// Maps the names used in the idleLayout_data rows to the form's member widgets. An unknown name
// yields nullptr, so the QVERIFY(w) in idleLayout fails cleanly instead of dereferencing null. The
// map is rebuilt on every call from the live form.
QWidget* ControlByName(TFormBurn& form, const QString& name) {
  const std::map<QString, QWidget*> controls = {
      {"Label1", form.Label1},           {"Label2", form.Label2},
      {"Label3", form.Label3},           {"SpeedButtonSourceTree", form.SpeedButtonSourceTree},
      {"LabelStatus", form.LabelStatus}, {"LabelTime", form.LabelTime},
      {"ComboBoxRecorder", form.ComboBoxRecorder}, {"ButtonErase", form.ButtonErase},
      {"ButtonBurn", form.ButtonBurn},   {"CheckBoxFinalize", form.CheckBoxFinalize},
      {"EditSourceTree", form.EditSourceTree}, {"EditVolumeName", form.EditVolumeName},
      {"ProgressBar", form.ProgressBar}, {"ButtonCancel", form.ButtonCancel},
      {"CheckBoxFullErase", form.CheckBoxFullErase}, {"CheckBox1", form.CheckBox1},
      {"StatusBar1", form.StatusBar1},   {"CheckBox2", form.CheckBox2},
      {"CheckBox3", form.CheckBox3},     {"Button1", form.Button1},
      {"Button2", form.Button2}};
  auto it = controls.find(name);
  return it == controls.end() ? nullptr : it->second;
}

// Buttons (check boxes and the tool button included) and labels report their text. Every other
// widget (combo, edits, progress bar, status bar) gives an empty string, which is the "" caption
// their layout rows expect.
QString Caption(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return QString();
}

// A backend with a single recorder whose free space is given in sectors. The expected texts treat
// a sector as 2048 bytes: 512 sectors is 1,048,576 bytes, shown as 1.00 MB.
TFakeBackend OneRecorder(int64_t freeSectors) {
  TFakeBackend backend;
  backend.Recorders.push_back(FakeRecorder("DVD-RW AD-7200S", "/dev/sr0", freeSectors));
  return backend;
}

// Counts the recorded backend calls whose name begins with "free" (rfind at position 0 is a prefix
// test). Tests compare the count before and after an action to see whether the free space was
// queried again.
int FreeQueries(const TFakeBackend& backend) {
  return int(std::count_if(backend.Calls.begin(), backend.Calls.end(),
                           [](const std::string& c) { return c.rfind("free", 0) == 0; }));
}

}  // namespace

class TFormBurnTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and data row, so size texts such as "4.38 GB" keep the same
  // separators whatever the machine's locale is.
  void init() { SetNumberSeparators({",", "."}); }

  // One row per control: its idle geometry, caption, visibility and enabled state right after
  // start-up with no arguments and no recorders.
  void idleLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    // Labels size themselves to their captions, so only their corner is fixed.
    QTest::newRow("Label1") << "Label1" << QRect(16, 28, -1, -1) << "&Recorder:" << true << true;
    QTest::newRow("Label2") << "Label2" << QRect(16, 60, -1, -1) << "&Folder to burn:" << true << true;
    QTest::newRow("Label3") << "Label3" << QRect(16, 92, -1, -1) << "&Volume name:" << true << true;
    QTest::newRow("browse") << "SpeedButtonSourceTree" << QRect(376, 56, 23, 22) << "..." << true << true;
    // The status and time labels, the progress bar and Cancel are hidden in the idle layout;
    // SetBusy(true, ...) shows them.
    QTest::newRow("LabelStatus") << "LabelStatus" << QRect(16, 176, 385, 13) << "" << false << true;
    QTest::newRow("LabelTime") << "LabelTime" << QRect(16, 200, 385, 13) << "" << false << true;
    QTest::newRow("recorders") << "ComboBoxRecorder" << QRect(96, 24, 305, 21) << "" << true << true;
    QTest::newRow("Erase") << "ButtonErase" << QRect(79, 224, 75, 25) << "&Erase" << true << true;
    // Burn starts disabled because the source edit is empty when no argument is given.
    QTest::newRow("Burn") << "ButtonBurn" << QRect(256, 224, 57, 25) << "&Burn" << true << false;
    QTest::newRow("Finalize") << "CheckBoxFinalize" << QRect(16, 120, 77, 17) << "Finali&ze" << true << true;
    QTest::newRow("source") << "EditSourceTree" << QRect(96, 56, 273, 21) << "" << true << true;
    QTest::newRow("volume") << "EditVolumeName" << QRect(96, 88, 305, 21) << "" << true << true;
    QTest::newRow("progress") << "ProgressBar" << QRect(16, 148, 385, 17) << "" << false << true;
    QTest::newRow("Cancel") << "ButtonCancel" << QRect(172, 224, 61, 25) << "&Cancel" << false << true;
    QTest::newRow("Full erase") << "CheckBoxFullErase" << QRect(140, 120, 85, 17) << "F&ull erase" << true << true;
    QTest::newRow("Verify") << "CheckBox1" << QRect(288, 120, 121, 17) << "Verify files after burn" << true << true;
    QTest::newRow("status bar") << "StatusBar1" << QRect(0, 252, 417, 19) << "" << true << true;
    // This box overlaps the progress bar's rectangle (16,148,385,17). The setBusy test shows the
    // two are never visible at the same time.
    QTest::newRow("phys blank") << "CheckBox2" << QRect(15, 149, 135, 17) << "Media Physically Blank" << true << true;
    QTest::newRow("heur blank") << "CheckBox3" << QRect(153, 148, 144, 17) << "Media Heuristically Blank" << true
                                << true;
    QTest::newRow("Close") << "Button1" << QRect(0, 225, 59, 25) << "Close" << true << true;
    QTest::newRow("About") << "Button2" << QRect(352, 225, 59, 25) << "About" << true << true;
  }
  // Guards the fixed layout: every control where it belongs, with its caption and state.
  void idleLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    // Wait for the window to be exposed so that isVisible and the geometries reflect a window
    // actually on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* w = ControlByName(form, name);
    QVERIFY(w);
    // Rows with a negative width are the self-sizing labels.
    if (geometry.width() < 0) {
      QCOMPARE(w->pos(), geometry.topLeft());
    } else {
      QCOMPARE(w->geometry(), geometry);
    }
    QCOMPARE(Caption(w), caption);
    QCOMPARE(w->isVisible(), visible);
    QCOMPARE(w->isEnabled(), enabled);
  }

  // A caption cut off by its box, or a label running into its edit, is a layout fault.
  void captionsFitTheirBoxes() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    // A fixed 417x271 window whose minimum equals its maximum cannot be resized.
    QCOMPARE(form.size(), QSize(417, 271));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    for (QCheckBox* box : {form.CheckBoxFinalize, form.CheckBoxFullErase, form.CheckBox1, form.CheckBox2,
                           form.CheckBox3})
    {
      // Builds the style option the check box paints with, so the style reports the rectangle it
      // leaves for the text beside the indicator.
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      // The '&' is removed before measuring because it marks an accelerator and is not drawn. The
      // copy keeps remove() from altering the box's own text.
      QVERIFY2(box->fontMetrics().horizontalAdvance(QString(box->text()).remove('&')) <= contents.width(),
               qPrintable(box->text()));
    }
    for (QPushButton* b : {form.ButtonErase, form.ButtonBurn, form.ButtonCancel, form.Button1, form.Button2})
      QVERIFY2(b->fontMetrics().horizontalAdvance(b->text().remove('&')) + 8 <= b->width(), qPrintable(b->text()));
    // The static_cast gives the braced list a single element type.
    for (QLabel* label : {static_cast<QLabel*>(form.Label1), form.Label2, form.Label3}) {
      // The labels must end before x=96, where the combo and the edits begin.
      QVERIFY2(label->geometry().right() < 96, qPrintable(label->text()));
      QVERIFY(label->height() <= 16);
    }
    // The window offers a close button but no minimise or maximise button.
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.windowTitle(), QString("Pellwyn CD/DVD version 1.0 beta 1"));
  }

  void tooltips() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    // Label1's tooltip has two lines, separated by a newline.
    QCOMPARE(form.Label1->toolTip().split('\n'),
             QStringList({"Click here for medium size refresh", "Calculate the medium size new"}));
    QCOMPARE(form.CheckBox2->toolTip(),
             QString("Determines if the current media is reported as physically blank by the drive."));
    QCOMPARE(form.CheckBox3->toolTip(), QString("Attempts to determine if the media is blank using heuristics. "
                                                "Mainly for DVD+RW and DVD-RAM media."));
    // These controls must have no tooltip at all.
    for (QWidget* w : std::initializer_list<QWidget*>{form.ComboBoxRecorder, form.ButtonBurn, form.EditSourceTree,
                                                      form.CheckBox1, form.Button1})
      QVERIFY(w->toolTip().isEmpty());
  }

  void setBusy_data() {
    QTest::addColumn<bool>("cancelVisible");
    QTest::newRow("with Cancel") << true;
    QTest::newRow("without Cancel") << false;
  }
  // The busy layout locks the inputs and swaps the job's controls in; idle undoes all of
  // it, and neither touches Burn's enabled state, Close, About or the verify box.
  void setBusy() {
    QFETCH(bool, cancelVisible);
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    // Burn is enabled first so the test can tell that SetBusy only hides it and leaves its enabled
    // state alone.
    form.ButtonBurn->setEnabled(true);
    form.SetBusy(true, cancelVisible);
    for (QWidget* w : std::initializer_list<QWidget*>{form.ComboBoxRecorder, form.EditSourceTree,
                                                      form.SpeedButtonSourceTree, form.EditVolumeName,
                                                      form.CheckBoxFinalize, form.CheckBoxFullErase})
      QVERIFY(!w->isEnabled());
    // Both blank-media boxes give way to the progress bar that shares their place.
    QVERIFY(!form.CheckBox2->isVisible() && !form.CheckBox3->isVisible());
    QVERIFY(form.ProgressBar->isVisible() && form.LabelStatus->isVisible() && form.LabelTime->isVisible());
    QVERIFY(!form.ButtonErase->isVisible() && !form.ButtonBurn->isVisible());
    QCOMPARE(form.ButtonCancel->isVisible(), cancelVisible);
    QVERIFY(form.ButtonBurn->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{form.CheckBox1, form.Button1, form.Button2, form.Label1})
      QVERIFY(w->isVisible() && w->isEnabled());

    // Passing true here shows that the second argument has no effect when going idle.
    form.SetBusy(false, true);  // Cancel hides whatever cancelVisible says
    for (QWidget* w : std::initializer_list<QWidget*>{form.ComboBoxRecorder, form.EditSourceTree,
                                                      form.SpeedButtonSourceTree, form.EditVolumeName,
                                                      form.CheckBoxFinalize, form.CheckBoxFullErase})
      QVERIFY(w->isEnabled());
    QVERIFY(form.CheckBox2->isVisible() && form.CheckBox3->isVisible());
    QVERIFY(!form.ProgressBar->isVisible() && !form.LabelStatus->isVisible() && !form.LabelTime->isVisible());
    QVERIFY(form.ButtonErase->isVisible() && form.ButtonBurn->isVisible());
    QVERIFY(!form.ButtonCancel->isVisible());
  }

  void startUp_data() {
    // Each argument starting with "@" gets the fixture folder's path in place of that character.
    QTest::addColumn<QStringList>("arguments");  // "@" stands for the fixture's folder
    QTest::addColumn<bool>("adopted");
    QTest::newRow("no argument") << QStringList() << false;
    QTest::newRow("a folder") << QStringList({"@"}) << true;
    QTest::newRow("a folder with a trailing slash") << QStringList({"@/"}) << true;
    // A plain file argument is not adopted; only a folder is.
    QTest::newRow("a file") << QStringList({"@/Photos 2011/a.txt"}) << false;
    QTest::newRow("a missing path") << QStringList({"@/missing"}) << false;
    // Two arguments are refused even when both name the folder, and so is a path split into two
    // words.
    QTest::newRow("two arguments") << QStringList({"@", "@"}) << false;
    QTest::newRow("a path split at its blank") << QStringList({"@/Photos", "2011"}) << false;
    QTest::newRow("an empty argument") << QStringList({""}) << false;
  }
  // Start-up adopts exactly one argument that names a folder, ignores anything else
  // silently, and always ends with the capacity line.
  void startUp() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, adopted);
    TFixtureTree tree;
    // The folder holds 10 + 1526 = 1536 bytes, which the status line shows as 1536/1024 = 1.50 KB.
    tree.MakeFile("Photos 2011/a.txt", "0123456789");
    tree.MakeSizedFile("Photos 2011/sub/b.bin", 1526);
    const std::string folder = tree.Path("Photos 2011");
    std::vector<std::string> args;
    for (const QString& a : arguments) {
      std::string s = a.toStdString();
      // Replaces only the leading "@". For example, "@/" becomes the folder path followed by "/".
      if (s.rfind("@", 0) == 0) s = folder + s.substr(1);
      args.push_back(s);
    }
    // 2295104 sectors × 2048 = 4,700,372,992 bytes, which divided by 1024³ gives the "4.38 GB" in
    // the expected line.
    TFakeBackend backend = OneRecorder(2295104);
    TRecordingShell shell;
    TFormBurn form(args, &backend);
    QVERIFY(shell.Messages.empty());
    if (adopted) {
      // The edit holds the argument exactly as given, trailing slash included.
      QCOMPARE(form.EditSourceTree->text().toStdString(), args[0]);
      // The volume name is the folder's last path component, even when the argument ends in a
      // slash.
      QCOMPARE(form.EditVolumeName->text(), QString("Photos 2011"));
      QCOMPARE(form.FolderBytes, int64_t(1536));
      QVERIFY(form.ButtonBurn->isEnabled());
      QCOMPARE(form.StatusText(), QString("Size of folder to burn: 1.50 KB --> Free space on this medium: 4.38 GB"));
    } else {
      QVERIFY(form.EditSourceTree->text().isEmpty());
      QVERIFY(form.EditVolumeName->text().isEmpty());
      QVERIFY(!form.ButtonBurn->isEnabled());
      QCOMPARE(form.FolderBytes, int64_t(0));
      // A zero size is written "0B" with no space and no decimals, unlike "1.50 KB".
      QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 4.38 GB"));
    }
  }

  // A folder whose name is not valid UTF-8 must reach the measurement byte for byte.
  void startUpKeepsNameBytes() {
    TFixtureTree tree;
    const std::string name = "caf\xe9";  // Latin-1, not UTF-8
    tree.MakeFile(name + "/x", "12345");
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({tree.Path(name)}, &backend);
    QCOMPARE(form.FolderBytes, int64_t(5));
    // SourceTreePath must return the exact bytes passed in, not a text converted through the edit.
    QCOMPARE(form.SourceTreePath(), tree.Path(name));
  }

  // Without any recorder, start-up still shows the line with nothing free.
  void startUpWithoutRecorders() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    // With no recorders the combo is empty and the free space reads 0B.
    QCOMPARE(form.ComboBoxRecorder->count(), 0);
    QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 0B"));
  }

  // A recorder list that cannot be had at all reaches the default handler; the
  // folder argument is then not adopted and the window opens all the same.
  void startUpListFailure() {
    TFixtureTree tree;
    tree.MakeDir("src");
    TFakeBackend backend;
    // CountFails makes listing the recorders fail. The failure reaches the default handler as a
    // single error box, the folder argument is dropped, and the status line stays empty, unlike
    // startUpWithoutRecorders.
    backend.CountFails = true;
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")}, &backend);
    QCOMPARE(shell.Texts(), QStringList({"No recorder list."}));
    QCOMPARE(shell.Messages[0].Kind, TMessageKind::Error);
    QVERIFY(form.EditSourceTree->text().isEmpty());
    QVERIFY(form.StatusText().isEmpty());
  }

  // Typing only switches Burn; nothing is measured or renamed.
  void typingEnablesBurn() {
    TFixtureTree tree;
    tree.MakeFile("src/a", "abc");
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")}, &backend);
    form.show();
    const QString status = form.StatusText();
    // Emptying the edit disables Burn straight away.
    form.EditSourceTree->clear();
    QVERIFY(!form.ButtonBurn->isEnabled());
    // A single space is enough to enable Burn; only an empty edit counts as no source.
    QTest::keyClicks(form.EditSourceTree, " ");
    QVERIFY(form.ButtonBurn->isEnabled());
    QTest::keyClick(form.EditSourceTree, Qt::Key_Backspace);
    QVERIFY(!form.ButtonBurn->isEnabled());
    // A path that does not exist is typed, yet the size stays the 3 bytes of "abc" measured at
    // start-up and the volume name stays "src".
    QTest::keyClicks(form.EditSourceTree, "/elsewhere");
    QCOMPARE(form.FolderBytes, int64_t(3));
    QCOMPARE(form.EditVolumeName->text(), QString("src"));
    QCOMPARE(form.StatusText(), status);
  }

  // The label's accelerator only moves the focus; a click on it refreshes the line.
  void recorderLabel() {
    TFakeBackend backend = OneRecorder(1000);
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Taken after start-up so that only the queries caused by later actions are counted.
    const int queries = FreeQueries(backend);
    form.EditVolumeName->setFocus();
    // Alt+R is the "&Recorder:" accelerator and moves focus to the combo.
    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.ComboBoxRecorder);
    QCOMPARE(FreeQueries(backend), queries);
    // Changing the free space lets the test see that the click really queried it again: 512
    // sectors give 1.00 MB.
    backend.Recorders[0].FreeSectors = 512;
    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QCOMPARE(FreeQueries(backend), queries + 1);
    QCOMPARE(form.StatusText(), QString("Size of folder to burn: 0B --> Free space on this medium: 1.00 MB"));
    // In the busy layout the list is disabled, so the accelerator goes nowhere.
    form.EditVolumeName->setFocus();
    form.SetBusy(true, true);
    // Focus is read after SetBusy because SetBusy disables the volume edit, so focus may no longer
    // be there.
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), before);
  }

  void accelerators() {
    TFixtureTree tree;
    tree.MakeDir("src");
    // With zero free sectors, Burn answers with the erase-first message instead of burning.
    TFakeBackend backend = OneRecorder(0);
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.EditSourceTree);
    QTest::keyClick(&form, Qt::Key_V, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.EditVolumeName);
    QTest::keyClick(&form, Qt::Key_Z, Qt::AltModifier);
    // A button's accelerator triggers an animated click that fires after a short delay, so these
    // checks poll instead of checking at once.
    QTRY_VERIFY(form.CheckBoxFinalize->isChecked());
    QTest::keyClick(&form, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(form.CheckBoxFullErase->isChecked());
    // Alt+B clicks Burn: with no free space that is the erase-first message.
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(shell.Texts(), QStringList({"Erase the medium before burn."}));
    // Alt+C does nothing while Cancel is hidden.
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    // Waits longer than the animated click's delay, so a click would already have fired.
    QTest::qWait(200);
    QVERIFY(!form.CancelRequested);
    // Disabled check boxes do not toggle.
    form.SetBusy(true, true);
    QTest::keyClick(&form, Qt::Key_Z, Qt::AltModifier);
    QTest::qWait(200);
    QVERIFY(form.CheckBoxFinalize->isChecked());
    // In the busy layout Cancel is visible and enabled, so its accelerator works.
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(form.CancelRequested);
    // A hidden Burn is not clicked by its accelerator.
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    QTest::qWait(200);
    // Still only the single erase-first message from before.
    QCOMPARE(shell.Messages.size(), size_t(1));
  }

  // Tab walks the tab order and skips what is hidden or disabled.
  void tabOrder() {
    TFakeBackend backend;
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The recorder combo holds the initial focus.
    QCOMPARE(QApplication::focusWidget(), form.ComboBoxRecorder);
    // The idle tab chain, which ends back on the combo. Burn is left out because it is disabled
    // with no source, and Cancel because it is hidden.
    const QList<QWidget*> idle = {form.ButtonErase,    form.CheckBoxFinalize, form.EditSourceTree,
                                  form.EditVolumeName, form.CheckBoxFullErase, form.CheckBox1,
                                  form.CheckBox2,      form.CheckBox3,         form.Button1,
                                  form.Button2,        form.ComboBoxRecorder};
    for (QWidget* expected : idle) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
    form.SetBusy(true, true);
    // Starts from the verify box because the busy layout may have disabled whatever held focus.
    form.CheckBox1->setFocus();
    // The busy chain: Close, About, Cancel, then around to the verify box.
    const QList<QWidget*> busy = {form.Button1, form.Button2, form.ButtonCancel, form.CheckBox1};
    for (QWidget* expected : busy) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
  }

  void exceptionText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The rows show the rule: a full stop is added after a letter, a digit or a slash, but not
    // after '.', ')' or ','. Empty text stays empty.
    QTest::newRow("letter") << "Recorder not available" << "Recorder not available.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("bracket") << "Cannot write (sector 17)" << "Cannot write (sector 17)";
    QTest::newRow("digit") << "Error 5" << "Error 5.";
    QTest::newRow("slash") << "No medium in /dev/sr0/" << "No medium in /dev/sr0/.";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("empty") << "" << "";
  }
  void exceptionText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ExceptionMessageText(text.toStdString())), shown);
  }

  void applicationTitle_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    // The title is built from the program's last path component. The rows expect "pellwyn" to stay
    // as it is, and "PELLWYN.Bin.x" to become "Pellwyn".
    QTest::newRow("plain") << "/usr/bin/pellwyn" << "pellwyn";
    QTest::newRow("capital") << "/opt/Pellwyn" << "Pellwyn";
    QTest::newRow("suffixes") << "/x/PELLWYN.Bin.x" << "Pellwyn";
  }
  void applicationTitle() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleOf(program), title);
  }

  // An exception escaping a click handler shows an error box with the title and the
  // text with its full stop; the window stays usable.
  void defaultHandler() {
    TFakeBackend backend = OneRecorder(100);
    // EraseError makes the erase fail with this text; the handler adds the full stop.
    backend.EraseError = "Medium is not erasable";
    TRecordingShell shell;
    TFormBurn form({}, &backend);
    form.show();
    QTest::mouseClick(form.ButtonErase, Qt::LeftButton);
    QCOMPARE(shell.Messages.size(), size_t(1));
    QCOMPARE(shell.Messages[0].Text, QString("Medium is not erasable."));
    QCOMPARE(shell.Messages[0].Kind, TMessageKind::Error);
    QCOMPARE(shell.Messages[0].Title, ApplicationTitle());
    // After the error the idle layout is intact: Erase is visible and the combo is enabled.
    QVERIFY(form.ButtonErase->isVisible() && form.ComboBoxRecorder->isEnabled());
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(shell.Messages.size(), size_t(2));
    // About shows a plain box, not an error.
    QCOMPARE(shell.Messages[1].Kind, TMessageKind::Plain);
    QVERIFY(shell.Messages[1].Text.contains("Pellwyn"));
  }

  // Closing the window while a job runs asks; a yes cancels the job, the window stays
  // until it has ended, and the program ends after.
  void closeDuringJob() {
    TFixtureTree tree;
    tree.MakeFile("src/a", "x");
    TFakeBackend backend = OneRecorder(1000);
    // Five progress reports are scripted, so the write is still running when the hook stored under
    // 1 fires.
    for (int i = 0; i < 5; ++i) backend.WriteScript.push_back(WriteReport(waWritingData, 5, i, 5 - i));
    TRecordingShell shell;
    // Answers Yes to the question asked when closing during a job.
    shell.QuestionAnswer = [] { return true; };
    TFormBurn form({tree.Path("src")}, &backend);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool shownAfterClose = false;
    backend.WriteHooks[1] = [&] {
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      // Read right after the close click: the window must still be open while the job runs.
      shownAfterClose = form.isVisible();
    };
    bool finished = false;
    // Burn is clicked from a zero-delay timer inside the event loop that exec() starts. The loop
    // returns only once the window's close ends the program, and finished proves the click handler
    // itself returned.
    QTimer::singleShot(0, [&] {
      QTest::mouseClick(form.ButtonBurn, Qt::LeftButton);
      finished = true;
    });
    QCoreApplication::exec();
    QVERIFY(finished);
    QVERIFY(shownAfterClose);
    QVERIFY(!form.isVisible());
    // Exactly one write ran, it received one cancel, and the close asked one question.
    QCOMPARE(backend.Writes.size(), size_t(1));
    QCOMPARE(backend.CancelsReceived, 1);
    QCOMPARE(shell.Questions.size(), size_t(1));
    QCOMPARE(shell.Texts(), QStringList());  // the cancel the close asked for needs no box
  }
};

PELLWYN_APP_TEST_MAIN(TFormBurnTest)
#include "test_formburn.moc"
