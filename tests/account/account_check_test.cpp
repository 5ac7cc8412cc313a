/*
 * Tests `fetch_status` and `apply_account_answer` against a served test API and a launcher
 * fixture. Each table-driven test builds a fresh world per case, so one case's requests, log lines
 * and saved launcher.json cannot leak into the next. Without a session, the status endpoint is
 * asked by GET and nothing is saved. With a session, the session is posted, and the reply decides
 * whether the record is saved and with which session.
 */
#include <gtest/gtest.h>

#include "account/account_check.h"
#include "account_test_support.h"
#include "core/config_parse.h"

namespace ew {
namespace {

using nlohmann::json;
using test::AccountWorld;
using test::HttpReply;
using test::raw_json;

using test::signed_in;

// The check answered the expected status record, or failed with the expected error word.
template <class Outcome>
void expect_outcome(const Outcome& status, const Outcome& expected) {
  // Asserting first means the value or the error is read only on the side that holds it. The
  // failure message prints whichever one the status actually has.
  ASSERT_EQ(status.ok(), expected.ok()) << (status.ok() ? status->dump() : status.error());
  if (expected.ok()) {
    EXPECT_EQ(*status, *expected);
  } else {
    EXPECT_EQ(status.error(), expected.error());
  }
}

TEST(FetchStatusWithoutSession, AsksWhetherTheHostAnswersJson) {
  // Replies that parse as JSON but carry no usable status fall back to sign-in. A body of 4096
  // bytes is still taken: 4094 characters plus two quotes is exactly 4096, while one more byte
  // fails as too big. 401, 403 and 400 fail with one log line naming the code. 404 and 503 read as
  // unavailable, and 429 as rate limited, with no log line.
  const struct {
    const char* name;
    HttpReply reply;
    Result<json, std::string> expected;
    const char* logged;  // part of the one log line, or empty for none
  } cases[] = {
      {"an error object", raw_json(200, R"({"ok":false})"), json{{"state", "signin"}}, ""},
      {"an array", raw_json(200, "[]"), json{{"state", "signin"}}, ""},
      {"a number", raw_json(200, "42"), json{{"state", "signin"}}, ""},
      {"4096 bytes", raw_json(200, "\"" + std::string(4094, 'x') + "\""), json{{"state", "signin"}}, ""},
      {"4097 bytes", raw_json(200, "\"" + std::string(4095, 'x') + "\""), fail("error"), " too big\n"},
      {"empty", raw_json(200, ""), fail("error"), " at line 1 column 1\n"},
      {"not JSON", raw_json(200, "<html>"), fail("error"), " at line 1 column 1\n"},
      {"401", raw_json(401, R"({"ok":false})"), fail("error"), " http 401 \n"},
      {"403", raw_json(403, ""), fail("error"), " http 403 \n"},
      {"400", raw_json(400, ""), fail("error"), " http 400 \n"},
      {"404", raw_json(404, ""), fail("unavailable"), ""},
      {"503", raw_json(503, ""), fail("unavailable"), ""},
      {"429", raw_json(429, ""), fail("rate"), ""},
  };
  for (const auto& [name, reply, expected, logged] : cases) {
    SCOPED_TRACE(name);
    AccountWorld world;
    world.api.serve("/launcher/status", reply);
    const auto status = fetch_status(world.launcher.app, world.launcher.service);
    expect_outcome(status, expected);
    const auto log = world.launcher.log();
    // An empty `logged` means the case must log nothing; otherwise it must log exactly one line,
    // ending in the given text.
    if (std::string(logged).empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_TRUE(log.ends_with(logged)) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
    // Every case, failing or not, makes exactly one GET to the status target and saves no launcher
    // record.
    const auto requests = world.api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/launcher/status");
    EXPECT_FALSE(world.saved().has_value());
  }
}

// An unreachable host is not an error here. The status sends the player to sign-in, marked
// offline, with no log line and no launcher.json written.
TEST(FetchStatusWithoutSession, UnreachableHostMeansSignInOffline) {
  test::LauncherFixture launcher({}, test::unreachable_service());
  const auto status = fetch_status(launcher.app, launcher.service);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, (json{{"state", "signin"}, {"offline", true}}));
  EXPECT_EQ(launcher.log(), "");
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
}

TEST(FetchStatusWithSession, TakesTheAccountApisVerdict) {
  // A 200 with ok true saves the record, taking the reply's session when it carries one (s2) and
  // keeping the old one otherwise. A JSON 401 signs the player out and saves an empty session.
  // Every other reply, including a 401 that is not JSON, fails, saves nothing and leaves the
  // record as `signed_in()` gave it.
  const struct {
    const char* name;
    HttpReply reply;
    Result<json, std::string> expected;
    std::optional<std::string> saved_session;  // nothing: the record is not saved
  } cases[] = {
      {"accepted with a new session", raw_json(200, R"({"ok":true,"state":"open","session":"s2"})"),
       json{{"state", "open"}, {"name", "Ash"}}, "s2"},
      {"accepted with its own state", raw_json(200, R"({"ok":true,"state":"banned","name":"Rowan"})"),
       json{{"state", "banned"}, {"name", "Rowan"}}, "s1"},
      {"rejected with 401", raw_json(401, R"({"ok":false,"error":"session"})"), json{{"state", "signin"}},
       ""},
      {"401 that is not JSON", raw_json(401, "denied"), fail("error"), std::nullopt},
      {"429", raw_json(429, R"({"ok":false})"), fail("rate"), std::nullopt},
      {"502", raw_json(502, ""), fail("unavailable"), std::nullopt},
      {"403 banned", raw_json(403, R"({"ok":false,"error":"banned"})"), fail("banned"), std::nullopt},
      {"200 without ok", raw_json(200, R"({"state":"open"})"), fail("error"), std::nullopt},
  };
  for (const auto& [name, reply, expected, saved_session] : cases) {
    SCOPED_TRACE(name);
    AccountWorld world(signed_in());
    world.api.route("POST", "/launcher/session", [&](const test::HttpRequest&) { return reply; });
    const auto status = fetch_status(world.launcher.app, world.launcher.service);
    expect_outcome(status, expected);
    const auto requests = world.api.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request body carries only the session held by the signed-in record, and nothing else.
    EXPECT_EQ(json::parse(requests[0].body), (json{{"session", "s1"}}));

    const auto saved = world.saved();
    ASSERT_EQ(saved.has_value(), saved_session.has_value());
    // Whatever was saved must equal the in-memory record, and the saved email and email_known must
    // survive the session change. Without a save, the in-memory record must be unchanged.
    const auto record = *world.launcher.app.lock();
    if (saved) {
      EXPECT_EQ(*saved, record);
      EXPECT_EQ(saved->session, *saved_session);
      EXPECT_EQ(saved->email, "ash@example.test");
      EXPECT_TRUE(saved->email_known);
    } else {
      EXPECT_EQ(record, signed_in());
    }
  }
}

// With a session, an unreachable API keeps the player signed in, reported as offline. It logs the
// failed URL on one line and neither saves nor changes the record.
TEST(FetchStatusWithSession, UnreachableApiKeepsThePlayerSignedIn) {
  test::LauncherFixture launcher(signed_in(), test::unreachable_service());
  const auto status = fetch_status(launcher.app, launcher.service);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, (json{{"state", "offline"}, {"name", "Ash"}}));
  const auto log = launcher.log();
  EXPECT_TRUE(log.ends_with(
      " api unreachable: error sending request for url (https://api.emberwake.test/launcher/session)\n"))
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
  EXPECT_EQ(*launcher.app.lock(), signed_in());
}

TEST(ApplyAccountAnswer, StoresWhatTheAnswerCarriesAndSaves) {
  // A name or session missing from the answer, or of a non-string type, keeps the stored one,
  // while an empty string replaces it. A missing or non-string state becomes "open", but an empty
  // state passes through as is. A null email leaves email_known false, while an empty one sets it
  // true.
  const struct {
    json answer;
    json reply;
    const char* name;
    const char* email;
    bool email_known;
    const char* session;
  } cases[] = {
      {{{"ok", true}}, {{"state", "open"}, {"name", "Ash"}}, "Ash", "", false, "old"},
      {{{"ok", true}, {"state", ""}}, {{"state", ""}, {"name", "Ash"}}, "Ash", "", false, "old"},
      {{{"ok", true}, {"state", 3}}, {{"state", "open"}, {"name", "Ash"}}, "Ash", "", false, "old"},
      {{{"ok", true}, {"name", 5}, {"email", nullptr}, {"session", false}},
       {{"state", "open"}, {"name", "Ash"}},
       "Ash",
       "",
       false,
       "old"},
      {{{"ok", true}, {"name", ""}}, {{"state", "open"}, {"name", ""}}, "", "", false, "old"},
      {{{"ok", true}, {"email", ""}}, {{"state", "open"}, {"name", "Ash"}}, "Ash", "", true, "old"},
      {{{"ok", true}, {"state", "open"}, {"name", "Rowan"}, {"email", "r@example.test"}, {"session", "new"}},
       {{"state", "open"}, {"name", "Rowan"}},
       "Rowan",
       "r@example.test",
       true,
       "new"},
  };
  for (const auto& [answer, reply, name, email, email_known, session] : cases) {
    SCOPED_TRACE(answer.dump());
    // Each case starts from a record named Ash with session "old", so that a kept value can be
    // told from a replaced one.
    Config config;
    config.name = "Ash";
    config.session = "old";
    test::LauncherFixture launcher(config);
    EXPECT_EQ(apply_account_answer(launcher.app, answer), reply);
    const auto saved = parse_config(test::read_file(launcher.home() / "launcher.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, name);
    EXPECT_EQ(saved->email, email);
    EXPECT_EQ(saved->email_known, email_known);
    EXPECT_EQ(saved->session, session);
    // The saved file and the locked in-memory record must match, so what is applied is also what
    // is written.
    EXPECT_EQ(*saved, *launcher.app.lock());
  }
}

}  // namespace
}  // namespace ew
