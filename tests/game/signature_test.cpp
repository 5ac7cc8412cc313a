#include "game/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"
#include "game/game_fixtures.h"
#include "manifest-sign/manifest_signer.h"
#include "support/test_files.h"

namespace ew {
namespace {

const std::string kDomain = "emberwake-manifest\n";

std::string fixture(const char* name) {
  return test::read_file(std::filesystem::path(EW_FIXTURES_DIR) / name);
}

TEST(Base64Canonical, DecodesOnlyTheOneCanonicalForm) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"AA==", std::string(1, '\0')},
      {"Zh==", std::nullopt},  // left-over bits set
      {"Zm9=", std::nullopt},
      {"Zg", std::nullopt},  // padding missing
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding inside
      {"-_8=", std::nullopt},      // URL-safe alphabet
      {"Zm9v=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64_canonical(c.text), c.bytes) << c.text;
}

TEST(Ed25519, VerifiesTheDomainAndBodyTogether) {
  const std::string body = R"({"build":1})";
  const auto sig = sign_manifest_body(fixture("dev-manifest.key"), kDomain, body);
  ASSERT_TRUE(sig.ok()) << sig.error();
  const auto signature = decode_base64_canonical(*sig);
  ASSERT_TRUE(signature.has_value());
  ASSERT_EQ(sig->size(), 88U);
  const auto key = fixture("dev-manifest.pub.pem");

  EXPECT_EQ(verify_ed25519(key, *signature, kDomain, body), SignatureCheck::valid);
  EXPECT_EQ(verify_ed25519(key, *signature, kDomain, R"({"build":2})"), SignatureCheck::bad_signature);
  EXPECT_EQ(verify_ed25519(key, *signature, "emberwake-manifest", body), SignatureCheck::bad_signature);
  // The boundary between domain and body is part of nothing: moving bytes across it still verifies.
  EXPECT_EQ(verify_ed25519(key, *signature, "emberwake-", "manifest\n" + body), SignatureCheck::valid);
  auto flipped = *signature;
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  EXPECT_EQ(verify_ed25519(key, flipped, kDomain, body), SignatureCheck::bad_signature);
  EXPECT_EQ(verify_ed25519(key, signature->substr(0, 63), kDomain, body), SignatureCheck::bad_signature);
}

TEST(Ed25519, RefusesKeysThatAreNoEd25519PointAsBadKey) {
  const std::string signature(64, '\0');
  // An Ed25519 key whose 32 bytes decode to no point of the curve (y = 2 gives no square x^2).
  const std::string not_a_point =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n-----END "
      "PUBLIC KEY-----\n";
  // y = p (2^255 - 19) is not a canonical encoding.
  const std::string non_canonical =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA7f///////////////////////////////////////38=\n-----END "
      "PUBLIC KEY-----\n";
  // y = 1 gives x = 0, which has no odd form.
  const std::string odd_zero =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=\n-----END "
      "PUBLIC KEY-----\n";
  const std::string keys[] = {
      "",      "not a key", fixture("dev-manifest.key"), fixture("dev-ca.pem"), not_a_point, non_canonical,
      odd_zero};
  for (const auto& key : keys)
    EXPECT_EQ(verify_ed25519(key, signature, kDomain, "x"), SignatureCheck::bad_key) << key;

  // Keys on the curve load; the zero signature then fails to verify.
  const std::string on_curve =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAAwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n-----END "
      "PUBLIC KEY-----\n";
  for (const auto& key : {on_curve, fixture("dev-manifest.pub.pem")}) {
    EXPECT_EQ(verify_ed25519(key, signature, kDomain, "x"), SignatureCheck::bad_signature) << key;
  }
}

}  // namespace
}  // namespace ew
