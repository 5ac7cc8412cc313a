/*
 * Checks is_valid_utf8, to_valid_utf8 and utf8_char_at at the edges of well-formed UTF-8.
 * Ill-formed input must be refused and repaired with one replacement sequence for each byte that
 * cannot begin or continue a valid character. Valid input, including the smallest and largest
 * sequence of each length, must pass through unchanged.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ew {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Repeats the replacement sequence count times; zero gives an empty string.
std::string replacements(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kReplacement;
  return out;
}

TEST(Utf8, RefusesAndRepairsEveryIllFormedSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string repaired;
  };
  // Every bad byte becomes its own replacement, so an overlong or surrogate form of n bytes gives
  // n replacements. A byte that follows a broken sequence, such as ( or z, is kept.
  const std::vector<Case> cases = {
      {"overlong two bytes", "a\xC0\xAF", "a" + replacements(2)},
      {"overlong two bytes, highest", "\xC1\xBF", replacements(2)},
      {"overlong three bytes", "\xE0\x80\x80", replacements(3)},
      {"overlong three bytes, highest", "\xE0\x9F\xBF", replacements(3)},
      {"overlong four bytes", "\xF0\x80\x80\x80", replacements(4)},
      {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF", replacements(4)},
      {"high surrogate", "\xED\xA0\x80", replacements(3)},
      {"low surrogate", "\xED\xBF\xBF", replacements(3)},
      {"past U+10FFFF", "\xF4\x90\x80\x80", replacements(4)},
      {"lead F5", "\xF5\x80\x80\x80", replacements(4)},
      {"lead FF", "x\xFF", "x" + replacements(1)},
      {"lone continuation", "\x80z", replacements(1) + "z"},
      {"truncated two bytes", "\xC3", replacements(1)},
      {"truncated three bytes", "\xE2\x82z", replacements(2) + "z"},
      {"truncated four bytes", "\xF0\x9F\x98", replacements(3)},
      {"continuation missing", "\xE2\x28\xA1", replacements(1) + "(" + replacements(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_valid_utf8(c.bytes));
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  }
}

TEST(Utf8, KeepsEveryWellFormedSequenceAtItsBounds) {
  // Bounds of each sequence length plus the edges around the surrogate range; the second entry
  // holds a NUL, so it is built with an explicit length of 2.
  const std::vector<std::string> cases = {
      "",
      std::string("\0\x7F", 2),
      "\xC2\x80",
      "\xDF\xBF",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80",
      "\xF4\x8F\xBF\xBF",
  };
  for (const auto& bytes : cases) {
    EXPECT_TRUE(is_valid_utf8(bytes)) << testing::PrintToString(bytes);
    EXPECT_EQ(to_valid_utf8(bytes), bytes);
  }
  // The last valid four-byte sequence decodes to the highest code point, with length 4.
  const auto c = utf8_char_at("\xF4\x8F\xBF\xBF", 0);
  EXPECT_EQ(c.code, 0x10FFFFU);
  EXPECT_EQ(c.length, 4U);
}

}  // namespace
}  // namespace ew
