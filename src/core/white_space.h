#pragma once

#include <string_view>

namespace ew {

// White space here is every character with the Unicode White_Space property. The texts are UTF-8;
// a byte that starts no well-formed sequence counts as one character that is not white space.

std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space(std::string_view text);
bool holds_white_space(std::string_view text);

}  // namespace ew
