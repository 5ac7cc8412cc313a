#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ew {

// EW_LAUNCHER_HOME when set, valid UTF-8 and not empty; else "Emberwake Launcher" in the roaming
// application-data folder, or in the private temporary folder. Nothing when neither can be had:
// the launcher then keeps its settings in memory and logs nothing, and says so once on standard
// error. Read anew on every call; the home itself is never created here.
std::optional<std::filesystem::path> launcher_home();

std::optional<std::filesystem::path> settings_path();
// "launcher.json" in the given launcher home.
std::filesystem::path settings_path(const std::filesystem::path& home);

// Creates `folder` and its missing parents; the folder itself, when new, is private to the user.
void create_private_folder(const std::filesystem::path& folder);

// Appends "{seconds} {message}\n" to launcher.log, moving a log past 512 KiB aside first.
// Never fails towards the caller.
void log_line(std::string_view message);

}  // namespace ew
