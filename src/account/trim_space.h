#pragma once

#include <string>
#include <string_view>

namespace ew {

// The text without Unicode white space (the White_Space property) at either end. Text that is
// not valid UTF-8 stops the trimming where it is invalid.
std::string trim_unicode_space(std::string_view text);

}  // namespace ew
