#pragma once
// The command line of pellwyn-cli: a command, its operands and options.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TCliArguments {
  std::string Command;  // "" when none was given (with --help or --version alone)
  std::string Folder;   // burn and verify; burn-image's image
  std::optional<std::string> Recorder;  // the first --recorder
  // Every --recorder in order: burn and burn-image take several, one copy on each.
  std::vector<std::string> Recorders;
  std::optional<std::string> Volume;
  std::optional<std::string> To, From;  // copy's recorders
  int Retries = -1;                     // save-image, scan and copy; -1: the default
  bool Finalize = false;
  bool Verify = false;
  bool Full = false;
  bool Simulate = false;
  bool Overwrite = false;
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

// Bad usage: what is wrong, in one line, and the command whose usage to show ("" for
// the program's).
class TUsageError : public std::runtime_error {
 public:
  TUsageError(const std::string& what, std::string command) : std::runtime_error(what), Command(std::move(command)) {}
  std::string Command;
};

// arguments: argv after the program's name. Raises TUsageError. A folder is checked
// only for being given once; whether it exists is the command's to say.
TCliArguments ParseCliArguments(const std::vector<std::string>& arguments);

// The synopsis of command ("" for the program's), one or more lines ending in "\n".
std::string CliUsage(const std::string& command);
// The whole help of command ("" for the program's).
std::string CliHelp(const std::string& command);
