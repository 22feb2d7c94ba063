#include <clocale>

#include "application.h"
#include "formburn.h"
#include "measure.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  TApplication app(argc, argv);
  ReadNumberSeparators();
  TFormBurn form(arguments);
  form.show();
  app.exec();
  return 0;
}
