#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew {

// Standard Base64 (RFC 4648, "+" and "/") with "=" padding.
std::string base64_encode(std::string_view bytes);

// Standard Base64 with its "=" padding, nothing else in the text, and the unused bits of the last
// character zero: exactly one text encodes each byte string.
std::optional<std::string> decode_base64_canonical(std::string_view text);

}  // namespace ew
