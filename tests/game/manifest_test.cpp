/*
 * Tests check_manifest, which reads a signed update manifest, and latest_error_word, which turns a
 * fetch or check failure into a short word. Documents are built in layers: body() wraps members
 * for the playtest channel, signed_manifest() turns a body into a full document, and
 * manifest_document() pairs any signature text with any body, so each case can break one layer
 * alone. The tables follow the checks from the outside in: outer document, signature, format,
 * channel, build, then platform entries. A failure is matched either by its exact text or by the
 * ManifestFault step that raised it.
 */
#include "game/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "game/game_fixtures.h"
#include "game/latest.h"
#include "manifest-sign/manifest_signer.h"

namespace ew {
namespace {

using test::dev_service;
using test::signed_manifest;

// A SHA-256 digest as 64 lowercase hex digits; the platform cases also shorten it, lengthen it or
// make its first character non-hex.
const std::string kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// On the download host that entries and news must use; other hosts, plain http or another port are
// refused or dropped.
const std::string kUrl = "https://dl.emberwake.test/builds/game.zip";

// A body for the default deployment with the given members after "channel".
std::string body(const std::string& members) { return R"({"channel":"playtest",)" + members + "}"; }

// The size is spliced in unquoted, so a case can put any JSON token there, such as a string, a
// fraction or an exponent, not only a number.
std::string entry(const std::string& url, const std::string& size, const std::string& sha) {
  return R"({"url":")" + url + R"(","size":)" + size + R"(,"sha256":")" + sha + R"("})";
}

// The deployment defaults to playtest, the channel body() writes, so a body fails the channel
// check only when a case writes its own channel.
Result<UpdateManifest, ManifestError> check(const std::string& document,
                                            const std::string& deployment = "playtest") {
  return check_manifest(dev_service(), deployment, document);
}

// The failure text of a manifest, or "ok".
std::string outcome(const Result<UpdateManifest, ManifestError>& result) {
  // Every refusal is expected to carry NetError kind other; the tables then compare only its text.
  if (result.ok()) return "ok";
  EXPECT_EQ(result.error().kind, NetError::Kind::other);
  return result.error().text;
}

TEST(CheckManifest, ReadsEveryFieldOfAGoodManifest) {
  // Both platforms come from entry(); linux gets its own URL and an upper-case digest so the
  // stored form can be checked.
  const auto manifest = check(signed_manifest(body(
      R"("format":1,"build":42,"version":"0.9.1","notes":"Fixes.\nMore.","minOnline":40,)"
      R"("news":{"url":"https://dl.emberwake.test/news/index.json","id":"n-7"},)"
      R"("platforms":{"windows":)" +
      entry(kUrl, "1234", kSha) + R"(,"linux":)" + entry(kUrl + "?l", "5", std::string(64, 'F')) + "}")));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text;
  EXPECT_EQ(manifest->channel, "playtest");
  EXPECT_EQ(manifest->build, 42);
  EXPECT_EQ(manifest->version, "0.9.1");
  EXPECT_EQ(manifest->notes, "Fixes.\nMore.");
  EXPECT_EQ(manifest->min_online, 40);
  EXPECT_EQ(manifest->news_id, "n-7");
  ASSERT_EQ(manifest->platforms.size(), 2U);
  // The platforms map is ordered by key, so linux comes before windows, and its upper-case digest
  // is stored in lower case.
  EXPECT_EQ(manifest->platforms.begin()->first, "linux");
  EXPECT_EQ(manifest->platforms.at("linux").sha256, std::string(64, 'f'));
  // windows_platform_entry gives the windows entry as a PlatformBuild of URL, digest and size.
  EXPECT_EQ(windows_platform_entry(*manifest), (PlatformBuild{kUrl, kSha, 1234}));
}

// The outer document must be an object with string sig and body, otherwise the text is unsigned; a
// signature that does not decode strictly or does not match the body gives bad signature.
TEST(CheckManifest, RefusesTheOuterDocumentInTheOrderOfItsChecks) {
  const std::string good_body = body(R"("build":5)");
  const std::string good = signed_manifest(good_body);
  const auto sig = nlohmann::json::parse(good)["sig"].get<std::string>();
  // Keeps good_body and swaps in the given signature text, so only the signature varies.
  const auto with_sig = [&](const std::string& text) { return manifest_document(text, good_body); };
  // The same 64 bytes with an unused bit of the last character set.
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string loose_sig = sig;
  // A 64-byte signature is 88 base64 characters: 21 full groups, then the last byte as two
  // characters and "==". Character 85 holds 2 bits of that byte and 4 zero bits, so setting bit 0
  // of its alphabet index changes the text but not the bytes.
  loose_sig[85] = kAlphabet[kAlphabet.find(sig[85]) | 1];

  struct Case {
    const char* what;
    std::string document;
    std::string error;
  };
  // substr(0, 84) is exactly 63 bytes of whole groups and substr(0, 86) drops only the padding, so
  // those rows fail on length and padding, not on bad characters.
  const Case cases[] = {
      {"a good manifest", good, "ok"},
      {"not an object", R"(["sig","body"])", "unsigned"},
      {"a string", R"("x")", "unsigned"},
      {"no sig", R"({"body":"{}"})", "unsigned"},
      {"no body", R"({"sig":")" + sig + R"("})", "unsigned"},
      {"sig not a string", R"({"sig":5,"body":"{}"})", "unsigned"},
      {"body not a string", R"({"sig":")" + sig + R"(","body":{}})", "unsigned"},
      {"sig without padding", with_sig(sig.substr(0, 86)), "bad signature"},
      {"sig with a line break", with_sig(sig.substr(0, 44) + "\n" + sig.substr(44)), "bad signature"},
      {"sig with left-over bits", with_sig(loose_sig), "bad signature"},
      {"sig of 63 bytes", with_sig(sig.substr(0, 84)), "bad signature"},
      {"sig empty", with_sig(""), "bad signature"},
      {"body differing in one byte", manifest_document(sig, body(R"("build":6)")), "bad signature"},
      {"body signed without the domain",
       manifest_document(*sign_manifest_body(test::dev_private_key(), "", good_body), good_body),
       "bad signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check(c.document)), c.error) << c.what;
}

TEST(CheckManifest, VerifiesTheBodyAsTheStringReadsOnceUnescaped) {
  // The slash and the non-ASCII letter let the outer document escape the body in ways that change
  // its bytes but not its decoded string.
  const std::string good_body = body(R"("build":5,"notes":"a/b é")");
  const auto sig = nlohmann::json::parse(signed_manifest(good_body))["sig"].get<std::string>();
  // The same body with every quote, the slash and the é escaped in the outer document.
  const std::string escaped =
      R"({"body":"{\u0022channel\u0022:\"playtest\",\"build\":5,\"notes\":\"a\/b \u00e9\"}","sig":")" + sig +
      R"(","other":[1,2]})";
  const auto manifest = check(escaped);
  ASSERT_TRUE(manifest.ok()) << manifest.error().text;
  // é comes back as its two UTF-8 bytes.
  EXPECT_EQ(manifest->notes, "a/b \xC3\xA9");
  EXPECT_EQ(outcome(check(signed_manifest(good_body))), "ok");
}

TEST(CheckManifest, FailsEveryManifestWithAKeyThatIsNoEd25519Key) {
  auto service = dev_service();
  // A PEM public key the check cannot use to verify; a manifest that passes with the development
  // key is refused with the text key.
  service.manifest_key_pem =
      "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n-----END "
      "PUBLIC KEY-----\n";
  const auto good = signed_manifest(body(R"("build":5)"));
  EXPECT_EQ(outcome(check_manifest(service, "playtest", good)), "key");
  // The signature text is decoded before the key is looked at.
  EXPECT_EQ(outcome(check_manifest(service, "playtest", manifest_document("AAAA", body(R"("build":5)")))),
            "bad signature");
}

// A row that breaks two fields shows which check runs first: format 2 with a wrong channel reports
// the format, and a missing build is reported before a bad platform entry.
TEST(CheckManifest, ChecksTheBodyFieldsInOrder) {
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"body not JSON", R"({"channel":"playtest",)", " at line 1 column "},
      {"format 1", body(R"("format":1,"build":5)"), "ok"},
      {"format 0", body(R"("format":0,"build":5)"), "ok"},
      {"format -3", body(R"("format":-3,"build":5)"), "ok"},
      {"format 2.5", body(R"("format":2.5,"build":5)"), "ok"},
      {"format 2.0", body(R"("format":2.0,"build":5)"), "ok"},
      {"format as a string", body(R"("format":"2","build":5)"), "ok"},
      {"format beyond signed 64 bits", body(R"("format":18446744073709551615,"build":5)"), "ok"},
      {"format 2", body(R"("format":2,"build":5)"), "manifest format"},
      {"format 2 before a wrong channel", R"({"format":2,"channel":"x"})", "manifest format"},
      {"largest signed format", body(R"("format":9223372036854775807,"build":5)"), "manifest format"},
      {"another deployment", R"({"channel":"test","build":5})", "wrong channel test"},
      {"no channel", R"({"build":5})", "wrong channel "},
      {"channel not a string", R"({"channel":1,"build":5})", "wrong channel "},
      {"channel differing in case", R"({"channel":"Playtest","build":5})", "wrong channel Playtest"},
      {"not an object", R"([1,2])", "wrong channel "},
      {"build 1", body(R"("build":1)"), "ok"},
      {"build 2147483647", body(R"("build":2147483647)"), "ok"},
      {"build 2147483648", body(R"("build":2147483648)"), "no build"},
      {"build 0", body(R"("build":0)"), "no build"},
      {"build -1", body(R"("build":-1)"), "no build"},
      {"build 7.0", body(R"("build":7.0)"), "no build"},
      {"build 7e0", body(R"("build":7e0)"), "no build"},
      {"build as a string", body(R"("build":"7")"), "no build"},
      {"no build", body(R"("version":"1")"), "no build"},
      {"no build before a bad entry", body(R"("platforms":{"a":{}})"), "no build"},
  };
  for (const auto& c : cases) {
    const auto error = outcome(check(signed_manifest(c.body)));
    // The parser's message varies, so for this row only its position phrase is looked for.
    if (std::string(c.what) == "body not JSON") {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
  }
}

// min_online is kept only as an integer from 1 to the build, here 10; 11, 0, fractions, strings,
// huge numbers and null all become 0 without failing the manifest.
TEST(CheckManifest, KeepsMinOnlineOnlyFromOneToTheBuild) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"10", 10},  {"1", 1},   {"11", 0},    {"0", 0},
      {"-3", 0},   {"3.0", 0}, {"\"3\"", 0}, {"18446744073709551615", 0},
      {"null", 0},
  };
  for (const auto& [value, expected] : cases) {
    const auto manifest = check(signed_manifest(body(std::string(R"("build":10,"minOnline":)") + value)));
    ASSERT_TRUE(manifest.ok()) << value;
    EXPECT_EQ(manifest->min_online, expected) << value;
  }
}

