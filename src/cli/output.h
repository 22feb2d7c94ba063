#pragma once
// What every command of pellwyn-cli says, through one path: its results on stdout, its
// progress, errors and information on stderr. A result that could not be written (a
// full disk, a closed pipe) fails the command, whatever the command did.
#include <string>

#include "cli/progress.h"

// Called first in main: a standard stream the program was started without is given
// /dev/null, so that no file the program opens (an image, a drive) takes its number and
// a result is never written into it. A result for a stdout that was closed is lost.
void KeepStandardStreams();

class TCliOutput {
 public:
  // quiet: no progress and no information, only errors and results.
  explicit TCliOutput(bool quiet);

  TProgressLine& Progress() { return FProgress; }
  // A line of the command's result.
  void Result(const std::string& text);
  // "pellwyn-cli: text"; errors carry a command's result too (a refusal, a wrong count).
  void Error(const std::string& text);
  // Said unless quiet; a line that cannot be written is no failure.
  void Info(const std::string& text);
  // The exit status once the output is out: 3, said on stderr, when a result or an
  // error could not be written.
  int Delivered(int status);

 private:
  void Lost(int error);

  bool FQuiet;
  TProgressLine FProgress;
  int FLostError = 0;  // why a result could not be written; 0 while all were
};
