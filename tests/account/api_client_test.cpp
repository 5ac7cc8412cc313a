/*
 * Tests post_json and net_error_word. post_json sends a JSON body to a path on the configured API
 * host and yields either the parsed answer or a NetError. The tests pin its headers and compact
 * body, and how the envelope's ok and error keys combine with the HTTP status to choose success or
 * failure. They also pin the parser message for unreadable answers, an 8192-byte answer limit that
 * holds for chunked replies too, and the offline error for a refused connection. net_error_word
 * turns a NetError into the word the page gets, writing a log line only for failures it has no
 * specific word for.
 */
#include <gtest/gtest.h>

#include <regex>

#include "account/api_client.h"
#include "account_test_support.h"
#include "core/launcher_version.h"

namespace ew {
namespace {

using test::HttpReply;

// Labels any bytes as JSON, so malformed and empty bodies reach post_json's parser.
HttpReply raw(int status, std::string body) {
  auto reply = HttpReply::text(status, std::move(body));
  reply.content_type = "application/json";
  return reply;
}

// The body must be compact, with no spaces after separators, and keep the password's spaces. Host
// must be the configured API name, not the local server's address.
TEST(PostJson, SendsCompactJsonWithTheLaunchersHeaders) {
  test::HttpsServer api;
  api.route("POST", "/launcher/signin", [](const test::HttpRequest&) {
    return HttpReply::json({{"ok", true}});
  });
  const auto answer =
      post_json(api.service_config(), "/launcher/signin", {{"name", "Ash"}, {"password", " p w "}});
  ASSERT_TRUE(answer.ok()) << net_error_text(answer.error());

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/launcher/signin");
  EXPECT_EQ(requests[0].header("Host"), "api.emberwake.test");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "EmberwakeLauncher/" + std::string(kLauncherVersion));
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].body, R"({"name":"Ash","password":" p w "})");
}

// In these cases only a boolean true ok gives success, whatever the status, even a 401 or a 302
// without a target. Otherwise the error carries the status and the error value when it is a
// string, else an empty word. Statuses 404, 500 and 503 are never read, so they give unavailable
// even with ok true, while a 429 body is still read.
TEST(PostJson, DecidesByTheEnvelope) {
  const struct {
    const char* name;
    HttpReply reply;
    std::optional<NetError> error;  // nothing: success with the whole answer
  } cases[] = {
      {"ok with more keys", raw(200, R"({"ok":true,"state":"open","name":"Ash"})"), std::nullopt},
      {"ok on a 401", raw(401, R"({"ok":true})"), std::nullopt},
      {"ok on a 302 without target", raw(302, R"({"ok":true})"), std::nullopt},
      {"401 with a word", raw(401, R"({"ok":false,"error":"wrong"})"), NetError::http(401, "wrong")},
      {"ok false without error", raw(200, R"({"ok":false})"), NetError::http(200, "")},
      {"ok missing", raw(200, R"({"error":"banned"})"), NetError::http(200, "banned")},
      {"ok as a string", raw(200, R"({"ok":"true"})"), NetError::http(200, "")},
      {"ok as a number", raw(200, R"({"ok":1,"error":"name"})"), NetError::http(200, "name")},
      {"error not a string", raw(400, R"({"ok":false,"error":7})"), NetError::http(400, "")},
      {"an array", raw(200, R"([{"ok":true}])"), NetError::http(200, "")},
      {"a string", raw(200, R"("ok")"), NetError::http(200, "")},
      {"429 with a word", raw(429, R"({"ok":false,"error":"slow"})"), NetError::http(429, "slow")},
      {"503 unread", raw(503, R"({"ok":true})"), NetError::http(503, "unavailable")},
      {"404 unread", raw(404, "not json"), NetError::http(404, "unavailable")},
      {"500 unread", raw(500, ""), NetError::http(500, "unavailable")},
  };
  for (const auto& [name, reply, error] : cases) {
    SCOPED_TRACE(name);
    test::HttpsServer api;
    api.route("POST", "/p", [&reply](const test::HttpRequest&) { return reply; });
    const auto answer = post_json(api.service_config(), "/p", {{"session", "s"}});
    if (error) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), *error);
    } else {
      ASSERT_TRUE(answer.ok()) << net_error_text(answer.error());
      // Success returns the whole parsed object, extra keys included.
      EXPECT_EQ(*answer, nlohmann::json::parse(reply.body));
    }
  }
}

