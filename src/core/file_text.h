#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ew {

// The whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text, or nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes the whole text to a file readable by the user alone and flushes it to disk; the
// system's description of the failure, or nothing on success.
std::optional<std::string> write_private_file(const std::filesystem::path& path, const std::string& text);

}  // namespace ew
