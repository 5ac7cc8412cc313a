#pragma once

namespace ew {

// The program: builds the configuration on a start-up thread, builds the window shell and hands
// the main thread to it. Never returns; ends with exit code 101 when the shell cannot be built.
[[noreturn]] void run_launcher();

}  // namespace ew
