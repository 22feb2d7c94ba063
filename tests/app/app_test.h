#pragma once
// What the window tests share: the application with its default handler, and a shell
// whose message boxes, dialog, sounds, editor and desktop notifications only record what
// they were asked.
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "desktop/notify.h"
#include "desktop/shell.h"

struct TSentNotice {
  QWidget* Window;
  TJobNotice Notice;
  size_t MessagesBefore;  // how many message boxes had been shown when it was sent
};

struct TShownMessage {
  QString Title;
  QString Text;
  TMessageKind Kind;
};

class TRecordingShell {
 public:
  std::vector<TShownMessage> Messages;
  std::vector<QString> Questions;                 // each question's text
  std::function<bool()> QuestionAnswer = [] { return false; };  // No, the safe answer
  std::vector<std::string> Sounds;
  std::vector<std::string> Editors;
  bool EditorStarts = true;                       // what the editor seam answers
  std::vector<TSentNotice> Notices;
  std::vector<std::string> DialogFolders;        // the folder each dialog opened on
  std::function<bool(std::string&)> DialogAnswer = [](std::string&) { return false; };
  std::function<void()> OnMessage;                // runs inside a shown message box

  TRecordingShell() {
    Shell().MessageBox = [this](QWidget*, const QString& title, const QString& text, TMessageKind kind) {
      Messages.push_back({title, text, kind});
      if (OnMessage) OnMessage();
    };
    Shell().Question = [this](QWidget*, const QString&, const QString& text) {
      Questions.push_back(text);
      return QuestionAnswer();
    };
    Shell().SelectDirectory = [this](QWidget*, const QString&, std::string& folder) {
      DialogFolders.push_back(folder);
      return DialogAnswer(folder);
    };
    Shell().PlaySound = [this](const std::string& path) { Sounds.push_back(path); };
    Shell().OpenInEditor = [this](const std::string& path) {
      Editors.push_back(path);
      return EditorStarts;
    };
    Notifier() = [this](QWidget* window, const TJobNotice& notice) {
      Notices.push_back({window, notice, Messages.size()});
    };
  }
  ~TRecordingShell() {
    Shell() = RealShell();
    Notifier() = RealNotify;
  }
  QStringList Texts() const {
    QStringList texts;
    for (auto& m : Messages) texts << m.Text;
    return texts;
  }
};

// Makes w the active window, as a click on it would on a desktop.
inline bool Activate(QWidget& w) {
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w) && QApplication::activeWindow() == &w;
}

#define PELLWYN_APP_TEST_MAIN(TestObject)                 \
  int main(int argc, char** argv) {                       \
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true); \
    TApplication app(argc, argv);                         \
    TestObject test;                                      \
    return QTest::qExec(&test, argc, argv);               \
  }
