#pragma once

#include <filesystem>
#include <system_error>

#include "game/install_fault.h"

namespace ew {

// The installer's fault for a file-system operation that failed on `path`: "write: {path}: {}"
// with the system's text.
inline InstallFault write_error(const std::error_code& error, const std::filesystem::path& path) {
  return {.kind = InstallFault::Kind::write, .error = error, .detail = path.string()};
}

}  // namespace ew
