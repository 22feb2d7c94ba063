#include "app/formburn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <type_traits>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include "app/application.h"
#include "app/changed_text.h"
#include "app/form_parts.h"
#include "app/translation.h"
#include "desktop/inhibit.h"
#include "desktop/notify.h"
#include "desktop/shell.h"
#include "disc/burnia/backend.h"
#include "drive/drive.h"
#include "fs/filetree.h"
#include "jobs/erase_job.h"
#include "jobs/jobs.h"
#include "measure/measure.h"
#include "verify/verify.h"

using form::FromBytes;
using form::HandledExceptionText;
using form::TIdleOnExit;
using form::ToBytes;

namespace {

// A regular file, links followed: a drop or an argument that may be a disc image.
bool RegularFileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// path with a leading "~" or "~user" replaced by that home folder, as a shell does; as
// it is when the user is unknown or there is no "~".
std::string WithHomeExpanded(const std::string& path) {
  if (path.empty() || path.front() != '~') return path;
  const size_t slash = path.find('/');
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  std::string home;
  if (user.empty()) {
    // HOME first, as the shell reads it; the password database without one.
    if (const char* variable = std::getenv("HOME"); variable && *variable) home = variable;
  }
  if (home.empty()) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    const int error = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == 0 && found && found->pw_dir) home = found->pw_dir;
  }
  if (home.empty()) return path;
  // "~/x" under the root's home "/" is "/x", not "//x".
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/" && !rest.empty()) return rest;
  return home + rest;
}

// A stored hint shows the text before its "|".
QString ShortHint(const QString& hint) { return hint.section('|', 0, 0); }

