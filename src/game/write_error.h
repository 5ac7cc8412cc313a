#pragma once

#include <string>
#include <system_error>

namespace ew {

// "write: {}" with the system's text: the installer's word for a file-system failure.
inline std::string write_error(const std::error_code& error) { return "write: " + error.message(); }

}  // namespace ew
