#pragma once
// Everything that would block a headless test or leave the process: message boxes,
// the folder dialog, sounds and the text editor. Tests replace these functions.
#include <functional>
#include <string>

class QWidget;
class QString;

enum class TMessageKind { Plain, Error };

struct TShell {
  // A modal box with an OK button; returns when the user closed it.
  std::function<void(QWidget* owner, const QString& title, const QString& text, TMessageKind kind)> MessageBox;
  // Folder chooser. folder is read (preselection: empty or an existing folder) and, on
  // true, written with the full path.
  std::function<bool(QWidget* owner, const QString& caption, std::string& folder)> SelectDirectory;
  // Starts playing a wave file and returns at once; silent when it cannot.
  std::function<void(const std::string& wavePath)> PlaySound;
  // Opens a text file in the desktop's editor; the result is not looked at.
  std::function<void(const std::string& path)> OpenInEditor;
};

// The process's shell; starts out with the real implementations.
TShell& Shell();
// The real implementations, for tests that want to drive them.
TShell RealShell();
