#pragma once

#include <string>
#include <string_view>

// Path rules in both forms as pure functions; the running program uses the native one.
namespace ew::platform {

// Windows: a drive letter, a colon and a separator, or two leading separators (network or
// device path); '\' and '/' both separate.
bool is_absolute_windows(std::string_view path);
// POSIX: a leading '/'.
bool is_absolute_posix(std::string_view path);
bool is_absolute_native(std::string_view path);

// Joins one name to a folder, adding a separator unless the folder already ends with one.
std::string join_windows(std::string_view folder, std::string_view name);
std::string join_posix(std::string_view folder, std::string_view name);
std::string join_native(std::string_view folder, std::string_view name);

}  // namespace ew::platform
