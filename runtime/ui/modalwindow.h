#pragma once
// Running a window of ours modally, with a hook for tests.
#include <functional>

class QDialog;

namespace tv {

// Runs `window` modally and returns its result; calls modalWindowOpened
// (when set) once the window's loop runs.
int runModalWindow(QDialog& window);

// Test hook: called with each window run by runModalWindow once it is shown
// and laid out, so a test can look at it, type into it and close it.
inline std::function<void(QDialog&)> modalWindowOpened;

}  // namespace tv
