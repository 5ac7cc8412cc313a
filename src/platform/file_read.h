#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <system_error>

#include "platform/file_handle.h"
#include "platform/result.h"

namespace ew::platform {

inline constexpr std::uint64_t kNoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// Reads what comes next into `buffer`; 0 at the end of the file.
Result<std::size_t, std::error_code> read_some(const FileHandle& file, std::span<char> buffer);

// Fills `buffer` from `offset` on, fewer bytes only where the file ends, without moving the file's
// position: threads may read one handle side by side.
Result<std::size_t, std::error_code> read_at(const FileHandle& file, std::span<char> buffer,
                                             std::uint64_t offset);

// The whole content of a regular file (see open_for_reading); a file of more than `limit` bytes
// is refused with FileError::too_large.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                               std::uint64_t limit = kNoSizeLimit);

}  // namespace ew::platform
