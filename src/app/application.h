#pragma once
// The application object and its default handler for exceptions that escape a handler.
#include <QApplication>
#include <exception>
#include <functional>
#include <string>

#include "jobs/jobs.h"

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The program file's name up to its first ".", every later letter in lower case.
QString ApplicationTitle();
QString ApplicationTitleOf(const QString& programPath);

// The text the default handler shows is ExceptionMessageText's (jobs/jobs.h).

// Shows an exception the way the default handler does; the window keeps running.
void ShowException(const std::exception& error);
void ShowException(const std::string& text);

// Runs a handler; whatever escapes it reaches the default handler.
void RunHandler(const std::function<void()>& handler);
