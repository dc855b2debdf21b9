#pragma once

#include <functional>

class QWidget;

namespace board {

// Starts the status board: options, settings, log, then the board until it is closed. A
// benchmark may look at the board just before it is first shown.
int RunViscboard(int argc, char** argv, const std::function<void(QWidget&)>& beforeShow = {});

} // namespace board
