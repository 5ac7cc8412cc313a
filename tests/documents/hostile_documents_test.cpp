// Every document a server or a cache file hands the launcher goes through one reader; whatever the
// bytes, each consumer gives its own fallback answer and nothing reaches the dispatcher's last net
// (LauncherFixture::call fails the test on any "internal error").
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_parse.h"
#include "core/utf8.h"
#include "game/game_fixtures.h"
#include "game/manifest.h"
#include "news/news_cache.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::HttpReply;
using test::HttpsServer;
using test::LauncherFixture;

// Builds the hostile bytes from a document the consumer would take, within its size limit.
using Spoil = std::function<std::string(const std::string& good, std::size_t limit)>;

// One way to spoil a document. The name labels the test instance and its failure output.
struct Hostile {
  const char* name;
  Spoil spoil;
};

// gtest calls this to print the parameter, so failures show the name instead of the function
// object's bytes.
void PrintTo(const Hostile& document, std::ostream* out) { *out << document.name; }

// nested(3) gives "[[[]]]", which is 2 × levels bytes, so levels = limit / 2 stays within the
// limit.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Built once. For deep nesting a 65536 limit gives 32768 levels, while 1 << 20 is capped at 100000
// levels, 200000 bytes.
const std::vector<Hostile>& hostile_documents() {
  static const std::vector<Hostile> documents = {
      {"number too big",
       [](const std::string&, std::size_t) { return std::string(R"({"ok": true, "n": 1e999})"); }},
      {"negative number too big", [](const std::string&, std::size_t) { return std::string("[-1e400]"); }},
      {"deep nesting", [](const std::string&,
                          std::size_t limit) { return nested(std::min<std::size_t>(limit / 2, 100000)); }},
      {"NUL then junk",
       [](const std::string& good, std::size_t) { return good + std::string("\0 junk", 6); }},
      {"long broken token",
       [](const std::string&, std::size_t limit) {
         // An opening quote followed by x's and no closing quote, so the string token never ends.
         // It is at most limit bytes long, for example 4096 for the status limit.
         return "\"" + std::string(std::min<std::size_t>(limit - 1, 65000), 'x');
       }},
      {"truncated", [](const std::string& good, std::size_t) { return good.substr(0, good.size() / 2); }},
      {"byte-order mark", [](const std::string& good, std::size_t) { return "\xEF\xBB\xBF" + good; }},
      {"invalid UTF-8",
       [](const std::string&, std::size_t) { return std::string("{\"ok\": true, \"name\": \"\xC0\xAF\"}"); }},
  };
  return documents;
}

// regex_match needs the whole text to match: any text, then " at line N column M".
const std::regex kReaderText(R"(.+ at line \d+ column \d+)");

// A 200 reply with a JSON media type, so each spoilt body arrives the way a good answer would.
HttpReply json_bytes(std::string body) {
  auto reply = HttpReply::text(200, std::move(body));
  reply.content_type = "application/json";
  return reply;
}

// A config already signed in as "Ash" with session "s1", for checking what a failed refresh and a
// logout do to it.
Config with_session() {
  Config config;
  config.session = "s1";
  config.name = "Ash";
  return config;
}

const std::string kIndex =
    R"({"articles": [{"id": "a", "title": "T", "url": "https://dl.emberwake.test/news/a.json"}]})";
const std::string kArticle = R"({"title": "T", "date": "d", "body": "Hello"})";
// A successful account answer. It is spoilt within 8192 bytes, the size the account answer fuzzer
// also treats as the limit.
const std::string kAccount = R"({"ok": true, "state": "open", "name": "Ash", "session": "s2"})";

class HostileDocuments : public ::testing::TestWithParam<Hostile> {
 protected:
  // GetParam is static in gtest's parameter interface, so this forwards to the current instance's
  // spoiler.
  static std::string spoil(const std::string& good, std::size_t limit) {
    return GetParam().spoil(good, limit);
  }

  HttpsServer server;
};

// Spoils the outer signed document, and separately the inner body. Either way "latest" must fail
// with "error", and the log must carry a reader text.
TEST_P(HostileDocuments, TheManifestCountsAsAFailureOfItsOwn) {
  const std::string body =
      test::windows_manifest_body("playtest", 5, "https://dl.emberwake.test/5.zip", "zip");
  // The body part is tried only when the spoilt body is still valid UTF-8. The "invalid UTF-8"
  // spoiler gives one that is not, so that instance checks only the outer document.
  std::vector<std::pair<std::string, std::string>> documents = {
      {"outer document", spoil(test::signed_manifest(body), 65536)}};
  // The body travels as a JSON string, so it is UTF-8 whatever else it is.
  if (const auto spoilt = spoil(body, 60000); is_valid_utf8(spoilt)) {
    documents.emplace_back("body", test::signed_manifest(spoilt));
  }
  for (const auto& [part, bytes] : documents) {
    SCOPED_TRACE(part);
    // A fresh launcher for each part, so the two runs share no launcher state.
    LauncherFixture launcher{Config{}, test::dev_service_on(server)};
    server.serve(test::manifest_path("playtest"), json_bytes(bytes));
    const auto answer = launcher.call("latest");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "error");
    const std::string log = launcher.log();
    const std::string lead = "latest.json (latest): ";
    ASSERT_NE(log.find(lead), std::string::npos) << log;
    // Takes the log from just after the lead to the end of that line. That text must match the
    // reader pattern in full.
    const std::string text = log.substr(log.find(lead) + lead.size());
    EXPECT_TRUE(std::regex_match(text.substr(0, text.find('\n')), kReaderText)) << text;
  }
}

