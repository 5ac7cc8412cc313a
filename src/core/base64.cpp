/*
 * Encodes bytes as standard Base64 through OpenSSL and decodes it with its own table, accepting
 * only the canonical text of each byte string.
 */
#include "core/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace ew {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Maps each alphabet character to its six-bit value and every other byte to kNotInAlphabet; being
// constexpr, the table is built at compile time.
constexpr std::array<std::uint8_t, 256> decoding_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Room for four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes; e.g. 5 bytes give 9, trimmed to the returned 8.
  std::string text((4 * ((bytes.size() + 2) / 3)) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> decode_base64_canonical(std::string_view text) {
  static constexpr auto kTable = decoding_table();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two "=" are stripped; any other "=" stays in the data and fails the alphabet check.
  const std::string_view data = text.substr(0, text.size() - padding);

  std::string bytes;
  bytes.reserve(data.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : data) {
    const std::uint8_t value = kTable[static_cast<std::uint8_t>(c)];
    if (value == kNotInAlphabet) return std::nullopt;
    bits = (bits << 6) | value;
    held += 6;
    // Each full byte is taken from the top of the held bits; e.g. "QQ" holds 12 bits and yields
    // 0x41 with four left, which must be zero, while "QR" leaves a 1 and is rejected.
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // 2 or 4 bits are left over before one or two "=": they must be zero.
  if ((bits & ((1U << held) - 1)) != 0) return std::nullopt;
  return bytes;
}

}  // namespace ew
