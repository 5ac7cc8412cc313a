#pragma once

#include <filesystem>
#include <optional>

namespace ew::platform {

// The known folders of the current user; nothing when the system cannot give one.
std::optional<std::filesystem::path> roaming_app_data_folder();
std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> downloads_folder();
std::optional<std::filesystem::path> desktop_folder();

// The current user's temporary folder; always some path.
std::filesystem::path temp_folder();

}  // namespace ew::platform
