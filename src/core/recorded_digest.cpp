#include "core/recorded_digest.h"

#include <optional>
#include <string_view>

namespace ew {
namespace {

int lower_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of exactly 64 lower-case hex digits; nothing for any other text.
std::optional<Digest> digest_of_hex(std::string_view text) {
  Digest digest{};
  if (text.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = lower_hex_digit(text[2 * i]);
    const int low = lower_hex_digit(text[(2 * i) + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return digest;
}

}  // namespace

RecordedDigest::RecordedDigest(std::string text) {
  if (const auto digest = digest_of_hex(text)) {
    value_ = *digest;
  } else {
    value_ = std::move(text);
  }
}

std::string RecordedDigest::text() const {
  if (const auto* digest = std::get_if<Digest>(&value_)) return hex_lower(*digest);
  return std::get<std::string>(value_);
}

std::strong_ordering RecordedDigest::operator<=>(const RecordedDigest& other) const {
  const auto* digest = std::get_if<Digest>(&value_);
  const auto* other_digest = std::get_if<Digest>(&other.value_);
  // Hex digits high nibble first sort as the bytes they stand for.
  if (digest != nullptr && other_digest != nullptr) return *digest <=> *other_digest;
  return text() <=> other.text();
}

}  // namespace ew
