#pragma once

#include <filesystem>
#include <system_error>

#include "game/install_fault.h"

namespace ew {

// The installer's fault for a file-system operation that failed: "write: {}" with the system's text.
inline InstallFault write_error(const std::error_code& error) {
  return {.kind = InstallFault::Kind::write, .error = error};
}

// The same naming the file in the way: "write: {path}: {}".
inline InstallFault write_error(const std::error_code& error, const std::filesystem::path& path) {
  return {.kind = InstallFault::Kind::write, .error = error, .detail = path.string()};
}

}  // namespace ew
