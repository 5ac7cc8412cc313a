/*
 * Reads a file up to a size limit and keeps it only when it is valid UTF-8.
 */
#include "core/file_text.h"

#include "core/utf8.h"

namespace ew {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto text = platform::read_file(path, limit);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(text).value();
}

}  // namespace ew
