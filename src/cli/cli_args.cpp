#include "cli/cli_args.h"

#include <algorithm>
#include <array>

namespace {

struct TCommand {
  const char* Name;
  const char* Synopsis;  // after "pellwyn-cli NAME"
  const char* Summary;
  bool TakesFolder;
  std::vector<std::string> Options;  // long names beside --quiet and --help
};

const std::array<TCommand, 5> kCommands{{
    {"recorders", "", "List the recorders in the window's order: number, product id, address, medium, free space.", false,
     {}},
    {"burn", " FOLDER [--recorder N|ID|PATH] [--volume NAME] [--finalize] [--verify]",
     "Write FOLDER's contents to the recorder's medium as a new session.", true,
     {"recorder", "volume", "finalize", "verify"}},
    {"erase", " [--recorder N|ID|PATH] [--full]", "Erase the recorder's rewritable medium.", false,
     {"recorder", "full"}},
    {"verify", " FOLDER [--recorder N|ID|PATH]",
     "Compare every file of the medium's newest session with its source in FOLDER.", true, {"recorder"}},
    {"check", " [--recorder N|ID|PATH]",
     "Check the medium's newest session against the MD5 checksums it carries.", false, {"recorder"}},
}};

const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

const char* OptionHelp(const std::string& option) {
  if (option == "recorder")
    return "  -r, --recorder N|ID|PATH  the recorder: its number in 'pellwyn-cli recorders', its product id\n"
           "                            or its address (device or image file); the first one by default\n";
  if (option == "volume") return "      --volume NAME         the volume name; the folder's own name by default\n";
  if (option == "finalize") return "      --finalize            close the medium: no session can follow this one\n";
  if (option == "verify")
    return "      --verify              compare every file on the medium with its source after the write\n";
  if (option == "full") return "      --full                erase the whole medium, not only its table of contents\n";
  return "";
}

bool TakesValue(const std::string& option) { return option == "recorder" || option == "volume"; }

}  // namespace

std::string CliUsage(const std::string& command) {
  if (const TCommand* c = FindCommand(command))
    return std::string("Usage: pellwyn-cli ") + c->Name + c->Synopsis + " [--quiet]\n";
  std::string text = "Usage: pellwyn-cli COMMAND [OPTION]...\n";
  for (const TCommand& c : kCommands) text += std::string("       pellwyn-cli ") + c.Name + c.Synopsis + "\n";
  return text;
}

std::string CliHelp(const std::string& command) {
  const TCommand* c = FindCommand(command);
  if (!c) {
    std::string text = CliUsage("") +
                       "\nBurns a folder to a CD, DVD or Blu-ray disc or an image file, erases, verifies and checks "
                       "discs,\nwith the jobs of the window 'pellwyn'.\n\nCommands:\n";
    for (const TCommand& k : kCommands) {
      std::string name = k.Name;
      name.resize(11, ' ');
      text += "  " + name + k.Summary + "\n";
    }
    text +=
        "\nOptions:\n"
        "  -q, --quiet    print only errors and the result\n"
        "  -h, --help     show this help; after a command, that command's\n"
        "      --version  show the version\n"
        "\nExit status: 0 done (and verified equal), 1 the verification or check found differences,\n"
        "2 bad usage, 3 the job failed or was refused, 130 interrupted.\n";
    return text;
  }
  std::string text = CliUsage(command) + "\n" + c->Summary + "\n\nOptions:\n";
  for (const std::string& o : c->Options) text += OptionHelp(o);
  text += "  -q, --quiet               print only errors and the result\n";
  text += "  -h, --help                show this help\n";
  return text;
}

TCliArguments ParseCliArguments(const std::vector<std::string>& arguments) {
  TCliArguments result;
  const TCommand* command = nullptr;
  std::vector<std::string> seen;
  std::vector<std::string> operands;
  bool optionsEnd = false;
  auto fail = [&](const std::string& what) -> void { throw TUsageError(what, command ? command->Name : ""); };
  auto once = [&](const std::string& name) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) fail("option --" + name + " given twice");
    seen.push_back(name);
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      if (!command && result.Command.empty()) {
        command = FindCommand(a);
        if (!command) fail("unknown command '" + a + "'");
        result.Command = a;
      } else {
        operands.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    // The option's long name, and its value when it was given as --name=value.
    std::string name;
    std::optional<std::string> value;
    if (a.rfind("--", 0) == 0) {
      name = a.substr(2);
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
    } else if (a == "-q") {
      name = "quiet";
    } else if (a == "-h") {
      name = "help";
    } else if (a.rfind("-r", 0) == 0) {
      name = "recorder";
      if (a.size() > 2) value = a.substr(2);
    } else {
      fail("unknown option '" + a + "'");
    }
    const bool general = name == "quiet" || name == "help" || name == "version";
    const bool known = general || name == "recorder" || name == "volume" || name == "finalize" || name == "verify" ||
                       name == "full";
    if (!known) fail("unknown option '--" + name + "'");
    if (!general) {
      if (!command) fail("option --" + name + " before a command");
      if (std::find(command->Options.begin(), command->Options.end(), name) == command->Options.end())
        fail(std::string(command->Name) + " takes no option --" + name);
    }
    once(name);
    if (TakesValue(name)) {
      if (!value) {
        if (i + 1 >= arguments.size()) fail("option --" + name + " needs a value");
        value = arguments[++i];
      }
      if (value->empty() && name == "recorder") fail("option --recorder needs a value");
      (name == "recorder" ? result.Recorder : result.Volume) = *value;
      continue;
    }
    if (value) fail("option --" + name + " takes no value");
    if (name == "quiet") result.Quiet = true;
    if (name == "help") result.Help = true;
    if (name == "version") result.Version = true;
    if (name == "finalize") result.Finalize = true;
    if (name == "verify") result.Verify = true;
    if (name == "full") result.Full = true;
  }
  if (result.Help || result.Version) return result;
  if (!command) fail("a command is missing");
  if (command->TakesFolder) {
    if (operands.empty()) fail(std::string(command->Name) + ": the folder is missing");
    if (operands.size() > 1) fail(std::string(command->Name) + " takes one folder, not '" + operands[0] + "' and '" +
                                  operands[1] + "'");
    result.Folder = operands[0];
  } else if (!operands.empty()) {
    fail(std::string(command->Name) + " takes no argument '" + operands[0] + "'");
  }
  return result;
}
