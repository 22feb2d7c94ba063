#include "app/application.h"

#include <QFileInfo>

#include "app/translation.h"
#include "desktop/shell.h"

namespace {

// Before the connection to the display is made. On X11, Qt hands a window's pixels to
// the server through shared memory and, before it paints pixels the server may still be
// reading, waits for the server: one round trip per paint. The verification paints its
// two texts for every pair of files, thousands of times a second, and waited on the
// server (and on its turn for a processor) each time. Sent through the connection, the
// pixels of a window this small cost less than the wait (a verification of 20,000 files
// under Xvfb: 2.1 s against 2.9 s).
bool OursNoMitShm = false;

int& PrepareDisplay(int& argc) {
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
    qputenv("QT_XCB_NO_MITSHM", "1");
    OursNoMitShm = true;
  }
  return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(PrepareDisplay(argc), argv) {
  // Read once, when the connection was made; the editor and other programs we start
  // keep the desktop's own setting.
  if (OursNoMitShm) qunsetenv("QT_XCB_NO_MITSHM");
}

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
                     WindowText(ExceptionMessageText(text)), TMessageKind::Error);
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
