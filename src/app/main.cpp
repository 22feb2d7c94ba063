#include <QIcon>

#include "app/application.h"
#include "app/formburn.h"
#include "app/translation.h"
#include "measure/measure.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  TApplication app(argc, argv);
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName("org.pellwyn.Pellwyn");
  QGuiApplication::setWindowIcon(QIcon::fromTheme("org.pellwyn.Pellwyn"));
  ReadNumberSeparators();
  // The desktop's language, before the window makes its texts.
  LoadTranslations(TranslationFolders(QCoreApplication::applicationDirPath()));
  TFormBurn form(arguments);
  form.show();
  app.exec();
  return 0;
}
