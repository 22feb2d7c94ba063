#include "platform/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

namespace {

void RealMessageBox(QWidget* owner, const QString& title, const QString& text, TMessageKind kind) {
  QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                  QMessageBox::Ok, owner);
  box.exec();
}

bool RealSelectDirectory(QWidget* owner, const QString& caption, std::string& folder) {
  // The caller has emptied a folder that does not exist; a cancel leaves it as it is.
  QFileDialog dialog(owner, caption);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!folder.empty()) dialog.setDirectory(QFile::decodeName(folder.c_str()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  folder = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return true;
}

void RealPlaySound(const std::string& wavePath) {
  // One effect for the process: it must outlive the call so the sound plays on.
  static QSoundEffect* effect = new QSoundEffect();
  effect->stop();
  effect->setSource(QUrl::fromLocalFile(QFile::decodeName(wavePath.c_str())));
  effect->play();
}

void RealOpenInEditor(const std::string& path) {
  // The desktop's handler for text files, started without a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

}  // namespace

TShell RealShell() { return {RealMessageBox, RealSelectDirectory, RealPlaySound, RealOpenInEditor}; }

TShell& Shell() {
  static TShell shell = RealShell();
  return shell;
}
