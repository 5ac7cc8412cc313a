#pragma once

#include <filesystem>
#include <optional>

namespace ew::platform {

// The known folders of the current user; nothing when the system cannot give one. The profile
// folder is HOME, or the user's home in the user database when HOME is unset or not absolute.
std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> desktop_folder();

// A temporary folder that only the current user controls: $XDG_RUNTIME_DIR when it is the user's
// own and closed to everyone else, else "emberwake-{uid}" in $TMPDIR or /tmp, made with mode 0700
// when missing. Nothing when neither is safe: a folder in a shared place that another user made,
// or can write to, or can swap for another because its parent lets them (writable by others
// without the sticky bit, or theirs), would let that user choose what the launcher reads.
std::optional<std::filesystem::path> private_temp_folder();

}  // namespace ew::platform
