/*
 * Turns the words after the program name into a TCliArguments and builds the usage and help texts,
 * all from one table of ten commands. ParseCliArguments hands the words to a TArgumentParser that
 * walks them once. The first operand picks the table entry, each later option is checked against
 * that entry's option list, and the remaining operands are matched against its operand count at
 * the end. CliUsage and CliHelp read the same table, with OptionHelp supplying each option's line,
 * so a command added to the table shows up in parsing, usage and help together. Every refusal is a
 * TUsageError carrying the command found so far, or an empty name before one was found.
 */
#include "cli/cli_args.h"

#include <algorithm>
#include <array>

namespace {

// One row of the command table. Options lists the long names Allow accepts for the command besides
// the general --quiet, --help and --version. TakesFolder with Operand decides whether TakeOperands
// wants exactly one operand and how its messages name it.
struct TCommand {
  const char* Name;
  const char* Synopsis;  // after "pellwyn-cli NAME"
  const char* Summary;
  bool TakesFolder;
  std::vector<std::string> Options;  // long names beside --quiet and --help
  const char* Operand = "folder";    // what TakesFolder's operand is
};

// This order is the order of the usage lines and of the help's command list. FindCommand matches
// names exactly, so 'Burn' or an abbreviation is an unknown command.
const std::array<TCommand, 10> kCommands{{
    {"recorders", "", "List the recorders in the window's order: number, product id, address, medium, free space.", false,
     {}},
    {"burn", " FOLDER [--recorder N|ID|PATH]... [--volume NAME] [--finalize] [--verify|--simulate]",
     "Write FOLDER's contents to the recorder's medium as a new session.", true,
     {"recorder", "volume", "finalize", "verify", "simulate"}},
    {"burn-image", " IMAGE [--recorder N|ID|PATH]... [--finalize] [--verify|--simulate] [--overwrite]",
     "Write the disc image file IMAGE to the recorder's medium as it is, from its first block.", true,
     {"recorder", "finalize", "verify", "simulate", "overwrite"}, "image"},
    {"erase", " [--recorder N|ID|PATH] [--full]", "Erase the recorder's rewritable medium.", false,
     {"recorder", "full"}},
    {"verify", " FOLDER [--recorder N|ID|PATH]",
     "Compare every file of the medium's newest session with its source in FOLDER.", true, {"recorder"}},
    {"check", " [--recorder N|ID|PATH]",
     "Check the medium's newest session against the MD5 checksums it carries.", false, {"recorder"}},
    {"save-image", " OUT.iso [--recorder N|ID|PATH] [--retries N]",
     "Save the medium's recorded area, every session, as a new image file.", true, {"recorder", "retries"},
     "image file"},
    {"scan", " [--recorder N|ID|PATH] [--retries N]",
     "Read the medium's recorded area and report the blocks that cannot be read.", false, {"recorder", "retries"}},
    {"copy", " --to N|ID|PATH [--from N|ID|PATH] [--verify]",
     "Copy the medium in one recorder to a blank medium in another, or in the same one.", false,
     {"to", "from", "verify"}},
    {"eject", " [--recorder N|ID|PATH]", "Open the recorder's tray.", false, {"recorder"}},
}};

const TCommand* FindCommand(const std::string& name) {
  for (const TCommand& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

// The commands that write one copy to each of several recorders.
bool TakesSeveralRecorders(const std::string& command) { return command == "burn" || command == "burn-image"; }

// Answers one option's help line. The command matters for --recorder on burn and burn-image, which
// mention repeats, and for --verify on burn-image and copy, which compare blocks rather than
// files. These specific cases come before the general ones because the first match returns. An
// option with no case gives an empty text.
const char* OptionHelp(const std::string& option, const std::string& command) {
  if (option == "recorder" && TakesSeveralRecorders(command))
    return "  -r, --recorder N|ID|PATH  the recorder: its number in 'pellwyn-cli recorders', its product id\n"
           "                            or its address (device or image file); the first one by default.\n"
           "                            Given again, one copy on each recorder, written at once\n";
  if (option == "verify" && command == "burn-image")
    return "      --verify              compare the medium's blocks with the image's after the write\n";
  if (option == "verify" && command == "copy")
    return "      --verify              compare the copy's blocks with the source's after the write\n";
  if (option == "overwrite")
    return "      --overwrite           overwrite the data an overwriteable medium holds without asking\n";
  if (option == "recorder")
    return "  -r, --recorder N|ID|PATH  the recorder: its number in 'pellwyn-cli recorders', its product id\n"
           "                            or its address (device or image file); the first one by default\n";
  if (option == "volume") return "      --volume NAME         the volume name; the folder's own name by default\n";
  if (option == "finalize") return "      --finalize            close the medium: no session can follow this one\n";
  if (option == "verify")
    return "      --verify              compare every file on the medium with its source after the write\n";
  if (option == "simulate")
    return "      --simulate            go through the write without recording anything (CD, DVD-R/-RW\n"
           "                            and image files)\n";
  if (option == "retries")
    return "      --retries N           read an unreadable block up to N more times (default 3)\n";
  if (option == "to") return "      --to N|ID|PATH        the recorder that writes the copy (it may be the one that reads)\n";
  if (option == "from") return "      --from N|ID|PATH      the recorder that holds the medium to copy; the first one by default\n";
  if (option == "full") return "      --full                erase the whole medium, not only its table of contents\n";
  return "";
}

// The options that consume a value, either attached (--name=value, -rVALUE) or as the next word;
// Option treats every other option as a flag that refuses a value.
bool TakesValue(const std::string& option) {
  return option == "recorder" || option == "volume" || option == "retries" || option == "to" || option == "from";
}

// One pass over the arguments, each an operand or an option; the operands are checked
// against the command once all are read.
class TArgumentParser {
 public:
  explicit TArgumentParser(const std::vector<std::string>& arguments) : FArguments(arguments) {}

  // Help and version return before the command and operands are checked, so '--help' with no
  // command, or 'burn --help' with no folder, parses without error.
  TCliArguments Parse() {
    for (FAt = 0; FAt < FArguments.size(); ++FAt) {
      const std::string& a = FArguments[FAt];
      // An empty word, a lone '-' and everything after '--' count as operands, so a folder named
      // '-x' can be given as '-- -x'.
      if (FOptionsEnd || a.empty() || a[0] != '-' || a == "-")
        Operand(a);
      else if (a == "--")
        FOptionsEnd = true;
      else
        Option(a);
    }
    if (FResult.Help || FResult.Version) return FResult;
    if (!FCommand) Fail("a command is missing");
    TakeOperands();
    // Nothing is recorded to verify.
    if (FResult.Simulate && FResult.Verify) Fail("options --simulate and --verify exclude each other");
    return FResult;
  }

 private:
  // Carries the command found so far, so the caller can show that command's usage; before a
  // command is found the name is empty and the program's usage applies.
  [[noreturn]] void Fail(const std::string& what) const { throw TUsageError(what, FCommand ? FCommand->Name : ""); }

  // The first operand names the command; the others are its operands.
  void Operand(const std::string& a) {
    // Once a command is set every later operand is collected whatever it looks like, so in 'burn
    // eject' the word eject becomes burn's folder.
    if (FCommand || !FResult.Command.empty()) {
      FOperands.push_back(a);
      return;
    }
    FCommand = FindCommand(a);
    if (!FCommand) Fail("unknown command '" + a + "'");
    FResult.Command = a;
  }

  // Allow runs before any value is taken, so an option that is unknown or foreign to the command
  // fails even when its value is missing.
  void Option(const std::string& a) {
    std::optional<std::string> value;
    const std::string name = OptionName(a, value);
    Allow(name);
    if (TakesValue(name)) {
      if (!value) {
        // Only a value-taking option at the very end fails here. Otherwise the next word is taken
        // even if it starts with '-', so '--volume --finalize' names the volume '--finalize' and
        // skips past that word.
        if (FAt + 1 >= FArguments.size()) Fail("option --" + name + " needs a value");
        value = FArguments[++FAt];
      }
      // Only --volume may be empty, as in '--volume='; an empty recorder, retries, to or from
      // value is refused.
      if (value->empty() && name != "volume") Fail("option --" + name + " needs a value");
      if (name == "retries") {
        FResult.Retries = Count(*value);
      } else if (name == "recorder") {
        // Recorder keeps the first --recorder while Recorders keeps every one in order; Allow has
        // already refused a second one for commands other than burn and burn-image.
        if (!FResult.Recorder) FResult.Recorder = *value;
        FResult.Recorders.push_back(*value);
      } else {
        (name == "to" ? FResult.To : name == "from" ? FResult.From : FResult.Volume) = *value;
      }
      return;
    }
    if (value) Fail("option --" + name + " takes no value");
    if (name == "quiet") FResult.Quiet = true;
    if (name == "help") FResult.Help = true;
    if (name == "version") FResult.Version = true;
    if (name == "finalize") FResult.Finalize = true;
    if (name == "verify") FResult.Verify = true;
    if (name == "full") FResult.Full = true;
    if (name == "simulate") FResult.Simulate = true;
    if (name == "overwrite") FResult.Overwrite = true;
  }

  // Allows at most three digits, so stoi never sees a sign, a space or a number out of int range:
  // '007' gives 7, while '1000' and '-1' fail.
  int Count(const std::string& value) const {
    if (value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos)
      Fail("option --retries needs a number from 0 to 999, not '" + value + "'");
    return std::stoi(value);
  }

  // The option's long name, and its value when it was given as --name=value or -rVALUE.
  std::string OptionName(const std::string& a, std::optional<std::string>& value) const {
    // '--' alone never reaches here, because Parse takes it as the end of options. '--=x' gives an
    // empty name that Allow refuses as unknown.
    if (a.rfind("--", 0) == 0) {
      std::string name = a.substr(2);
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      return name;
    }
    if (a == "-q") return "quiet";
    if (a == "-h") return "help";
    // Any word starting with -r is the recorder option: '-r2' carries the value 2, while '-r'
    // alone takes the next word. Other short forms, including combined flags such as '-qh', fall
    // through to the failure.
    if (a.rfind("-r", 0) == 0) {
      if (a.size() > 2) value = a.substr(2);
      return "recorder";
    }
    Fail("unknown option '" + a + "'");
  }

  // Refuses an option that is unknown, not the command's, or given before it or twice.
  void Allow(const std::string& name) {
    // The general options are accepted before or after any command. Every other known option needs
    // the command first and must be in its Options list.
    const bool general = name == "quiet" || name == "help" || name == "version";
    const bool known = general || name == "recorder" || name == "volume" || name == "finalize" || name == "verify" ||
                       name == "full" || name == "overwrite" || name == "retries" || name == "to" || name == "from" ||
                       name == "simulate";
    if (!known) Fail("unknown option '--" + name + "'");
    if (!general) {
      if (!FCommand) Fail("option --" + name + " before a command");
      if (std::find(FCommand->Options.begin(), FCommand->Options.end(), name) == FCommand->Options.end())
        Fail(std::string(FCommand->Name) + " takes no option --" + name);
    }
    // For a general option, FCommand may still be null, but the short-circuit reaches
    // FCommand->Name only for recorder, which Allow has already tied to a found command. General
    // options are checked for repeats too, so '-h --help' fails as given twice.
    const bool repeats = name == "recorder" && TakesSeveralRecorders(FCommand->Name);
    if (!repeats && std::find(FSeen.begin(), FSeen.end(), name) != FSeen.end())
      Fail("option --" + name + " given twice");
    FSeen.push_back(name);
  }

  // Runs only after every word is read, so operands and options may be interleaved: 'burn
  // --finalize FOLDER' and 'burn FOLDER --finalize' parse the same.
  void TakeOperands() {
    if (FCommand->TakesFolder) {
      const std::string operand = FCommand->Operand;
      if (FOperands.empty()) Fail(std::string(FCommand->Name) + ": the " + operand + " is missing");
      // The message names only the first two operands, however many were given.
      if (FOperands.size() > 1)
        Fail(std::string(FCommand->Name) + " takes one " + operand + ", not '" + FOperands[0] + "' and '" + FOperands[1] +
             "'");
      FResult.Folder = FOperands[0];
    } else if (!FOperands.empty()) {
      Fail(std::string(FCommand->Name) + " takes no argument '" + FOperands[0] + "'");
    }
    // copy's only required option; --from may be left out.
    if (FResult.Command == "copy" && !FResult.To) Fail("copy: option --to is missing");
  }

  // A reference, so the vector must outlive the parser; ParseCliArguments keeps both within one
  // statement.
  const std::vector<std::string>& FArguments;
  // Shared with Option, which advances it past a consumed value so that Parse's loop skips that
  // word.
  size_t FAt = 0;
  TCliArguments FResult;
  const TCommand* FCommand = nullptr;
  std::vector<std::string> FSeen;
  std::vector<std::string> FOperands;
  bool FOptionsEnd = false;
};

}  // namespace

// A known command gets its one synopsis line ending in [--quiet]. Any other name, empty or
// unknown, gets the general line followed by one line per command.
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
      // Pads each name to 11 characters so the summaries line up; the longest names, burn-image
      // and save-image, have 10, leaving at least one space.
      name.resize(11, ' ');
      text += "  " + name + k.Summary + "\n";
    }
    text +=
        "\nOptions:\n"
        "  -q, --quiet    print only errors and the result\n"
        "  -h, --help     show this help; after a command, that command's\n"
        "      --version  show the version\n"
        "\nExit status: 0 done (and verified equal), 1 the verification or check found differences,\n"
        "2 bad usage, 3 the job failed or was refused, 130 interrupted. burn and burn-image to several\n"
        "recorders: 0 only when every copy did; else 130 interrupted, 3 a copy failed or was refused,\n"
        "1 a copy differs.\n";
    return text;
  }
  std::string text = CliUsage(command) + "\n" + c->Summary + "\n\nOptions:\n";
  // An option added to a command's Options without a case in OptionHelp adds an empty text and so
  // is left out of this help.
  for (const std::string& o : c->Options) text += OptionHelp(o, command);
  text += "  -q, --quiet               print only errors and the result\n";
  text += "  -h, --help                show this help\n";
  return text;
}

TCliArguments ParseCliArguments(const std::vector<std::string>& arguments) {
  return TArgumentParser(arguments).Parse();
}