// news_id is kept only when news is an object whose url is https on the download host, host
// compared without case, and whose id is a string; otherwise it is empty and the manifest still
// passes.
TEST(CheckManifest, TakesTheNewsIdOnlyFromAPointerOnTheDownloadHost) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url":"https://dl.emberwake.test/n.json","id":"n1"})", "n1"},
      {R"({"url":"https://DL.EMBERWAKE.TEST/n.json","id":"n1"})", "n1"},
      {R"({"url":"https://elsewhere.test/n.json","id":"n1"})", ""},
      {R"({"url":"http://dl.emberwake.test/n.json","id":"n1"})", ""},
      {R"({"id":"n1"})", ""},
      {R"({"url":"https://dl.emberwake.test/n.json","id":5})", ""},
      {R"("https://dl.emberwake.test/n.json")", ""},
  };
  for (const auto& [news, id] : cases) {
    const auto manifest = check(signed_manifest(body(R"("build":5,"news":)" + news)));
    ASSERT_TRUE(manifest.ok()) << news;
    EXPECT_EQ(manifest->news_id, id) << news;
  }
}

// Unlike minOnline and news, one bad platform entry fails the whole manifest with "bad entry" and
// that platform's key.
TEST(CheckManifest, RefusesTheWholeManifestForOneBadPlatformEntry) {
  const std::string good = entry(kUrl, "10", kSha);
  struct Case {
    std::string platforms;
    std::string error;
  };
  // size takes any positive integer up to 18446744073709551615, the unsigned 64-bit maximum;
  // sha256 needs exactly 64 hex digits in either case; url must be on the download host without
  // another port; an entry must be an object with both url and size.
  const Case cases[] = {
      {R"({"windows":)" + good + "}", "ok"},
      {R"({"windows":)" + entry(kUrl, "18446744073709551615", kSha) + "}", "ok"},
      {R"({"windows":)" + entry(kUrl, "10", std::string(64, 'A')) + "}", "ok"},
      {R"({"windows":)" + entry(kUrl, "0", kSha) + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "-1", kSha) + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "1.5", kSha) + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "1e3", kSha) + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "\"10\"", kSha) + "}", "bad entry windows"},
      {R"({"windows":{"url":")" + kUrl + R"(","sha256":")" + kSha + R"("}})", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "10", kSha.substr(1)) + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "10", kSha + "0") + "}", "bad entry windows"},
      {R"({"windows":)" + entry(kUrl, "10", "g" + kSha.substr(1)) + "}", "bad entry windows"},
      {R"({"windows":)" + entry("https://elsewhere.test/g.zip", "10", kSha) + "}", "bad entry windows"},
      {R"({"windows":)" + entry("https://dl.emberwake.test:8443/g.zip", "10", kSha) + "}",
       "bad entry windows"},
      {R"({"windows":{"size":10,"sha256":")" + kSha + R"("}})", "bad entry windows"},
      {R"({"windows":"https://dl.emberwake.test/g.zip"})", "bad entry windows"},
      {R"({"windows":)" + good + R"(,"b":)" + entry(kUrl, "0", kSha) + R"(,"B":)" + entry(kUrl, "10", "x") +
           "}",
       "bad entry B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check(signed_manifest(body(R"("build":5,"platforms":)" + c.platforms)))), c.error)
        << c.platforms;
  }
}

