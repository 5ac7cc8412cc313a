/*
 * Checks picture_media_type, which names a body's media type from its leading bytes or gives none,
 * and base64_encode, against fixed cases and one long input.
 */
#include "news/picture.h"

#include <gtest/gtest.h>

#include "core/base64.h"

namespace ew {
namespace {

using namespace std::string_literals;

TEST(PictureMediaType, ComesFromTheSignature) {
  struct Case {
    std::string body;
    std::optional<std::string_view> type;
  };
  const std::string png = "\x89PNG\r\n\x1A\n"s;
  // Each accepted signature is paired with near misses: cut one byte short, a byte changed, a RIFF
  // body of another form or with nothing after its form name, an unrecognised format, and an empty
  // body.
  const Case cases[] = {
      {"\xFF\xD8\xFF"s, "image/jpeg"},
      {"\xFF\xD8"s, std::nullopt},
      {"\xFF\xD8\xFE\xFF"s, std::nullopt},
      {png, "image/png"},
      {png.substr(0, 7), std::nullopt},
      {"\x89PNG\r\n\x1A\x0B"s, std::nullopt},
      {"RIFF\x04\0\0\0WEBPV"s, "image/webp"},
      {"RIFF\x04\0\0\0WEBP"s, std::nullopt},
      {"RIFF\x04\0\0\0WAVEfmt"s, std::nullopt},
      {"GIF89a\x01\0\x01\0\0\0\0"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_media_type(c.body), c.type) << c.body.size();
}

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\0"s, "+/8A"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << bytes;
  // 3000 bytes make 1000 three-byte groups of four characters each, so exactly 4000 characters
  // with no padding, long enough to show any line break.
  const std::string encoded = base64_encode(std::string(3000, '\xAB'));
  EXPECT_EQ(encoded.size(), 4000U);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace ew
