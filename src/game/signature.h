#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew {

enum class SignatureCheck { valid, bad_key, bad_signature };

// Verifies a 64-byte Ed25519 signature (RFC 8032) over `domain` followed by `message` with the
// public key in `key_pem`. A key that is not an Ed25519 public key on the curve is bad_key.
SignatureCheck verify_ed25519(std::string_view key_pem, std::string_view signature, std::string_view domain,
                              std::string_view message);

}  // namespace ew