// A missing, array or null platforms member is no error; it only leaves the map empty.
TEST(CheckManifest, HasNoPlatformsWhenTheMemberIsMissingOrNoObject) {
  for (const std::string members :
       {R"("build":5)", R"("build":5,"platforms":[])", R"("build":5,"platforms":null)"}) {
    const auto manifest = check(signed_manifest(body(members)));
    ASSERT_TRUE(manifest.ok()) << members;
    EXPECT_TRUE(manifest->platforms.empty());
    EXPECT_EQ(windows_platform_entry(*manifest), std::nullopt);
  }
  // The windows lookup is case-sensitive, so an entry keyed Windows is not found.
  const auto only_other_case =
      check(signed_manifest(body(R"("build":5,"platforms":{"Windows":)" + entry(kUrl, "1", kSha) + "}")));
  ASSERT_TRUE(only_other_case.ok());
  EXPECT_EQ(windows_platform_entry(*only_other_case), std::nullopt);
}

// Rows cover empty input, trailing text, two documents back to back, a byte-order mark, a cut-off
// literal, a cut-off string after an escaped NUL and a lone surrogate escape. Each must fail as a
// reader error whose text quotes none of the input.
TEST(CheckManifest, ReadsOnlyOneJsonDocumentWithoutQuotingItInErrors) {
  const std::string good = signed_manifest(body(R"("build":5)"));
  const std::string documents[] = {
      "",
      good + " x",
      good + good,
      "\xEF\xBB\xBF" + good,
      R"({"channel": tru)",
      R"({"sig":"signature\u0000)",
      R"({"sig":"\ud800"})",
  };
  for (const auto& document : documents) {
    const auto result = check(document);
    ASSERT_FALSE(result.ok()) << document;
    EXPECT_EQ(result.error().kind, NetError::Kind::other);
    EXPECT_FALSE(result.error().text.empty());
    EXPECT_EQ(result.error().text.find("channel"), std::string::npos) << result.error().text;
    EXPECT_EQ(result.error().text.find("signature"), std::string::npos) << result.error().text;
    EXPECT_EQ(latest_error_word(result.error()), "error") << document;
  }
  // Trailing whitespace after the one document is allowed.
  EXPECT_TRUE(check(good + " \n\t\r").ok());
  // A broken body that names a channel still reads as a reader error, not as a channel failure.
  const auto broken_body = check(signed_manifest(R"({"channel":"playtest","build":)"));
  ASSERT_FALSE(broken_body.ok());
  EXPECT_EQ(latest_error_word(broken_body.error()), "error") << broken_body.error().text;
}

