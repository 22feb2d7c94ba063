#pragma once
// The name the program's own warnings on stderr begin with, as its errors do: "pellwyn"
// for the window, "pellwyn-cli" for the command line, which sets it before anything
// else runs.
const char* ProgramName();
void SetProgramName(const char* name);
