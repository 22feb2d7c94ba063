#pragma once
// pellwyn-cli: the window's jobs for scripts and terminals.
#include <string>
#include <vector>

// Runs the command line after the program's name and answers the exit status: 0 done
// (and verified equal), 1 differences found, 2 bad usage, 3 the job failed or was
// refused, 130 interrupted.
int RunCli(const std::vector<std::string>& arguments);