QFont WindowFont() {
  // A narrow sans close to the classic dialog font, at an 11-pixel character height.
  QFont font;
  const QStringList families = QFontDatabase::families();
  for (const char* family : {"Liberation Sans", "Nimbus Sans", "Arimo", "DejaVu Sans"}) {
    if (families.contains(family)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPixelSize(11);
  return font;
}

// For the texts that change with every file the verification compares: text in scripts
// that need no shaping (Latin among them) is drawn without it, a quarter cheaper and
// the same to the eye at this size; scripts that need shaping still get it.
QFont PlainScriptFont(QFont font) {
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// Makes the window's control of kind T into its member and answers it.
template <auto Member>
QWidget* Make(TFormBurn& form) {
  using T = std::remove_pointer_t<std::remove_reference_t<decltype(form.*Member)>>;
  return form.*Member = new T(&form);
}

// The caption of a label or a button; "&" marks the letter of its accelerator.
void SetCaption(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(text);
}

// The window's controls in creation order, which decides stacking (later controls lie
// above earlier ones) and, among the tab stops, the order Tab moves the focus in.
struct TControlRow {
  QWidget* (*Make)(TFormBurn& form);
  QRect Geometry;
  const char* Text;
  bool TabStop;
};
const TControlRow kControls[] = {
    {Make<&TFormBurn::Label1>, {16, 28, 47, 13}, QT_TRANSLATE_NOOP("TFormBurn", "&Recorder:"), false},
    {Make<&TFormBurn::Label2>, {16, 60, 68, 13}, QT_TRANSLATE_NOOP("TFormBurn", "&Folder to burn:"), false},
    {Make<&TFormBurn::Label3>, {16, 92, 67, 13}, QT_TRANSLATE_NOOP("TFormBurn", "&Volume name:"), false},
    {Make<&TFormBurn::SpeedButtonSourceTree>, {376, 56, 23, 22}, QT_TRANSLATE_NOOP("TFormBurn", "..."), false},
    {Make<&TFormBurn::LabelStatus>, {16, 176, 385, 13}, nullptr, false},
    {Make<&TFormBurn::LabelTime>, {16, 200, 385, 13}, nullptr, false},
    {Make<&TFormBurn::ComboBoxRecorder>, {96, 24, 305, 21}, nullptr, true},
    {Make<&TFormBurn::ButtonErase>, {79, 224, 75, 25}, QT_TRANSLATE_NOOP("TFormBurn", "&Erase"), true},
    {Make<&TFormBurn::ButtonBurn>, {256, 224, 57, 25}, QT_TRANSLATE_NOOP("TFormBurn", "&Burn"), true},
    {Make<&TFormBurn::CheckBoxFinalize>, {16, 120, 77, 17}, QT_TRANSLATE_NOOP("TFormBurn", "Finali&ze"), true},
    {Make<&TFormBurn::EditSourceTree>, {96, 56, 273, 21}, nullptr, true},
    {Make<&TFormBurn::EditVolumeName>, {96, 88, 305, 21}, nullptr, true},
    {Make<&TFormBurn::ProgressBar>, {16, 148, 385, 17}, nullptr, false},
    {Make<&TFormBurn::ButtonCancel>, {172, 224, 61, 25}, QT_TRANSLATE_NOOP("TFormBurn", "&Cancel"), true},
    {Make<&TFormBurn::CheckBoxFullErase>, {140, 120, 85, 17}, QT_TRANSLATE_NOOP("TFormBurn", "F&ull erase"), true},
    {Make<&TFormBurn::CheckBox1>, {288, 120, 121, 17}, QT_TRANSLATE_NOOP("TFormBurn", "Verify files after burn"), true},
    {Make<&TFormBurn::StatusBar1>, {0, 252, 417, 19}, nullptr, false},
    {Make<&TFormBurn::CheckBox2>, {15, 149, 135, 17}, QT_TRANSLATE_NOOP("TFormBurn", "Media Physically Blank"), true},
    {Make<&TFormBurn::CheckBox3>, {153, 148, 144, 17}, QT_TRANSLATE_NOOP("TFormBurn", "Media Heuristically Blank"), true},
    {Make<&TFormBurn::Button1>, {0, 225, 59, 25}, QT_TRANSLATE_NOOP("TFormBurn", "Close"), true},
    {Make<&TFormBurn::Button2>, {352, 225, 59, 25}, QT_TRANSLATE_NOOP("TFormBurn", "About"), true},
};

// What each item of the recorder list holds beside its text.
constexpr int kDeviceRole = Qt::UserRole;
constexpr int kProductRole = Qt::UserRole + 1;

// After the product id of a drive another program held when the list was made.
const char* const kInUseMark = QT_TRANSLATE_NOOP("TFormBurn", " (in use by another program)");
const char* const kLabel1Hint =
    QT_TRANSLATE_NOOP("TFormBurn", "Click here for medium size refresh\nCalculate the medium size new");
const char* const kCheckBox2Hint = QT_TRANSLATE_NOOP(
    "TFormBurn",
    "Determines if the current media is reported as physically blank by the drive.|Determines if the current media "
    "is reported as physically blank by the drive.");
const char* const kCheckBox3Hint = QT_TRANSLATE_NOOP(
    "TFormBurn",
    "Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to "
    "determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.");
// What the disc layer raises when a write stopped because it was asked to.
const char* const kWriteCancelled = "Write cancelled";
// After the log's place, when no editor could be started to show it.
const char* const kNoEditorText = QT_TRANSLATE_NOOP("TFormBurn", "No text editor could be started to show it.");

// Whether the failure being handled is a write's answer to a cancel.
bool HandledIsCancel() {
  try {
    throw;
  } catch (const std::exception& error) {
    return std::string(error.what()) == kWriteCancelled;
  } catch (...) {
    return false;
  }
}

// Whether window is this program's own and one that owner's dialogs stand on.
bool OwnedBy(const QWidget* window, const QWidget* owner) {
  for (; window; window = window->parentWidget())
    if (window == owner) return true;
  return false;
}

}  // namespace

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TFormBurn::TFormBurn(const std::vector<std::string>& arguments, TDiscBackend* backend)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments) {
  SoundFolders = ResultSoundFolders(ToBytes(QCoreApplication::applicationDirPath()));
  DiscRecorder = std::make_unique<TDiscRecorder>(backend ? backend : &LibburniaBackend());
  DiscRecorder->Runner = &FAside;
  DiscErase = std::make_unique<TDiscErase>();
  DiscWrite = std::make_unique<TDiscWrite>();
  DiscImage = std::make_unique<TDiscImage>();
  DiscErase->Recorder = DiscRecorder.get();
  DiscWrite->Recorder = DiscRecorder.get();
  DiscImage->DiscWrite = DiscWrite.get();
  DiscErase->OnUpdate = [this](TDiscErase* sender, int32_t elapsed, int32_t estimated) {
    DiscEraseUpdate(sender, elapsed, estimated);
  };
  DiscWrite->OnUpdate = [this](TDiscWrite* sender, TWriteAction action, bool& cancel, int32_t total, int32_t elapsed,
                               int32_t remaining, int32_t totalBuffer, int32_t usedBuffer, int32_t freeBuffer,
                               int32_t sectors, int32_t startLba, int32_t lastRead, int32_t lastWritten) {
    DiscWriteUpdate(sender, action, cancel, total, elapsed, remaining, totalBuffer, usedBuffer, freeBuffer, sectors,
                    startLba, lastRead, lastWritten);
  };

  // Before the controls: Qt keeps the interface it first makes for each.
  InstallWindowAccessibility();
  CreateControls();

  // Start-up runs before the window is first shown; a failure in it reaches the
  // default handler and the window opens all the same.
  RunHandler([this] { FormCreate(this); });

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TFormBurn::~TFormBurn() {
  // The components refer to each other; take the users down before the recorder.
  DiscImage.reset();
  DiscWrite.reset();
  DiscErase.reset();
  DiscRecorder.reset();
}

void TFormBurn::CreateControls() {
  setWindowTitle(tr("Pellwyn CD/DVD version 1.0 beta 1"));
  setFont(WindowFont());
  setFixedSize(417, 271);
  std::vector<QWidget*> tabStops;
  for (const TControlRow& row : kControls) {
    QWidget* control = row.Make(*this);
    control->setGeometry(row.Geometry);
    if (row.Text) SetCaption(control, tr(row.Text));
    if (row.TabStop) tabStops.push_back(control);
  }
  for (size_t i = 0; i + 1 < tabStops.size(); ++i) setTabOrder(tabStops[i], tabStops[i + 1]);
  SetUpControls();
  LinkControls();
  BindHandlers();
}

void TFormBurn::SetUpControls() {
  NameBarByPhase(ProgressBar, LabelStatus);
  SpeedButtonSourceTree->setAccessibleName(tr("Browse for folder"));
  for (QLabel* label : {static_cast<QLabel*>(Label1), Label2, Label3}) label->adjustSize();
  SpeedButtonSourceTree->setFocusPolicy(Qt::NoFocus);
  SpeedButtonSourceTree->setAutoRaise(false);
  for (QLabel* label : {LabelStatus, LabelTime}) {
    // Texts change many times a second: a fixed size lets a new text repaint the label
    // alone, without a layout pass over the window, and paths are shown as they are
    // spelled, never read as markup.
    label->setFixedSize(label->size());
    label->setTextFormat(Qt::PlainText);
    label->setFont(PlainScriptFont(label->font()));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  }
  ComboBoxRecorder->setEditable(false);
  ButtonBurn->setEnabled(false);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFocusPolicy(Qt::NoFocus);
  for (QWidget* control : std::initializer_list<QWidget*>{LabelStatus, LabelTime, ProgressBar, ButtonCancel})
    control->hide();
  StatusBar1->setSizeGripEnabled(false);
  // The desktop's status-bar font is too large for the capacity line in 417 pixels.
  StatusBar1->setFont(PlainScriptFont(font()));
  for (QPushButton* button : {ButtonErase, ButtonBurn, ButtonCancel, Button1, Button2}) button->setAutoDefault(false);
}

void TFormBurn::LinkControls() {
  // A dropped folder is the window's to take: an edit would take its URL as text.
  setAcceptDrops(true);
  for (QLineEdit* edit : {EditSourceTree, EditVolumeName}) edit->installEventFilter(this);
  Label1->setBuddy(ComboBoxRecorder);
  Label2->setBuddy(EditSourceTree);
  Label3->setBuddy(EditVolumeName);
  Label1->setToolTip(tr(kLabel1Hint));
  CheckBox2->setToolTip(ShortHint(tr(kCheckBox2Hint)));
  CheckBox3->setToolTip(ShortHint(tr(kCheckBox3Hint)));
  ComboBoxRecorder->setFocus();
  // The texts a job changes with every file and every second.
  for (QObject* control : std::initializer_list<QObject*>{LabelStatus, LabelTime, StatusBar1, ProgressBar})
    FAccess.Watch(control);
  FAccess.NameFollows(ProgressBar, LabelStatus);
}

void TFormBurn::BindHandlers() {
  auto bind = [this](auto* sender, auto signal, void (TFormBurn::*handler)(QObject*)) {
    connect(sender, signal, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(this); }); });
  };
  bind(Label1, &TClickLabel::clicked, &TFormBurn::Label1Click);
  // Another recorder chosen shows its own medium's free space.
  bind(ComboBoxRecorder, &QComboBox::currentIndexChanged, &TFormBurn::Label1Click);
  bind(SpeedButtonSourceTree, &QToolButton::clicked, &TFormBurn::SpeedButtonSourceTreeClick);
  bind(ButtonErase, &QPushButton::clicked, &TFormBurn::ButtonEraseClick);
  bind(ButtonBurn, &QPushButton::clicked, &TFormBurn::ButtonBurnClick);
  bind(EditSourceTree, &QLineEdit::textChanged, &TFormBurn::EditSourceTreeChange);
  bind(EditSourceTree, &QLineEdit::editingFinished, &TFormBurn::EditSourceTreeExit);
  bind(ButtonCancel, &QPushButton::clicked, &TFormBurn::ButtonCancelClick);
  bind(Button1, &QPushButton::clicked, &TFormBurn::Button1Click);
  bind(Button2, &QPushButton::clicked, &TFormBurn::Button2Click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this, &QWidget::close);
  // The chooser from the keyboard; a disabled "..." (a job runs) is not clicked.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, SpeedButtonSourceTree,
          &QToolButton::click);
  // A close asked for during a job waits for the handler that runs the job to return.
  for (QPushButton* button : {ButtonBurn, ButtonErase})
    connect(button, &QPushButton::clicked, this, [this] {
      if (FCloseWhenIdle && !FBusy) close();
    });
