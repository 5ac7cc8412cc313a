#pragma once

#include <filesystem>

namespace ew {

// The names an install uses beside the install folder `dir`, for the install and for the check
// of its files, which waits on the same lock.

// ".{name}.download" beside the install folder: where the archive is downloaded and unpacked.
std::filesystem::path staging_folder_for(const std::filesystem::path& dir);

// ".{name}.download.lock" beside the staging folder: held by an install into `dir` for its whole
// run and by a check of `dir`'s files while it compares them.
std::filesystem::path install_lock_for(const std::filesystem::path& dir);

// "{}.old": the install folder's path with ".old" appended, beside it in the same parent.
std::filesystem::path previous_folder_for(const std::filesystem::path& dir);

}  // namespace ew
