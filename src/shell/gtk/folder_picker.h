#pragma once

#include <optional>
#include <string>

namespace ew {

// Opens the system's folder picker on the UI thread (no title, no start folder, no filters, no
// owner window) and blocks the calling thread until the player picks a folder or cancels.
// Must not be called on the UI thread.
std::optional<std::string> pick_folder_and_wait();

}  // namespace ew
