#pragma once
// Everything that would block a headless test or leave the process: message boxes,
// the folder dialog, sounds and the text editor. Tests replace these functions.
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QString;

enum class TMessageKind { Plain, Error };

struct TShell {
  // A modal box with an OK button; returns when the user closed it.
  std::function<void(QWidget* owner, const QString& title, const QString& text, TMessageKind kind)> MessageBox;
  // A modal question with Yes and No, No the default; true when the user chose Yes.
  std::function<bool(QWidget* owner, const QString& title, const QString& text)> Question;
  // Folder chooser. folder is read (preselection: empty or an existing folder) and, on
  // true, written with the full path.
  std::function<bool(QWidget* owner, const QString& caption, std::string& folder)> SelectDirectory;
  // Starts playing a wave file and returns at once; silent when it cannot.
  std::function<void(const std::string& wavePath)> PlaySound;
  // Opens a text file in the desktop's editor; false when none could be started.
  std::function<bool(const std::string& path)> OpenInEditor;
};

// The process's shell; starts out with the real implementations.
TShell& Shell();
// The real implementations, for tests that want to drive them.
TShell RealShell();

// The folders the result sounds are looked for in, in this order: sound/ in the program's
// folder programDir; the data folder of an install that holds the program
// (programDir/../share/pellwyn/sound); the data folder of the prefix the program was built
// for (/usr/share/pellwyn/sound in the package); pellwyn/sound in each of dataDirs. The
// same folder is named once.
std::vector<std::string> ResultSoundFolders(const std::string& programDir, const QStringList& dataDirs);
// As above, with the desktop's data folders (XDG_DATA_HOME, then XDG_DATA_DIRS).
std::vector<std::string> ResultSoundFolders(const std::string& programDir);
// The path of the first regular file called name in folders (links followed), or "".
std::string FindResultSound(const std::string& name, const std::vector<std::string>& folders);