#ifndef QT_NO_SESSIONMANAGER
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
    if (!SessionMayEnd(manager.allowsInteraction())) manager.cancel();
    manager.release();
  });
#endif
}

QString TFormBurn::StatusText() const { return StatusBar1->currentMessage(); }

void TFormBurn::SetStatusText(const std::string& text) { ShowStatus(WindowText(text)); }

void TFormBurn::ShowStatus(const QString& text) {
  // Where the status bar draws its message: from 6 pixels in.
  const QRect area(6, 0, StatusBar1->width() - 18, StatusBar1->height());
  SetTextRepaintingChange(StatusBar1, area, Qt::AlignLeft, StatusBar1->currentMessage(), text,
                          [&] { StatusBar1->showMessage(text); });
}

void TFormBurn::SetChangingText(QLabel* label, const QString& text) {
  SetTextRepaintingChange(label, label->contentsRect(), label->alignment(), label->text(), text,
                          [&] { label->setText(text); });
}

std::string TFormBurn::RecorderText() const {
  const QVariant product = ComboBoxRecorder->currentData(kProductRole);
  return ToBytes(product.isValid() ? product.toString() : ComboBoxRecorder->currentText());
}

int TFormBurn::RecorderDevice() const { return ComboBoxRecorder->currentData(kDeviceRole).toInt(); }

