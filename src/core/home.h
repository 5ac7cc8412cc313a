#pragma once

#include <filesystem>
#include <string_view>

namespace ew {

// EW_LAUNCHER_HOME when set, valid UTF-8 and not empty; else "Emberwake Launcher" in the roaming
// application-data folder, or in the temporary folder. Read anew on every call; never created here.
std::filesystem::path launcher_home();

std::filesystem::path settings_path();

// Creates `folder` and its missing parents; the folder itself, when new, is private to the user.
void create_private_folder(const std::filesystem::path& folder);

// Appends "{seconds} {message}\n" to launcher.log, moving a log past 512 KiB aside first.
// Never fails towards the caller.
void log_line(std::string_view message);

}  // namespace ew