// Each row stops at a different step and is matched by its ManifestFault, not its text; an
// unparsable body is a document fault just like an unparsable outer document.
TEST(CheckManifest, NamesTheStepThatRefusedIt) {
  const std::string good_body = body(R"("build":5)");
  const auto sig = nlohmann::json::parse(signed_manifest(good_body))["sig"].get<std::string>();
  auto service = dev_service();
  const struct {
    std::string document;
    ManifestFault fault;
  } cases[] = {
      {"{", ManifestFault::document},
      {signed_manifest("{"), ManifestFault::document},
      {R"({"body":"{}"})", ManifestFault::unsigned_document},
      {manifest_document("AAAA", good_body), ManifestFault::signature},
      {manifest_document(sig, body(R"("build":6)")), ManifestFault::signature},
      {signed_manifest(body(R"("format":2,"build":5)")), ManifestFault::format},
      {signed_manifest(R"({"channel":"test","build":5})"), ManifestFault::channel},
      {signed_manifest(body(R"("build":0)")), ManifestFault::build},
      {signed_manifest(body(R"("build":5,"platforms":{"windows":{}})")), ManifestFault::entry},
  };
  for (const auto& c : cases) {
    const auto result = check(c.document);
    ASSERT_FALSE(result.ok()) << c.document;
    EXPECT_EQ(result.error().fault, c.fault) << result.error().text;
  }
  // The rows above went through check(), which takes a fresh dev_service(), so only this call sees
  // the changed key text.
  service.manifest_key_pem = "not a key";
  const auto no_key = check_manifest(service, "playtest", signed_manifest(good_body));
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error().fault, ManifestFault::key);
}

