#pragma once
// The main window: its controls, its state and its handlers.
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/access.h"
#include "app/aside.h"
#include "disc/components.h"
#include "jobs/burn_image_job.h"
#include "jobs/burn_job.h"
#include "jobs/verify_job.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

// A label that also answers a mouse click.
class TClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFormBurn : public QWidget, private TBurnSink, private TVerifySink, private TBurnImageSink {
  Q_OBJECT
 public:
  // arguments: the command line after the program name, as the shell split it.
  explicit TFormBurn(const std::vector<std::string>& arguments = {}, TDiscBackend* backend = nullptr);
  ~TFormBurn() override;

  // Components and controls, owned by the window.
  std::unique_ptr<TDiscRecorder> DiscRecorder;
  QComboBox* ComboBoxRecorder;
  TClickLabel* Label1;
  std::unique_ptr<TDiscErase> DiscErase;
  std::unique_ptr<TDiscWrite> DiscWrite;
  std::unique_ptr<TDiscImage> DiscImage;
  QPushButton* ButtonErase;
  QPushButton* ButtonBurn;
  QCheckBox* CheckBoxFinalize;
  QLabel* Label2;
  QLineEdit* EditSourceTree;
  QLineEdit* EditVolumeName;
  QLabel* Label3;
  QToolButton* SpeedButtonSourceTree;
  QProgressBar* ProgressBar;
  QLabel* LabelStatus;
  QPushButton* ButtonCancel;
  QCheckBox* CheckBoxFullErase;
  QLabel* LabelTime;
  QCheckBox* CheckBox1;
  QStatusBar* StatusBar1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QPushButton* Button1;
  QPushButton* Button2;

  // State.
  int64_t FolderBytes = 0;
  bool CancelRequested = false;
  int32_t ComparePercent = 0;
  // How long the verification waits for a medium to become readable after the tray
  // was cycled.
  int MediumWaitMs = 60000;
  // Where the result sounds are looked for, in order; ResultSoundFolders of the
  // program's folder.
  std::vector<std::string> SoundFolders;
  // The disc image file burnt instead of a folder, while the source edit shows its path.
  std::optional<TImageFileInfo> SourceImage;

  void SetBusy(bool busy, bool cancelVisible);
  void AdoptSourceFolder(const std::string& folder);
  // What confirming folder in the chooser does: the edit shows it, and an existing
  // folder is adopted. A folder dropped on the window goes the same way.
  void ConfirmSourceFolder(const std::string& folder);
  // What a file given as the source (the argument, a drop) does: a disc image becomes
  // the source; any other file is refused, the user told why, and the source stays.
  void ConfirmSourceImage(const std::string& path);
  // The source folder every job works on: the edit's path made absolute, so that a
  // relative spelling names the same folder to the image builder, the verification and
  // the measuring.
  std::string SourceTreePath() const;
  QString StatusText() const;

