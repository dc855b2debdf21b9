#pragma once

#include "StartupCheck.h"

#include <cstdio>

namespace board {

// viscboard --check: what an IT person runs after deploying the board, without a display. One
// line per check ("[ok] ..." or "[failed] ..."): the settings, the share (a test file written
// and removed), the data source (a real connection within the login timeout), each procedure
// the board calls, the log and history files. Returns the exit code: 0 when every check
// passed, 1 otherwise.
int RunSelfCheck(const SettingsSource& source, std::FILE* out);

} // namespace board
