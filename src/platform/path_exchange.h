#pragma once

#include <filesystem>
#include <system_error>

namespace ew::platform {

// Swaps what two existing paths name in one step, so that a crash leaves each name holding one
// of the two objects, never neither. Gives std::errc::not_supported where the system or the file
// system offers no such exchange; the caller then has to move the paths one after the other.
std::error_code exchange_paths(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace ew::platform
