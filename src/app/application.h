#pragma once
// The application object and its default handler for exceptions that escape a handler.
#include <QApplication>
#include <exception>
#include <functional>
#include <string>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The program file's name up to its first ".", every later letter in lower case.
QString ApplicationTitle();
QString ApplicationTitleOf(const QString& programPath);

// The text the default handler shows: a full stop is appended when the text's last
// character sorts after ".".
std::string ExceptionMessageText(const std::string& text);

// Shows an exception the way the default handler does; the window keeps running.
void ShowException(const std::exception& error);
void ShowException(const std::string& text);

// Runs a handler; whatever escapes it reaches the default handler.
void RunHandler(const std::function<void()>& handler);
