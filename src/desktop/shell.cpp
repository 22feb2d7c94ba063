/*
 * Holds the real implementations behind the process's TShell and the lookup of result sounds.
 * Shell() builds one TShell from RealShell() on its first call, and tests may overwrite it in
 * place. The message boxes, question and folder chooser are modal dialogs owned by the caller's
 * window. Sounds share one effect object for the whole process. ResultSoundFolders builds an
 * ordered list of folders with no repeats, and FindResultSound walks it for the first regular file
 * of the given name.
 */
#include "desktop/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QDir>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

namespace {

void RealMessageBox(QWidget* owner, const QString& title, const QString& text, TMessageKind kind) {
  // The Error kind shows the critical icon, and Plain shows none.
  QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title, text,
                  QMessageBox::Ok, owner);
  box.exec();
}

bool RealQuestion(QWidget* owner, const QString& title, const QString& text) {
  // Enter or Escape, or closing the box, answers the safe way.
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool RealSelectDirectory(QWidget* owner, const QString& caption, std::string& folder) {
  // The caller has emptied a folder that does not exist; a cancel leaves it as it is.
  QFileDialog dialog(owner, caption);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  // An empty folder keeps the dialog's default directory.
  if (!folder.empty()) dialog.setDirectory(QFile::decodeName(folder.c_str()));
  // An accepted dialog with no selection counts as a cancel, so folder is written only when a path
  // was chosen.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // encodeName turns the path back into local 8-bit form, matching how decodeName read it.
  folder = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return true;
}

void RealPlaySound(const std::string& wavePath) {
  // One effect for the process: it must outlive the call so the sound plays on.
  static QSoundEffect* effect = new QSoundEffect();
  // Stopping first ends a sound still playing before the source changes.
  effect->stop();
  effect->setSource(QUrl::fromLocalFile(QFile::decodeName(wavePath.c_str())));
  effect->play();
}

bool RealOpenInEditor(const std::string& path) {
  // The desktop's handler for text files, started without a shell.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

}  // namespace

TShell RealShell() { return {RealMessageBox, RealQuestion, RealSelectDirectory, RealPlaySound, RealOpenInEditor}; }

TShell& Shell() {
  // Built on the first call, so later replacements by tests last for the rest of the process.
  static TShell shell = RealShell();
  return shell;
}

std::vector<std::string> ResultSoundFolders(const std::string& programDir, const QStringList& dataDirs) {
  const QString program = QFile::decodeName(programDir.c_str());
  QStringList folders{program + QStringLiteral("/sound"),
                      program + QStringLiteral("/" PELLWYN_DATADIR_FROM_BINDIR "/pellwyn/sound"),
                      QStringLiteral(PELLWYN_INSTALL_DATADIR "/pellwyn/sound")};
  for (const QString& data : dataDirs) folders << data + QStringLiteral("/pellwyn/sound");
  std::vector<std::string> result;
  for (const QString& folder : folders) {
    // cleanPath collapses "." and ".." parts so that equal folders compare equal. For example,
    // programDir "/usr/bin" gives "/usr/bin/../share/pellwyn/sound", which becomes
    // "/usr/share/pellwyn/sound" and is then dropped as a repeat of the prefix folder.
    const std::string path = QFile::encodeName(QDir::cleanPath(folder)).toStdString();
    // A linear search keeps the first occurrence, so the order of lookup is preserved.
    if (std::find(result.begin(), result.end(), path) == result.end()) result.push_back(path);
  }
  return result;
}

std::vector<std::string> ResultSoundFolders(const std::string& programDir) {
  return ResultSoundFolders(programDir, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

std::string FindResultSound(const std::string& name, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    struct stat st;
    // stat follows links, and S_ISREG passes over folders and devices. A missing path just moves
    // on to the next folder.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return "";
}
