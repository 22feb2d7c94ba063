#include "shell.h"
TShell RealShell() { return {}; }
TShell& Shell() { static TShell shell = RealShell(); return shell; }
