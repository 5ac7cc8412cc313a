#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew {

// Standard Base64 (RFC 4648, "+" and "/") with its "=" padding, nothing else in the text, and
// the unused bits of the last character zero: exactly one text encodes each byte string.
std::optional<std::string> decode_base64_canonical(std::string_view text);

enum class SignatureCheck { valid, bad_key, bad_signature };

// Verifies a 64-byte Ed25519 signature (RFC 8032) over `domain` followed by `message` with the
// public key in `key_pem`. A key that is not an Ed25519 public key on the curve is bad_key.
SignatureCheck verify_ed25519(std::string_view key_pem, std::string_view signature, std::string_view domain,
                              std::string_view message);

}  // namespace ew
