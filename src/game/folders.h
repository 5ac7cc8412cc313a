#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ew {

// Creates `folder` and every missing parent, each new one rwxr-xr-x less the umask. A folder
// reached through a link counts as present.
std::error_code create_folders(const std::filesystem::path& folder);

// Removes a file or a folder with everything in it, if it is there; a link is removed, never
// followed. Failures are ignored: what is left is removed by the next attempt.
void remove_tree(const std::filesystem::path& path);

// The path without trailing separators and trailing "." components, so that its last name and
// its parent are those of the folder it names.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);

// "write: {}" with the system's text: the installer's word for a file-system failure.
std::string write_error(const std::error_code& error);

// The error of the last failed system call.
std::error_code last_system_error();

}  // namespace ew
