#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace ew {

// Signs `domain` followed by `body` with the Ed25519 private key in `key_pem`; the 64-byte
// signature in standard Base64 with padding, or why it could not be made.
Result<std::string, std::string> sign_manifest_body(std::string_view key_pem, std::string_view domain,
                                                    std::string_view body);

// The manifest document carrying a body and its signature: {"body": ..., "sig": ...}.
std::string manifest_document(std::string_view sig, std::string_view body);

}  // namespace ew