std::string TFormBurn::SourceTreeText() const {
  const QString text = EditSourceTree->text();
  if (!FSourceRaw.empty() && FromBytes(FSourceRaw) == text) return FSourceRaw;
  return ToBytes(text);
}

std::string TFormBurn::SourceTreePath() const { return AbsoluteFolder(SourceTreeText()); }

void TFormBurn::SetBarRange(int maximum, int position) {
  // The bar keeps a position outside its range at the nearest end, as the jobs expect
  // when the elapsed time passes the estimate.
  maximum = std::max(maximum, 0);
  ProgressBar->setMaximum(maximum);
  ProgressBar->setValue(std::clamp(position, 0, maximum));
}

void TFormBurn::FormCreate(QObject*) {
  FillRecorderList();
  if (FArguments.size() == 1 && DirectoryExists(FArguments[0]))
    AdoptSourceFolder(FArguments[0]);
  else if (FArguments.size() == 1 && RegularFileExists(FArguments[0]))
    ConfirmSourceImage(FArguments[0]);
  Label1Click(this);
}

void TFormBurn::AdoptSourceFolder(const std::string& folder) {
  const QString text = FromBytes(folder);
  FSourceRaw = folder;
  if (EditSourceTree->text() != text) EditSourceTree->setText(text);
  LeaveSourceImage();
  const std::string path = SourceTreePath();
  EditVolumeName->setText(FromBytes(VolumeNameFromFolder(path)));
  FolderBytes = FolderSize(path, true);
  ShowStatus(tr("Size of folder to burn: %1").arg(FromBytes(FormatSize(FolderBytes))));
  StatusBar1->repaint();
  FSettledSource = EditSourceTree->text();
}

void TFormBurn::ConfirmSourceFolder(const std::string& folder) {
  const QString text = FromBytes(folder);
  FSourceRaw = folder;
  if (EditSourceTree->text() != text) EditSourceTree->setText(text);
  LeaveSourceImage();
  if (DirectoryExists(folder)) AdoptSourceFolder(folder);
}

std::string TFormBurn::DroppableFolder(const QMimeData* data) const {
  if (FBusy || !data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1) return {};
  const QUrl& url = urls.front();
  // Another machine's path (file://host/...) is not a folder here.
  if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost")) return {};
  // The path's own bytes, as the file manager percent-encoded them: a name that is not
  // valid UTF-8 keeps its bytes.
  std::string folder = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  if (folder.empty() || folder.front() != '/' || !(DirectoryExists(folder) || RegularFileExists(folder))) return {};
  return folder;
}

std::string TFormBurn::AcceptDrop(QDropEvent* event) const {
  std::string folder = DroppableFolder(event->mimeData());
  // Copy or link, never move: a file manager that is told "moved" may remove the source.
  const Qt::DropActions offered = event->possibleActions();
  const Qt::DropAction action =
      offered & Qt::CopyAction ? Qt::CopyAction : offered & Qt::LinkAction ? Qt::LinkAction : Qt::IgnoreAction;
  if (folder.empty() || action == Qt::IgnoreAction) {
    event->ignore();
    return {};
  }
  event->setDropAction(action);
  event->accept();
  return folder;
}

void TFormBurn::dragEnterEvent(QDragEnterEvent* event) { AcceptDrop(event); }

void TFormBurn::dragMoveEvent(QDragMoveEvent* event) { AcceptDrop(event); }

void TFormBurn::dropEvent(QDropEvent* event) {
  const std::string folder = AcceptDrop(event);
  if (folder.empty()) return;
  RunHandler([this, &folder] { DirectoryExists(folder) ? ConfirmSourceFolder(folder) : ConfirmSourceImage(folder); });
}

bool TFormBurn::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) {
    // Our own message boxes and dialogs change nothing on the medium.
    FLeftForOther = !OwnedBy(QApplication::activeWindow(), this);
  } else if (event->type() == QEvent::WindowActivate && FLeftForOther && !FBusy && !FRefreshing) {
    FLeftForOther = false;
    // The free space is refreshed where it is shown: a job's result stays (the user comes
    // back from the editor that shows its log, say).
    if (!FResultShown) {
      FRefreshing = true;
      RunHandler([this] { ShowCapacity(); });
      FRefreshing = false;
    }
  }
  return QWidget::event(event);
}

