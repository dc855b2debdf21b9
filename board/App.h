#pragma once

namespace board {

// Starts the status board: options, settings, log, then the board until it is closed.
int RunViscboard(int argc, char** argv);

} // namespace board
