/*
 * Runs the launcher's account commands (sign_in, set_email, logout, refresh) against a scripted
 * HTTPS account API and checks four things: the request body sent, whether the answer resolves or
 * rejects, the in-memory record and the saved launcher.json. Each case builds its own
 * AccountWorld, so routes, recorded requests and the home folder never carry over between cases. A
 * LauncherFixture built on unreachable_service covers the offline path. Failure cases compare the
 * locked record with the starting config and expect no saved file, while success cases read the
 * file back through saved(). The last test drives every command against echoing replies and
 * searches the log for the password and session.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "account_test_support.h"
#include "core/config_parse.h"

namespace ew {
namespace {

using nlohmann::json;
using test::AccountWorld;
using test::HttpReply;
using test::HttpRequest;
using test::raw_json;

// A signed-in player who already answered the e-mail prompt.
Config signed_in_and_asked() {
  // Setting email_asked on top of signed_in (session s1, a name, a known e-mail) gives a fixed
  // baseline that the failure cases compare the record against.
  Config config = test::signed_in();
  config.email_asked = true;
  return config;
}

// Each pair is what the page typed and what must reach the API. Leading and trailing Unicode white
// space, including no-break, em, ideographic and paragraph-separator characters, is stripped,
// inner spaces stay, and an all-blank name is sent as an empty string rather than refused.
TEST(SignIn, TrimsTheNameButNeverThePassword) {
  const std::pair<const char*, const char*> names[] = {
      {" \t\nAsh\r\n ", "Ash"},
      {"\u00a0\u2003Ash\u3000\u2029", "Ash"},
      {"Ash Rowan", "Ash Rowan"},
      {"  ", ""},
      {"", ""},
      {"\u200bAsh", "\u200bAsh"},  // zero-width space is not white space
  };
  for (const auto& [typed, sent] : names) {
    SCOPED_TRACE(typed);
    AccountWorld world;
    world.api.route("POST", "/launcher/signin", [](const HttpRequest&) {
      // The reply carries a session, but the page's answer keeps only state and name, as the check
      // on the answer expects.
      return HttpReply::json({{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"session", "s9"}});
    });
    // The password has outer spaces, an inner space and a newline, and must reach the API byte for
    // byte, unlike the name.
    const auto answer = world.launcher.call("sign_in", {{"name", typed}, {"password", "  pass word \n"}});
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    EXPECT_EQ(answer.value, (json{{"state", "open"}, {"name", "Ash"}}));
    const auto requests = world.api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(json::parse(requests[0].body), (json{{"name", sent}, {"password", "  pass word \n"}}));
    // Success writes the record to disk with the session taken from the reply.
    ASSERT_TRUE(world.saved().has_value());
    EXPECT_EQ(world.saved()->session, "s9");
  }
}

// Each reply is paired with the word the page must get: a 401 passes its error word through, a 429
// becomes rate whatever its body says, an empty 503 becomes unavailable, and a 200 with ok false
// and no word becomes error.
TEST(SignIn, FailureLeavesTheRecordAsItWas) {
  const std::pair<HttpReply, const char*> cases[] = {
      {raw_json(401, R"({"ok":false,"error":"wrong"})"), "wrong"},
      {raw_json(429, R"({"ok":false,"error":"wrong"})"), "rate"},
      {raw_json(503, ""), "unavailable"},
      {raw_json(200, R"({"ok":false})"), "error"},
  };
  for (const auto& [reply, word] : cases) {
    SCOPED_TRACE(word);
    // Starting signed in means a failed sign-in that cleared or replaced the session would show
    // against the baseline.
    AccountWorld world(signed_in_and_asked());
    world.api.route("POST", "/launcher/signin", [&](const HttpRequest&) { return reply; });
    const auto answer = world.launcher.call("sign_in", {{"name", "Rowan"}, {"password", "pw"}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, word);
    EXPECT_EQ(*world.launcher.app.lock(), signed_in_and_asked());
    // saved() is empty only when launcher.json does not exist, so a failed sign-in must not write
    // the file at all.
    EXPECT_FALSE(world.saved().has_value());
  }
  // The host refuses every connection, so the command rejects with offline without any HTTP
  // exchange.
  test::LauncherFixture offline(signed_in_and_asked(), test::unreachable_service());
  EXPECT_EQ(offline.call("sign_in", {{"name", "Rowan"}, {"password", "pw"}}).value, "offline");
}

// Logout first clears the stored name, so when the sign-in reply has no name the answer falls back
// to the stored one, now empty, while the new session s2 is still saved.
TEST(SignIn, KeepsTheStoredNameWhenTheAnswerHasNone) {
  AccountWorld world(signed_in_and_asked());
  world.api.route("POST", "/launcher/signin", [](const HttpRequest&) {
    return HttpReply::json({{"ok", true}, {"session", "s2"}});
  });
  world.api.route("POST", "/launcher/logout", [](const HttpRequest&) {
    return HttpReply::json({{"ok", true}});
  });
  ASSERT_EQ(world.launcher.call("logout").value, nullptr);
  const auto answer = world.launcher.call("sign_in", {{"name", "Rowan"}, {"password", "pw"}});
  EXPECT_EQ(answer.value, (json{{"state", "open"}, {"name", ""}}));
  EXPECT_EQ(world.saved()->session, "s2");
}

// The three cases show that the presence of the email key, not its value, sets email_known: an
// address gives true, a missing key gives false with an empty address, and an empty address gives
// true. In every case email_asked becomes true and session s1 is kept.
TEST(SetEmail, StoresTheAnsweredAddressAndMarksThePromptAnswered) {
  const struct {
    const char* name;
    json answer;
    const char* email;
    bool email_known;
  } cases[] = {
      {"address answered", {{"ok", true}, {"email", "new@example.test"}}, "new@example.test", true},
      {"no address answered", {{"ok", true}}, "", false},
      {"empty address answered", {{"ok", true}, {"email", ""}}, "", true},
  };
  for (const auto& [name, reply, email, email_known] : cases) {
    SCOPED_TRACE(name);
    // Clearing the three e-mail fields means whatever is saved can only have come from the reply.
    Config config = signed_in_and_asked();
    config.email.clear();
    config.email_known = false;
    config.email_asked = false;
    AccountWorld world(config);
    world.api.route("POST", "/launcher/email", [&](const HttpRequest&) { return HttpReply::json(reply); });
    // The address is trimmed of its tab, spaces and newline before sending, but the password " pw
    // " goes out untouched.
    const auto answer =
        world.launcher.call("set_email", {{"password", " pw "}, {"email", "\t new@example.test \n"}});
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    EXPECT_EQ(answer.value, (json{{"email", email}}));
    EXPECT_EQ(json::parse(world.api.requests().at(0).body),
              (json{{"session", "s1"}, {"password", " pw "}, {"email", "new@example.test"}}));
    const auto saved = world.saved();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->email, email);
    EXPECT_EQ(saved->email_known, email_known);
    EXPECT_TRUE(saved->email_asked);
    EXPECT_EQ(saved->session, "s1");
  }
}

// Even a 401 neither signs the player out nor marks the prompt answered. A 409 passes its word
// through, and an empty 500 becomes unavailable.
TEST(SetEmail, FailureChangesNothingNotEvenOn401) {
  Config config = signed_in_and_asked();
  // email_asked starts false so that a failure which marked the prompt answered would show.
  config.email_asked = false;
  const std::pair<HttpReply, const char*> cases[] = {
      {raw_json(401, R"({"ok":false,"error":"password"})"), "password"},
      {raw_json(409, R"({"ok":false,"error":"emailtaken"})"), "emailtaken"},
      {raw_json(500, ""), "unavailable"},
  };
  for (const auto& [reply, word] : cases) {
    SCOPED_TRACE(word);
    AccountWorld world(config);
    world.api.route("POST", "/launcher/email", [&](const HttpRequest&) { return reply; });
    const auto answer = world.launcher.call("set_email", {{"password", "pw"}, {"email", "a@example.test"}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, word);
    EXPECT_EQ(*world.launcher.app.lock(), config);
    EXPECT_FALSE(world.saved().has_value());
  }
}

// Without a session the command still posts, sending an empty session, and relays the API's
// session word.
TEST(SetEmail, SendsAnEmptySessionWhenSignedOut) {
  AccountWorld world;
  world.api.route("POST", "/launcher/email",
                  [](const HttpRequest&) { return raw_json(401, R"({"ok":false,"error":"session"})"); });
  EXPECT_EQ(world.launcher.call("set_email", {{"password", "pw"}, {"email", "a@example.test"}}).value,
            "session");
  EXPECT_EQ(json::parse(world.api.requests().at(0).body)["session"], "");
}

// The route handler reads the saved file while the request is in flight, which proves the record
// was cleared and saved before the request went out. The 500 reply still resolves to null and
// leaves no log line.
TEST(Logout, SignsOutAndSavesBeforeItsRequest) {
  AccountWorld world(signed_in_and_asked());
  std::optional<Config> saved_at_request;
  world.api.route("POST", "/launcher/logout", [&](const HttpRequest&) {
    saved_at_request = world.saved();
    return raw_json(500, "");
  });
  const auto answer = world.launcher.call("logout");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nullptr);
  // The request still carries the old session s1 even though the record was already cleared, so
  // the session is taken before clearing.
  EXPECT_EQ(json::parse(world.api.requests().at(0).body), (json{{"session", "s1"}}));
  ASSERT_TRUE(saved_at_request.has_value());
  Config expected = signed_in_and_asked();
  expected.session.clear();
  expected.name.clear();
  expected.email.clear();
  expected.email_known = false;
  // All five account fields are reset, including email_asked, so the prompt is asked again after
  // the next sign-in.
  expected.email_asked = false;
  EXPECT_EQ(*saved_at_request, expected);
  EXPECT_EQ(*world.launcher.app.lock(), expected);
  EXPECT_EQ(world.launcher.log(), "");
}

// When the API is unreachable, the session is still cleared on disk and nothing is logged. When
// there is no session, no request is sent at all, yet the record is still saved.
TEST(Logout, AnswersNullWhenTheApiIsUnreachableOrThereIsNoSession) {
  {
    test::LauncherFixture unreachable(signed_in_and_asked(), test::unreachable_service());
    EXPECT_EQ(unreachable.call("logout").value, nullptr);
    EXPECT_EQ(parse_config(test::read_file(unreachable.home() / "launcher.json"))->session, "");
    EXPECT_EQ(unreachable.log(), "");
  }
  AccountWorld world;
  const auto answer = world.launcher.call("logout");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_TRUE(world.api.requests().empty());
  EXPECT_TRUE(world.saved().has_value());
}

// Refresh posts to /launcher/session and answers state and name on success. An empty 503 rejects
// with unavailable, while an unreachable API resolves to signin with offline true instead of
// rejecting.
TEST(Refresh, AnswersTheAccountCheck) {
  {
    AccountWorld world(signed_in_and_asked());
    world.api.route("POST", "/launcher/session", [](const HttpRequest&) {
      return HttpReply::json({{"ok", true}, {"state", "open"}, {"name", "Ash"}});
    });
    auto answer = world.launcher.call("refresh");
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    EXPECT_EQ(answer.value, (json{{"state", "open"}, {"name", "Ash"}}));

    // Routing the same path again on the same server changes the reply for the second refresh.
    world.api.route("POST", "/launcher/session", [](const HttpRequest&) { return raw_json(503, ""); });
    answer = world.launcher.call("refresh");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "unavailable");
  }
  test::LauncherFixture offline({}, test::unreachable_service());
  const auto answer = offline.call("refresh");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, (json{{"state", "signin"}, {"offline", true}}));
}

// The account API may echo what it was sent; none of it may reach the log.
TEST(AccountLog, HoldsNoPasswordAndNoSession) {
  // Both values share the SECRET marker, so a single search for it catches either one leaking.
  const std::string password = "pw-SECRET-1";
  const std::string session = "sess-SECRET-2";
  // The echoes cover a non-JSON body holding both values, an empty error word, a cut-off JSON 400
  // holding both values, and a successful reply carrying the session but padded past the 8192-byte
  // answer limit.
  const HttpReply echoes[] = {
      raw_json(200, "not json " + password + " " + session),
      raw_json(200, R"({"ok":false,"error":""})"),
      raw_json(400, R"({"ok":false,"detail":")" + password + session + "\""),
      raw_json(200, R"({"ok":true,"session":")" + session + R"(","name":"Ash","pad":")" +
                        std::string(9000, 'x') + "\"}"),
  };
  for (const auto& echo : echoes) {
    SCOPED_TRACE(echo.body.substr(0, 40));
    Config config;
    config.session = session;
    AccountWorld world(config);
    // All four paths answer with the same echo, so every command meets it and may log its failure.
    for (const char* path : {"/launcher/signin", "/launcher/email", "/launcher/session", "/launcher/logout"})
      world.api.route("POST", path, [&](const HttpRequest&) { return echo; });
    world.launcher.call("refresh");
    world.launcher.call("sign_in", {{"name", "Ash"}, {"password", password}});
    world.launcher.call("set_email", {{"password", password}, {"email", "a@example.test"}});
    world.launcher.call("logout");
    const auto log = world.launcher.log();
    // Requiring a non-empty log keeps the SECRET search from passing merely because nothing was
    // written.
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  }
  Config config;
  config.session = session;
  // The offline path must also write to the log, and must leave both values out of it.
  test::LauncherFixture offline(config, test::unreachable_service());
  offline.call("refresh");
  offline.call("sign_in", {{"name", "Ash"}, {"password", password}});
  offline.call("logout");
  EXPECT_FALSE(offline.log().empty());
  EXPECT_EQ(offline.log().find("SECRET"), std::string::npos) << offline.log();
}

}  // namespace
}  // namespace ew
