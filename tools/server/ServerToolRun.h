#pragma once

#include "server/ServerToolOptions.h"

// Carries out the command: prints the lists or makes one change of the INI. Returns the exit status:
// 0 done, 1 not written (the file as it was), 2 a refused value (its German line on standard error).
int runServerTool(const ServerToolOptions& options);
