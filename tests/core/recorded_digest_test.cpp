#include "core/recorded_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ew {
namespace {

const std::string kLowerHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Whatever text a record holds is written back as it was read, held compactly or not.
TEST(RecordedDigest, GivesBackTheTextItWasMadeFrom) {
  const std::vector<std::string> texts = {
      kLowerHex,
      std::string(64, '0'),
      std::string(64, 'f'),
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",  // upper case stays upper
      kLowerHex.substr(0, 63),
      kLowerHex + "0",
      kLowerHex.substr(0, 62) + "g0",
      kLowerHex.substr(0, 63) + " ",
      "",
      "ab",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(RecordedDigest(text).text(), text);
    EXPECT_EQ(RecordedDigest(text), RecordedDigest(text));
  }
}

TEST(RecordedDigest, ADigestReadsAsItsLowerCaseHex) {
  Digest digest{};
  digest[0] = 0xBA;
  digest[31] = 0x0F;
  const RecordedDigest recorded(digest);
  EXPECT_EQ(recorded.text(), "ba" + std::string(60, '0') + "0f");
  EXPECT_EQ(recorded, RecordedDigest("ba" + std::string(60, '0') + "0f"));
  EXPECT_NE(recorded, RecordedDigest("BA" + std::string(60, '0') + "0F"));
  EXPECT_NE(RecordedDigest(Digest{}), RecordedDigest(""));
}

// Sorted lists are ordered as their texts, whether each side is held as bytes or as text.
TEST(RecordedDigest, OrdersAsItsText) {
  const std::vector<std::string> texts = {
      "",
      "0",
      std::string(64, '0'),
      std::string(63, '0') + "1",
      std::string(63, '0') + "A",
      "8" + std::string(63, '0'),
      "9" + std::string(62, 'f') + "e",
      "9" + std::string(63, 'f'),
      "9g",
      "a" + std::string(63, '0'),
      "a0",
      std::string(64, 'f'),
      std::string(64, 'f') + "0",
  };
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      SCOPED_TRACE(testing::Message() << a << " <=> " << b);
      EXPECT_EQ(RecordedDigest(a) <=> RecordedDigest(b), a <=> b);
    }
  }
}

}  // namespace
}  // namespace ew
