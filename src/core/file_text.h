#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_read.h"

namespace ew {

// The whole regular file as UTF-8 text; nothing when it cannot be read, holds more than `limit`
// bytes or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path,
                                          std::uint64_t limit = platform::kNoSizeLimit);

}  // namespace ew
