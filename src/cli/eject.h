#pragma once
// pellwyn-cli eject: opens the tray of the recorder the command line chose.
#include <functional>
#include <string>

class TDiscRecorder;

// Opens the current recorder's tray and answers the exit status: 0 opened, 3 refused
// (an image file, which has no tray) or failed. result and error take the texts for
// stdout and stderr.
int EjectTray(TDiscRecorder& recorder, const std::function<void(const std::string&)>& result,
              const std::function<void(const std::string&)>& error);
