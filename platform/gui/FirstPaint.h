#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace platform {

// Runs a job once, after the window has first been painted, or after `latest` should it never
// be (a window the desktop keeps hidden): what the first look at a window does not need is
// done once the operator sees it. The job is dropped with the window.
void AfterFirstPaint(QWidget* window, std::chrono::milliseconds latest, std::function<void()> job);

} // namespace platform