void TFormBurn::keyPressEvent(QKeyEvent* event) {
  // Only while Cancel is offered: an erase cannot be stopped.
  if (event->matches(QKeySequence::Cancel) && FBusy && ButtonCancel->isVisible() && ButtonCancel->isEnabled()) {
    ButtonCancel->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TFormBurn::eventFilter(QObject* watched, QEvent* event) {
  // The edits keep plain-text drops; a drag of URLs passes on to the window.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      if (static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
        event->ignore();
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormBurn::SetBusy(bool busy, bool cancelVisible) {
  FBusy = busy;
  // The last job's result goes once the next job starts.
  if (busy && FResultShown) {
    FResultShown = false;
    if (StatusText() == FResultText) ShowStatus(QString());
  }
  QWidget* lockable[] = {ComboBoxRecorder, EditSourceTree,  SpeedButtonSourceTree,
                         EditVolumeName,   CheckBoxFinalize, CheckBoxFullErase};
  if (busy) {
    for (QWidget* w : lockable) w->setEnabled(false);
    CheckBox2->hide();
    CheckBox3->hide();
    ProgressBar->show();
    LabelStatus->show();
    LabelTime->show();
    LabelStatus->repaint();
    LabelTime->repaint();
    ButtonErase->hide();
    ButtonCancel->setVisible(cancelVisible);
    ButtonBurn->hide();
  } else {
    for (QWidget* w : lockable) w->setEnabled(true);
    CheckBox2->show();
    CheckBox3->show();
    ProgressBar->hide();
    LabelStatus->hide();
    LabelTime->hide();
    ButtonErase->show();
    ButtonCancel->hide();
    ButtonBurn->show();
  }
}

void TFormBurn::EditSourceTreeChange(QObject*) {
  ButtonBurn->setEnabled(!EditSourceTree->text().isEmpty());
  // A path typed over the image's is a folder again.
  if (SourceImage && EditSourceTree->text() != FromBytes(FSourceRaw)) LeaveSourceImage();
}

void TFormBurn::EditSourceTreeExit(QObject*) {
  const QString text = EditSourceTree->text();
  // Once per text: the focus leaving again, or the box a refused file brings up, takes
  // nothing new; during a job the source stays.
  if (FBusy || text == FSettledSource) return;
  FSettledSource = text;
  // "~/Photos" names what a shell would: the edit shows the path it stands for.
  const std::string path = WithHomeExpanded(SourceTreeText());
  if (DirectoryExists(path)) {
    ConfirmSourceFolder(path);
  } else if (RegularFileExists(path)) {
    ConfirmSourceImage(path);
  } else if (!text.isEmpty()) {
    // Nothing there to burn: the old folder's size would read as this one's.
    LeaveSourceImage();
    FolderBytes = 0;
    ShowStatus(tr("No folder or disc image: %1").arg(FromBytes(path)));
  }
}

void TFormBurn::ButtonCancelClick(QObject*) { CancelRequested = true; }

void TFormBurn::Button1Click(QObject*) { close(); }

void TFormBurn::closeEvent(QCloseEvent* event) {
  if (MayClose())
    QWidget::closeEvent(event);
  else
    event->ignore();
}

bool TFormBurn::MayClose() {
  if (!FBusy) return true;
  if (FCloseWhenIdle) return false;  // asked already: the job's end closes the window
  const bool cancellable = !ButtonCancel->isHidden();
  // libburn finishes a format before it looks at a cancel.
  const bool formatting = FFormatting;
  const QString question =
      !cancellable  ? tr("Erasing cannot be cancelled. Close the window once the erase has ended?")
      : formatting ? tr("Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the "
                        "window then?")
                   : tr("A job is running. Cancel it, and close the window once the medium is safe?");
  if (!Shell().Question(this, ApplicationTitle(), question)) return false;
  FCloseWhenIdle = true;
  if (cancellable) ButtonCancelClick(this);
  ShowStatus(!cancellable ? tr("The window closes once the erase has ended.")
             : formatting ? tr("Cancelling once the format has ended; the window closes then.")
                          : tr("Cancelling; the window closes once the medium is safe."));
  return false;
}

bool TFormBurn::SessionMayEnd(bool mayAsk) {
  if (!FBusy) return true;
  // Even with a yes the job is still ending: the session waits for another try.
  if (mayAsk) MayClose();
  return false;
}

void TFormBurn::Button2Click(QObject*) {
  Shell().MessageBox(this, ApplicationTitle(),
                     tr("Pellwyn CD/DVD version 1.0 beta 1\n\n"
                        "Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, "
                        "and checks every burned file against its source."),
                     TMessageKind::Plain);
}

void TFormBurn::FillRecorderList() {
  // Filling the list is no choice of the user's: the start-up shows the capacity line once.
  const QSignalBlocker quiet(ComboBoxRecorder);
  ComboBoxRecorder->clear();
  // A drive another program holds keeps its place, marked. The recorder is selected by
  // its number: two drives of one model share a product id, and are told apart by their
  // addresses.
  const std::vector<TRecorderEntry> entries = RecorderEntries(*DiscRecorder);
  for (const TRecorderEntry& entry : entries) {
    const bool twin = std::count_if(entries.begin(), entries.end(),
                                    [&](const TRecorderEntry& e) { return e.Product == entry.Product; }) > 1;
    ComboBoxRecorder->addItem(FromBytes(entry.Product) + (twin ? " (" + FromBytes(entry.Address) + ")" : QString()) +
                              (entry.InUse ? tr(kInUseMark) : QString()));
    ComboBoxRecorder->setItemData(ComboBoxRecorder->count() - 1, entry.Device, kDeviceRole);
    ComboBoxRecorder->setItemData(ComboBoxRecorder->count() - 1, FromBytes(entry.Product), kProductRole);
  }
  if (ComboBoxRecorder->count() > 0) ComboBoxRecorder->setCurrentIndex(0);
}

int64_t TFormBurn::MediumFreeBytes() { return ::MediumFreeBytes(*DiscRecorder, *DiscWrite, RecorderDevice()); }

void TFormBurn::Label1Click(QObject*) {
  // While a job runs, the status bar is the job's and the recorder is held.
  if (FBusy) return;
  ShowCapacity();
}

void TFormBurn::ShowCapacity() {
  FResultShown = false;
  int64_t freeBytes = 0;
  try {
    DiscRecorder->SetDevice(RecorderDevice());
    if (DiscRecorder->HasCurrent()) freeBytes = int64_t(DiscWrite->FreeSectors()) * 2048;
  } catch (const TDiscBusyException& busy) {
    // The medium may well have room: a 0 would read as a medium to erase.
    ShowStatus(tr("Size of folder to burn: %1 --> %2").arg(FromBytes(FormatSize(FolderBytes)), WindowText(busy.what())));
    return;
  } catch (...) {
    // No recorder, no medium, the tray open, a closed write-once disc: nothing to write on.
  }
  SetStatusText(CapacityStatusText(FolderBytes, freeBytes));
}

// A burn starts, of a folder or of an image file: the busy layout, nothing cancelled yet.
void TFormBurn::ShowBurnStarting() {
  LabelStatus->setText(WindowText(kPreparingImageText));
  FFormatting = false;
  LabelTime->setText("");
  CancelRequested = false;
  ProgressBar->setValue(0);
  SetBusy(true, true);
  FNoticeDue = true;
}

void TFormBurn::ButtonBurnClick(QObject*) {
  // Alt+B with the focus still in the folder box: the typed path is taken as leaving it takes it.
  const bool typed = EditSourceTree->text() != FSettledSource;
  EditSourceTreeExit(this);
  // A file burns only as a disc image: the refusal is said (again), and nothing is burnt.
  if (!SourceImage && RegularFileExists(SourceTreeText())) {
    if (!typed) ConfirmSourceImage(SourceTreeText());
    if (!SourceImage) return;
  }
  if (SourceImage) return BurnSourceImage();
  std::string why;
  const int64_t freeBytes = ::MediumFreeBytes(*DiscRecorder, *DiscWrite, RecorderDevice(), &why);
  // "Erase the medium" only for a medium that answered and has no room: a busy recorder,
  // a missing medium or a closed write-once disc is said as it is.
  const std::string refusal = TBurnJob::SpaceRefusal(FolderBytes, freeBytes, why);
  if (!refusal.empty()) {
    Shell().MessageBox(this, ApplicationTitle(), WindowText(refusal), TMessageKind::Plain);
    return;
  }
  // No suspend or shutdown while the disc is written and checked.
  TSleepInhibit sleepLock(tr("Burning a disc"));
  ShowBurnStarting();
  try {
    TIdleOnExit idle(*this);
    DiscWrite->FinalizeMedia = CheckBoxFinalize->isChecked();
    DiscImage->VolumeName = ToBytes(EditVolumeName->text());
    DiscImage->SourceTree = SourceTreePath();
    TBurnJob(*DiscRecorder, *DiscImage).Run(*this);
  } catch (...) {
    JobFailed(true);
    return;
  }
  // A verification that had its say has told it already.
  if (FNoticeDue) ShowResult(kBurnCompleteText);
  JobEnded(WindowText(kBurnCompleteText), true);
  AfterJob();
}

// The write is over, but the burn still holds the recorder for the tray and the
// verification: the idle layout comes back once it lets it go (ButtonBurnClick).
void TFormBurn::WriteEnded() {}

bool TFormBurn::VerifyAfterWrite() {
  if (FCloseWhenIdle) return false;  // the user is leaving: the write was all they waited for
  // A cancel clicked during the write must not stop the verification that follows it.
  if (CheckBox1->isChecked()) CancelRequested = false;
  return CheckBox1->isChecked();
}

void TFormBurn::Verify() { VerifyBurnedFiles(); }

void TFormBurn::DiscWriteUpdate(TDiscWrite*, TWriteAction CurrentAction, bool& Cancel, int32_t TotalTime,
                                int32_t ElapsedTime, int32_t RemainingTime, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t) {
  SetBarRange(TotalTime, ElapsedTime);
  // Whether a format runs, which no cancel stops, as a Close during it must know.
  FFormatting = CurrentAction == waFormattingMedia;
  LabelStatus->setText(WindowText(WriteActionText(CurrentAction)));
  LabelStatus->repaint();
  LabelTime->setText(FromBytes(JobTimeText(ElapsedTime, TotalTime, RemainingTime)));
  LabelTime->repaint();
  QCoreApplication::processEvents();
  Cancel = CancelRequested;
}

bool TFormBurn::EraseConfirmed() {
  const std::string holdings = DiscRecorder->MediumHoldings();
  if (holdings.empty()) return true;
  return Shell().Question(this, ApplicationTitle(),
                          tr("Recorder: %1\n%2.\n\nErasing it destroys all of it. Erase it?")
                              .arg(FromBytes(RecorderText()), WindowText(holdings)));
}

void TFormBurn::ButtonEraseClick(QObject*) {
  DiscRecorder->SetDevice(RecorderDevice());
  // Held from the question on: the medium the user was told about is the one erased.
  std::optional<TDiscRecorder::THold> asked;
  try {
    asked.emplace(DiscRecorder->Hold(duWrite));
    // A medium the erase would refuse (write-once) is refused before the user is asked.
    if (const std::string refusal = DiscRecorder->WhyNotErasable(); !refusal.empty())
      throw TDiscEraseException(refusal);
    if (!EraseConfirmed()) return;
  } catch (...) {
    // No recorder or no medium to ask about, or one that cannot be erased: the status
    // bar says so as well as the default handler's box.
    ShowResultText(HandledExceptionText());
    throw;
  }
  TSleepInhibit sleepLock(tr("Erasing a disc"));
  LabelStatus->setText(WindowText(kErasingText));
  LabelTime->setText("");
  ProgressBar->setValue(0);
  SetBusy(true, false);
  FNoticeDue = true;
  try {
    TIdleOnExit idle(*this);
    const TDiscRecorder::THold hold = std::move(*asked);  // let go before the idle layout
    TEraseJob(*DiscRecorder, *DiscErase).Run(CheckBoxFullErase->isChecked());
  } catch (...) {
    JobFailed(false);
    return;
  }
  // Done, and what the blank medium takes now.
  std::string why;
  const int64_t freeBytes = ::MediumFreeBytes(*DiscRecorder, *DiscWrite, RecorderDevice(), &why);
  ShowResultText(why.empty() ? tr("Erase complete. Free space on this medium: %1").arg(FromBytes(FormatSize(freeBytes)))
                             : tr("Erase complete."));
  // Painted now: a close asked for during the erase follows at once.
  StatusBar1->repaint();
  JobEnded(StatusText(), true);
}

void TFormBurn::DiscEraseUpdate(TDiscErase*, int32_t ElapsedTime, int32_t EstimatedTotalTime) {
  SetBarRange(EstimatedTotalTime, ElapsedTime);
  // The remaining time may go negative once the estimate is passed; 32-bit on purpose.
  const int32_t remaining = int32_t(uint32_t(EstimatedTotalTime) - uint32_t(ElapsedTime));
  LabelTime->setText(FromBytes(JobTimeText(ElapsedTime, EstimatedTotalTime, remaining)));
  LabelTime->repaint();
  // Keys and the window manager are answered as during a write: Close and Ctrl+Q ask
  // whether to close once the erase has ended, which cannot be cancelled.
  QCoreApplication::processEvents();
}

void TFormBurn::SpeedButtonSourceTreeClick(QObject*) {
  std::string folder = SourceTreePath();
  // The chooser opens on the edit's folder only when that exists.
  if (!DirectoryExists(folder)) folder.clear();
  if (Shell().SelectDirectory(this, tr("Select source tree"), folder))
    ConfirmSourceFolder(folder);
  else if (DirectoryExists(folder))
    AdoptSourceFolder(SourceTreeText());  // without a choice the edit keeps the spelling it shows
}

void TFormBurn::VerifyBurnedFiles() {
  TSleepInhibit sleepLock(tr("Verifying a disc"));
  SetBusy(true, true);
  // A cancel clicked during the write must not stop the verification that follows it.
  CancelRequested = false;
  FNoticeDue = true;
  std::string text;
  TVerifyResult result;
  try {
    TIdleOnExit idle(*this);
    result = TVerifyJob(*DiscRecorder, MediumWaitMs).Run(SourceTreePath(), *this);
    text = VerifyResultText(result.Outcome);
    if (!text.empty()) ShowResult(text);
  } catch (...) {
    JobEnded(HandledExceptionText(), false);
    throw;
  }
  // A missing medium and a wrong file count told it before their message boxes; two empty
  // trees leave it to the burn.
  if (!text.empty()) JobEnded(WindowText(text), result.Outcome == voEqual);
  TellLogPlace(result);
}

void TFormBurn::TellLogPlace(TVerifyResult result) {
  if (FLogUnopened && !result.LogPath.empty() && result.LogProblem.empty())
    result.LogProblem = ToBytes(tr(kNoEditorText));
  FLogUnopened = false;
  // A log the user cannot find is no use.
  if (const std::string place = LogPlaceText(result); !place.empty())
    Shell().MessageBox(this, ApplicationTitle(), WindowText(place), TMessageKind::Plain);
}

void TFormBurn::RepaintChanged() {
  // What a repaint of the whole window would put on screen, at once: the regions whose
  // widgets changed are painted and flushed, the unchanged pixels stay as they are.
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(this, &request);
}

void TFormBurn::Pump() { QCoreApplication::processEvents(); }

// The window repaints and answers the desktop while the medium is waited for; clicks
// wait for the verification.
void TFormBurn::Waiting() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TFormBurn::NoMedium(const std::string& why) {
  const QString text = WindowText(why);
  JobEnded(text, false);
  Shell().MessageBox(this, ApplicationTitle(), text, TMessageKind::Plain);
}

void TFormBurn::Listed() { LabelTime->setText(""); }

void TFormBurn::WrongAmount() {
  const QString text = WindowText(kWrongAmountText);
  JobEnded(text, false);
  Shell().MessageBox(this, ApplicationTitle(), text, TMessageKind::Plain);
}

bool TFormBurn::BeforePair(size_t number, size_t total, const std::string& sourcePath) {
  QCoreApplication::processEvents();
  if (CancelRequested) return false;
  SetChangingText(LabelStatus, FromBytes(ShortenMiddle(form::CompareText(sourcePath), 60)));
  ShowStatus(tr("Verify file: %1 from %2").arg(QString::number(number), QString::number(total)));
  // The texts are painted while the pair's files are read aside (CompareProgress's
  // Meanwhile): painting first and reading after would make the two wait for each other.
  return true;
}

TCompareProgress TFormBurn::CompareProgress() {
  TCompareProgress progress;
  progress.SetMax = [this](int m) { ProgressBar->setMaximum(m); };
  progress.Position = [this] { return ProgressBar->value(); };
  progress.SetPosition = [this](int p) { ProgressBar->setValue(std::clamp(p, 0, ProgressBar->maximum())); };
  progress.ProcessMessages = [] { QCoreApplication::processEvents(); };
  progress.RepaintWindow = [this] { RepaintChanged(); };
  // The rest of the window has not changed since the queue ran: painting it again would
  // show nothing new.
  progress.Meanwhile = [this] { RepaintChanged(); };
  // Between chunks of a large file, read aside: the clicks that waited come in, so Cancel
  // and Escape act within the file.
  progress.Stop = [this] {
    QCoreApplication::processEvents();
    return CancelRequested;
  };
  return progress;
}

void TFormBurn::Compared(bool equal) {
  ShowStatus(QString());
  // The result sounds are played when present (ResultSoundFolders says where).
  const std::string sound = FindResultSound(equal ? "successfully.wav" : "error.wav", SoundFolders);
  if (!sound.empty()) Shell().PlaySound(sound);
}

void TFormBurn::LogWritten(const std::string& path) { FLogUnopened = !Shell().OpenInEditor(path); }

void TFormBurn::ShowResult(const std::string& text) { ShowResultText(WindowText(text)); }

void TFormBurn::ShowResultText(const QString& text) {
  ShowStatus(text);
  FResultText = text;
  FResultShown = true;
}

void TFormBurn::AfterJob() {
  if (!FResultShown) ShowCapacity();
}

void TFormBurn::JobFailed(bool cancelOffered) {
  const QString text = HandledExceptionText();
  // Told first: the box that follows is the screen reader's alert, not the status bar.
  JobEnded(text, false);
  // How the job ended stays in the status bar, the message box or not.
  ShowResultText(text);
  if (!(cancelOffered && CancelRequested && HandledIsCancel())) throw;
  // Cancelled because the user closes the window: the status bar said so, the window goes now.
  if (FCloseWhenIdle) return;
  Shell().MessageBox(this, ApplicationTitle(), text, TMessageKind::Plain);
}

void TFormBurn::JobEnded(const QString& body, bool success) {
  if (!FNoticeDue) return;
  FNoticeDue = false;
  // Told to a screen reader once: a result the status bar shows from there; one a
  // message box shows by the box, as it opens.
  if (StatusText() == body) FAccess.Alert(StatusBar1);
  // The user who watches the window sees the end there.
  if (QApplication::activeWindow() == this && isActiveWindow()) return;
  Notifier()(this, {body, success});
}