// The word follows the transport error or the refusal's fault, never its text: offline for an
// unreachable host, nochannel for HTTP 404, manifest for signature, channel and entry faults,
// error for everything else.
TEST(LatestErrorWord, SortsFetchFailures) {
  struct Case {
    ManifestError error;
    const char* word;
  };
  const auto refused = ManifestError::refused;
  const Case cases[] = {
      {ManifestError::transport(
           NetError::offline("error sending request for url (https://dl.emberwake.test/latest.json)")),
       "offline"},
      {ManifestError::transport(NetError::http(404, "")), "nochannel"},
      {ManifestError::transport(NetError::http(500, "")), "error"},
      {ManifestError::transport(NetError::http(403, "")), "error"},
      {refused(ManifestFault::signature, "bad signature"), "manifest"},
      {refused(ManifestFault::channel, "wrong channel test"), "manifest"},
      {refused(ManifestFault::channel, "wrong channel "), "manifest"},
      {refused(ManifestFault::entry, "bad entry windows"), "manifest"},
      {refused(ManifestFault::document, "a bad entry"), "error"},
      {refused(ManifestFault::unsigned_document, "unsigned"), "error"},
      {refused(ManifestFault::key, "key"), "error"},
      {refused(ManifestFault::format, "manifest format"), "error"},
      {refused(ManifestFault::build, "no build"), "error"},
      {ManifestError::transport(NetError::other("too big")), "error"},
      // The word follows the step, whatever its text says.
      {refused(ManifestFault::document, "signature expected at line 1 column 2"), "error"},
      {refused(ManifestFault::build, "no build for this channel"), "error"},
      {ManifestError::transport(NetError::other("bad entry")), "error"},
      {refused(ManifestFault::signature, "refused"), "manifest"},
      {refused(ManifestFault::entry, "windows"), "manifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_error_word(c.error), c.word) << c.error.text;
}

}  // namespace
}  // namespace ew
