#pragma once
// What pellwyn-cli burn-image shows and asks: the image, the question before an
// overwrite, and the comparison's result.
#include <string>
#include <vector>

#include "disc/backend.h"

// "Image: /x/disc.iso, 4.2 MB (2048 blocks), volume "NAME", bootable"
std::string ImageInfoText(const TImageFileInfo& info);

// Asks the question on the terminal, when stdin is one, and answers whether the user
// said yes; refused answers false. Without a terminal, asked is false and nobody was asked.
bool AskOnTerminal(const std::string& question, bool& asked);

// The result lines of a comparison of the medium with the image: the verdict, then one
// line per differing or unreadable range with the files in it.
std::vector<std::string> BlockReportLines(const TBlockReport& report);

// The exit status of a comparison: 0 equal and whole, 1 differences or incomplete, 130 cancelled.
int BlockReportStatus(const TBlockReport& report);
