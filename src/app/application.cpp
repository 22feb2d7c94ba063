#include "app/application.h"

#include <QFileInfo>

#include "platform/shell.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::string("Unknown error"));
  }
  return false;
}

QString ApplicationTitleOf(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName();
  name = name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() {
  return ApplicationTitleOf(QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : "pellwyn");
}

void ShowException(const std::string& text) {
  Shell().MessageBox(QApplication::activeWindow(), ApplicationTitle(),
                     QString::fromLocal8Bit(ExceptionMessageText(text)), TMessageKind::Error);
}

void ShowException(const std::exception& error) { ShowException(std::string(error.what())); }

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::string("Unknown error"));
  }
}
