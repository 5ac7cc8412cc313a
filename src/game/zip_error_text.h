#pragma once

#include <string>
#include <system_error>

namespace ew {

// libzip's text for one of its error codes (ZIP_ER_...), with the system's error where the code
// carries one.
std::string zip_error_text(int code, std::error_code system = {});

}  // namespace ew
