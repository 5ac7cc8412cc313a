#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/download.h"

namespace ew {

// The relative path an archive entry is unpacked to, or nothing when its name could leave the
// unpack folder. Names are read the Windows way on every platform: "/" and "\" both separate,
// and a NUL, a drive, UNC or device prefix, a leading separator, any ".." component or a
// leading "." component is refused. Empty and inner "." components are dropped.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// Unpacks the zip archive into `stage`, which is made afresh. Only plain files and folders are
// written: an entry marked as a link becomes a file holding its data. Files keep the execute
// bits a Unix-made archive records and nothing else of its mode. Reports ("unpack", sum of the
// compressed sizes so far, `total`) after each file.
std::optional<std::string> unpack_archive(const std::filesystem::path& archive,
                                          const std::filesystem::path& stage, std::uint64_t total,
                                          const ProgressFn& progress);

}  // namespace ew