// A body that is not JSON, including an empty one or a cut-off object, gives an other error whose
// text is the parser's position message ending in "at line N column M". The body itself never
// appears, which the SECRET check confirms.
TEST(PostJson, AnswerThatIsNotJsonGivesTheReadersMessage) {
  const std::regex form(R"(.+ at line \d+ column \d+)");
  for (const auto& [status, body] :
       {std::pair{200, "not json SECRET"}, {429, "slow down"}, {200, ""}, {401, "{"}}) {
    SCOPED_TRACE(body);
    test::HttpsServer api;
    api.route("POST", "/p", [&](const test::HttpRequest&) { return raw(status, body); });
    const auto answer = post_json(api.service_config(), "/p", nlohmann::json::object());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, NetError::Kind::other);
    EXPECT_TRUE(std::regex_match(answer.error().text, form)) << answer.error().text;
    EXPECT_EQ(answer.error().text.find("SECRET"), std::string::npos);
  }
}

TEST(PostJson, AcceptsAnswersUpTo8192Bytes) {
  const auto answer_of = [](std::size_t size) {
    const std::string frame = R"({"ok":true,"pad":""})";
    // The frame's quoted empty pad is 20 bytes, so size 8192 adds 8172 x's and the whole answer is
    // exactly 8192 bytes.
    return R"({"ok":true,"pad":")" + std::string(size - frame.size(), 'x') + "\"}";
  };
  const struct {
    std::size_t size;
    bool chunked;
    bool accepted;
  } cases[] = {{8192, false, true},
               {8193, false, false},
               {8192, true, true},
               {8193, true, false},
               {100000, true, false}};
  for (const auto& [size, chunked, accepted] : cases) {
    SCOPED_TRACE(std::to_string(size) + (chunked ? " chunked" : ""));
    test::HttpsServer api;
    auto reply = raw(200, answer_of(size));
    reply.chunked = chunked;
    // Chunks of 1000 bytes force the limit to apply to the total across chunks, not to each chunk,
    // and the 100000 case shows a long stream is cut off too.
    reply.chunk_size = 1000;
    api.route("POST", "/p", [&](const test::HttpRequest&) { return reply; });
    const auto answer = post_json(api.service_config(), "/p", nlohmann::json::object());
    if (accepted) {
      ASSERT_TRUE(answer.ok()) << net_error_text(answer.error());
      EXPECT_EQ((*answer)["pad"].get<std::string>().size(), size - 20);
    } else {
      ASSERT_FALSE(answer.ok());
      // Plain and chunked replies over the limit fail with the same error.
      EXPECT_EQ(answer.error(), NetError::other("answer too big"));
    }
  }
}

// A refused connection is offline, with a message naming the full URL on the configured API host.
TEST(PostJson, UnreachableHostIsOffline) {
  const auto answer = post_json(test::unreachable_service(), "/launcher/logout", {{"session", "s"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            NetError::offline("error sending request for url (https://api.emberwake.test/launcher/logout)"));
}

// offline becomes offline, and 429 becomes rate whatever its word. 500, 503 and a 404 carrying
// unavailable become unavailable. Any other non-empty word passes through, and an empty word or an
// other error becomes error and is logged as "http <status> <word>" or as the error's own text.
TEST(NetErrorWord, MapsFailuresAndLogsTheUnexplainedOnes) {
  const struct {
    NetError error;
    const char* word;
    const char* logged;  // the whole logged message, or empty for no line
  } cases[] = {
      {NetError::offline("error sending request for url (https://h/)"), "offline", ""},
      {NetError::http(429, ""), "rate", ""},
      {NetError::http(429, "slow"), "rate", ""},
      {NetError::http(404, "unavailable"), "unavailable", ""},
      {NetError::http(500, ""), "unavailable", ""},
      {NetError::http(503, "wrong"), "unavailable", ""},
      {NetError::http(401, "wrong"), "wrong", ""},
      {NetError::http(200, "emailtaken"), "emailtaken", ""},
      {NetError::http(200, ""), "error", "http 200 "},
      {NetError::http(403, ""), "error", "http 403 "},
      {NetError::other("answer too big"), "error", "answer too big"},
      {NetError::other("builder error for url (http://h/)"), "error", "builder error for url (http://h/)"},
  };
  for (const auto& [error, word, logged] : cases) {
    SCOPED_TRACE(net_error_text(error));
    // A fresh fixture starts with an empty log, so each case sees only its own line.
    test::LauncherFixture launcher;
    EXPECT_EQ(net_error_word(error), word);
    const auto log = launcher.log();
    if (std::string(logged).empty()) {
      EXPECT_EQ(log, "");
    } else {
      // The expected line is digits, a space, the message and a newline. Dots, parentheses and
      // backslashes in the message are escaped so they match literally, and the line for 200 ends
      // in a space because its word is empty.
      const std::regex line("\\d+ " + std::regex_replace(logged, std::regex(R"([.()\\])"), R"(\$&)") + "\n");
      EXPECT_TRUE(std::regex_match(log, line)) << log;
    }
  }
}

}  // namespace
}  // namespace ew