  // Handlers.
  void ButtonEraseClick(QObject* Sender);
  void FormCreate(QObject* Sender);
  void DiscWriteUpdate(TDiscWrite* Sender, TWriteAction CurrentAction, bool& Cancel, int32_t TotalTime,
                       int32_t ElapsedTime, int32_t RemainingTime, int32_t TotalSystemBuffer, int32_t UsedSystemBuffer,
                       int32_t FreeSystemBuffer, int32_t SectorCount, int32_t StartLba, int32_t LastReadLba,
                       int32_t LastWrittenLba);
  void ButtonBurnClick(QObject* Sender);
  void DiscEraseUpdate(TDiscErase* Sender, int32_t ElapsedTime, int32_t EstimatedTotalTime);
  void EditSourceTreeChange(QObject* Sender);
  // Editing ends (Enter, or the focus leaves the edit): a typed folder is taken as the
  // chooser's is, a disc image as a dropped one; anything else, or the text last taken
  // or looked at, changes nothing.
  void EditSourceTreeExit(QObject* Sender);
  void SpeedButtonSourceTreeClick(QObject* Sender);
  void ButtonCancelClick(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Label1Click(QObject* Sender);
  void Button2Click(QObject* Sender);

  void FillRecorderList();
  int64_t MediumFreeBytes();
  // Whether the desktop session may end now (the session manager asks); during a job it
  // may not, and, when mayAsk, the user is asked whether to cancel the job as Close asks.
  bool SessionMayEnd(bool mayAsk);
  void VerifyBurnedFiles();

 protected:
  // One local folder dropped anywhere on the window becomes the folder to burn.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Back from another program's window: the medium may have changed meanwhile.
  bool event(QEvent* event) override;
  // Escape during a job is Cancel.
  void keyPressEvent(QKeyEvent* event) override;
  // During a job the window stays until the medium is safe (MayClose).
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls from their table, then what each needs beyond kind, place and caption,
  // their buddies and hints, and the handlers of their signals.
  void CreateControls();
  void SetUpControls();
  void LinkControls();
  void BindHandlers();
  // The folder or file a drag carries when the window may take it: no job runs and the
  // drag holds exactly one local folder or regular file; empty otherwise.
  std::string DroppableFolder(const QMimeData* data) const;
  // Accepts the drag or drop when it carries a droppable folder, as a copy or a link,
  // and answers that folder; refuses it and answers empty otherwise.
  std::string AcceptDrop(QDropEvent* event) const;
  // A text of another layer (WindowText), and one already in the window's language.
  void SetStatusText(const std::string& text);
  void ShowStatus(const QString& text);
  // The erase's question when the medium holds data, with the recorder held: true to erase.
  bool EraseConfirmed();
  // Whether the window may go now. During a job the user is asked whether to cancel it
  // (or, when it cannot be cancelled, to wait for it); with a yes the job is cancelled as
  // Cancel does and the window goes once the job has ended.
  bool MayClose();
  // The image as the source: its path, size and own volume name (not editable), and back.
  void AdoptSourceImage(const std::string& spelled, const TImageFileInfo& info);
  void LeaveSourceImage();
  // The burn of SourceImage, as it is, as the medium's one session (ButtonBurnClick).
  void BurnSourceImage();
  void ShowBurnStarting();
  void SetBarRange(int maximum, int position);
  // Paints, at once, every part of the window that changed since it was last painted.
  void RepaintChanged();
  void SetChangingText(QLabel* label, const QString& text);
  // The end of a job (a burn, an erase, a verification), once per job: when the window is
  // not the active one, the desktop is told with body, as a success or a failure. Called
  // before a message box that ends the job is shown.
  void JobEnded(const QString& body, bool success);
  // A job's result in the status bar (another layer's text, and one in the window's
  // language), where it stays until the next job, another recorder chosen or a click on
  // the refresh label.
  void ShowResult(const std::string& text);
  void ShowResultText(const QString& text);
  // The capacity line as the medium is now; a medium that could not be asked because
  // its recorder is in use is said to be so, never shown as one without room.
  void ShowCapacity();
  // Once a job has let its recorder go: the capacity line as the medium is now, unless
  // the job's result stands in the status bar.
  void AfterJob();
  // In a job's handler, for the failure being handled: what the end of a job does (its
  // text the result in the status bar), then a cancel the user asked for (cancelOffered)
  // is shown as information and anything else goes on to the default handler.
  void JobFailed(bool cancelOffered);
  // Where the verification's log is, when it is away from its usual place or no editor
  // could show it.
  void TellLogPlace(TVerifyResult result);

  // What the burn and the verification show here.
  void WriteEnded() override;
  bool VerifyAfterWrite() override;
  void Verify() override;
  void Pump() override;
  void Waiting() override;
  void NoMedium(const std::string& why) override;
  void Listed() override;
  void WrongAmount() override;
  bool BeforePair(size_t number, size_t total, const std::string& sourcePath) override;
  TCompareProgress CompareProgress() override;
  int32_t& ComparedPercent() override { return ComparePercent; }
  void Compared(bool equal) override;
  void LogWritten(const std::string& path) override;
  // What the burn of an image asks and shows here.
  bool ConfirmOverwrite(const std::string& question) override;
  bool VerifyProgress(const TBlockProgress& progress) override;
  void Verified(const TBlockReport& report) override;
  // The chosen recorder's product id, and its number in the recorder's devices (0: none).
  std::string RecorderText() const;
  int RecorderDevice() const;
  // The source edit's text as bytes, as the user or the argument spelled it: the exact
  // bytes last adopted while the edit still shows them, so names that are not valid
  // UTF-8 survive.
  std::string SourceTreeText() const;

  TQtAside FAside;  // where the disc's slow calls run while the window waits
  TAccessThrottle FAccess;  // what a screen reader is told, and how often
  QString FSettledSource;  // the source edit's text when last adopted or looked at
  std::vector<std::string> FArguments;
  std::string FSourceRaw;  // last adopted folder, byte for byte
  bool FBusy = false;      // a job runs: nothing may be dropped
  bool FNoticeDue = false;  // a job runs whose end the desktop has not been told yet
  bool FResultShown = false;  // the status bar shows the last job's result...
  QString FResultText;        // ...this one
  bool FLeftForOther = false;  // another program's window took the focus from this one
  bool FRefreshing = false;  // the activation's capacity refresh runs
  bool FFormatting = false;  // the write's phase shown is a format
  bool FLogUnopened = false;  // no editor could show the log just written
  bool FCloseWhenIdle = false;  // the user chose to close: the window goes at the job's end
};
