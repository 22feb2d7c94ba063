#include "disc/program.h"

namespace {
const char* gName = "pellwyn";
}  // namespace

const char* ProgramName() { return gName; }

// Set once, before any thread starts.
void SetProgramName(const char* name) { gName = name; }