// Unreadable news from the network fails with the reader text. It resolves only once a readable
// cached index exists. Cache files holding the same bad bytes then read as absent.
TEST_P(HostileDocuments, TheNewsFallsBackToTheCacheAndTheCacheCountsAsAbsent) {
  LauncherFixture launcher{Config{}, test::dev_service_on(server)};
  server.serve("/news/index.json", json_bytes(spoil(kIndex, 262144)));
  server.serve("/news/a.json", json_bytes(spoil(kArticle, 262144)));

  auto answer = launcher.call("news");
  EXPECT_FALSE(answer.resolved);
  EXPECT_TRUE(std::regex_match(answer.value.get<std::string>(), kReaderText)) << answer.value;
  answer = launcher.call("article", {{"url", "https://dl.emberwake.test/news/a.json"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_TRUE(std::regex_match(answer.value.get<std::string>(), kReaderText)) << answer.value;

  // An empty cached index is readable, so "news" now resolves with it despite the spoilt network
  // copy.
  write_cached_json("index.json", nlohmann::json::array());
  answer = launcher.call("news");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nlohmann::json::array());

  // The same bytes in the cache files: absent.
  const std::string item =
      R"([{"id": "a", "build": 0, "title": "T", "date": "", "summary": "", "url": "https://dl.emberwake.test/news/a.json", "hero": null, "heroUrl": ""}])";
  // The cached index item and the article cache file get the same spoilt bytes, within 1 MiB.
  test::write_file(*news_cache_path("index.json"), spoil(item, 1 << 20));
  test::write_file(*news_cache_path(article_cache_name("https://dl.emberwake.test/news/a.json")),
                   spoil(kArticle, 1 << 20));
  // "news_cached" reads only the cache. Unreadable cache files give an empty list, not an error.
  answer = launcher.call("news_cached");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nlohmann::json::array());
  EXPECT_FALSE(read_cached_json("index.json"));
  EXPECT_FALSE(read_cached_json(article_cache_name("https://dl.emberwake.test/news/a.json")));
}

TEST_P(HostileDocuments, AccountAnswersAreErrorsAndLogoutNeverFails) {
  for (const auto& path : {"/launcher/signin", "/launcher/session", "/launcher/logout"}) {
    // All three POST routes give the same spoilt answer, captured by value in the handler.
    server.route("POST", path,
                 [reply = json_bytes(spoil(kAccount, 8192))](const test::HttpRequest&) { return reply; });
  }
  // The status answer is spoilt from "{}" within 4096 bytes.
  server.serve("/launcher/status", json_bytes(spoil("{}", 4096)));
  {
    LauncherFixture launcher{Config{}, test::dev_service_on(server)};
    auto answer = launcher.call("sign_in", {{"name", "Ash"}, {"password", "pw"}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "error");
    EXPECT_TRUE(launcher.app.lock()->session.empty());
    answer = launcher.call("refresh");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "error");
    const std::string log = launcher.log();
    // Some log line must end with the reader's position text.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"( at line \d+ column \d+\n)"))) << log;
  }
  LauncherFixture launcher{with_session(), test::dev_service_on(server)};
  auto answer = launcher.call("refresh");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.value, "error");
  EXPECT_EQ(launcher.app.lock()->session, "s1");
  answer = launcher.call("logout");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_TRUE(launcher.app.lock()->session.empty());
}

TEST_P(HostileDocuments, TheSettingsFallBackToAllDefaults) {
  Config config;
  config.name = "Ash";
  // Each spoilt form of a rendered config yields no record at all.
  EXPECT_FALSE(parse_config(spoil(render_config(config), 1 << 20)).has_value());
}

// gtest test names may hold only letters, digits and '_'. For example, "byte-order mark" becomes
// "byte_order_mark".
INSTANTIATE_TEST_SUITE_P(Documents, HostileDocuments, ::testing::ValuesIn(hostile_documents()),
                         [](const ::testing::TestParamInfo<Hostile>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             // The cast is needed because isalnum on a negative char value is
                             // undefined.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ew
