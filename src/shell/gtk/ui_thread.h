#pragma once

#include <functional>

namespace ew {

// Runs the job on the UI thread: at once when called there, else from the main loop.
void run_on_ui_thread(std::function<void()> job);

// Flushes the standard streams and ends the process at once; running tasks are abandoned.
[[noreturn]] void end_process(int code);

}  // namespace ew
