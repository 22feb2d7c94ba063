#pragma once
// pellwyn-cli's commands that read a medium back: save-image, scan and copy.
#include <string>

#include "cli/cli_args.h"

bool IsReadMediumCommand(const std::string& command);
// Runs one of them and answers the exit status: 0 whole (and verified equal), 1 blocks
// that cannot be read or differ, 3 failed or refused, 130 interrupted. Raises
// TUsageError for an unknown recorder.
int RunReadMedium(const TCliArguments& arguments);
