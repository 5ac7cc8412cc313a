/*
 * Tests the development AccountApi in-process. Each request is a JSON object, and each reply
 * carries an HTTP-style status and a JSON body holding ok plus either the account or an error
 * word. Most cases build a fresh AccountApi from two_accounts, so no state leaks between them.
 * sign_in yields a random 64-character session, which session, logout and set_email then take.
 * parse_accounts is checked on its own, by how its error text begins for each bad accounts file.
 */
#include <gtest/gtest.h>

#include "dev-server/account_api.h"

namespace ew::dev {
namespace {

using nlohmann::json;

// Three accounts: one with an address, one without, and one whose last field marks it banned, as
// the sign-in cases show.
std::vector<Account> two_accounts() {
  return {{"Ash", "ash@emberwake.test", "ash-password", false},
          {"Rowan", "", "rowan-password", false},
          {"Cinder", "cinder@emberwake.test", "cinder-password", true}};
}

// Signs in and gives the session; after a recorded failure it gives an empty string, so the test
// can go on.
std::string session_of(AccountApi& api, const std::string& name, const std::string& password) {
  const auto reply = api.sign_in({{"name", name}, {"password", password}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.body.value("session", "");
}

struct SignInCase {
  const char* what;
  json request;
  int status;
  json body;  // without "session", which is random
};

TEST(DevAccountApi, SignInAnswersTheAccountOrAnErrorWord) {
  // The cases fix the order of checks. A malformed request or field type gives request, an empty
  // name or one no account can have gives name, and a short password gives password, all before
  // any lookup. Name and address match in any case, and text with an at sign is looked up only as
  // an address. A wrong password wins over banned, so only the right password reveals a ban.
  const SignInCase cases[] = {
      {"by name",
       {{"name", "Ash"}, {"password", "ash-password"}},
       200,
       {{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"email", "ash@emberwake.test"}}},
      {"name in another case",
       {{"name", "aSH"}, {"password", "ash-password"}},
       200,
       {{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"email", "ash@emberwake.test"}}},
      {"by address in another case",
       {{"name", "ASH@emberwake.test"}, {"password", "ash-password"}},
       200,
       {{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"email", "ash@emberwake.test"}}},
      {"account without an address",
       {{"name", "Rowan"}, {"password", "rowan-password"}},
       200,
       {{"ok", true}, {"state", "open"}, {"name", "Rowan"}, {"email", ""}}},
      {"wrong password",
       {{"name", "Ash"}, {"password", "ash-passworD"}},
       401,
       {{"ok", false}, {"error", "wrong"}}},
      {"password of another account",
       {{"name", "Ash"}, {"password", "rowan-password"}},
       401,
       {{"ok", false}, {"error", "wrong"}}},
      {"unknown name",
       {{"name", "Nobody"}, {"password", "ash-password"}},
       401,
       {{"ok", false}, {"error", "wrong"}}},
      {"an address never matches a name",
       {{"name", "Ash@"}, {"password", "ash-password"}},
       401,
       {{"ok", false}, {"error", "wrong"}}},
      {"name that no account can have",
       {{"name", "1ash"}, {"password", "ash-password"}},
       400,
       {{"ok", false}, {"error", "name"}}},
      {"empty name", {{"name", ""}, {"password", "ash-password"}}, 400, {{"ok", false}, {"error", "name"}}},
      {"password too short",
       {{"name", "Ash"}, {"password", "short"}},
       400,
       {{"ok", false}, {"error", "password"}}},
      {"banned account",
       {{"name", "Cinder"}, {"password", "cinder-password"}},
       403,
       {{"ok", false}, {"error", "banned"}}},
      {"banned account, wrong password",
       {{"name", "Cinder"}, {"password", "ash-password"}},
       401,
       {{"ok", false}, {"error", "wrong"}}},
      {"password not a string",
       {{"name", "Ash"}, {"password", 12345678}},
       400,
       {{"ok", false}, {"error", "request"}}},
      {"not an object", json::array({"Ash", "ash-password"}), 400, {{"ok", false}, {"error", "request"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AccountApi api(two_accounts());
    auto reply = api.sign_in(c.request);
    EXPECT_EQ(reply.status, c.status);
    // Only a 200 reply carries a session; it is checked for length and then dropped because its
    // value differs on every run.
    if (reply.status == 200) {
      EXPECT_EQ(reply.body["session"].get<std::string>().size(), 64u);
      reply.body.erase("session");
    }
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST(DevAccountApi, ASessionLivesFromSignInToLogout) {
  AccountApi api(two_accounts());
  const auto first = session_of(api, "Ash", "ash-password");
  const auto second = session_of(api, "ash@emberwake.test", "ash-password");
  // Each sign-in makes a new session, even for the same account.
  EXPECT_NE(first, second);

  const json account = {{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"email", "ash@emberwake.test"}};
  EXPECT_EQ(api.session({{"session", first}}).body, account);
  // After logout that session answers 401 with session, while another session of the same account
  // still works.
  EXPECT_EQ(api.logout({{"session", first}}).body, json({{"ok", true}}));
  const auto ended = api.session({{"session", first}});
  EXPECT_EQ(ended.status, 401);
  EXPECT_EQ(ended.body, json({{"ok", false}, {"error", "session"}}));
  EXPECT_EQ(api.session({{"session", second}}).body, account) << "other sessions stay";

  // Logging out an unknown session still succeeds. An empty session gives 401, but a request with
  // no session key gives 400.
  EXPECT_EQ(api.logout({{"session", "no-such-session"}}).status, 200);
  EXPECT_EQ(api.session({{"session", ""}}).status, 401);
  EXPECT_EQ(api.session(json::object()).status, 400);
}

struct EmailCase {
  const char* what;
  const char* password;
  const char* email;
  int status;
  json body;
  const char* stored;  // Rowan's address afterwards
};

TEST(DevAccountApi, EmailChangesAreCheckedBeforeTheyAreStored) {
  // Rowan starts with no address, so stored stays empty after every refused change. The password
  // must be the signed-in account's own: another account's password gives 403 here, where sign-in
  // gives 401. An address needs exactly one at sign, text before it, a dot in the domain but not
  // at its end, and no blank. An address that another account holds, in any case, gives 409.
  const EmailCase cases[] = {
      {"new address",
       "rowan-password",
       "rowan@emberwake.test",
       200,
       {{"ok", true}, {"email", "rowan@emberwake.test"}},
       "rowan@emberwake.test"},
      {"address of another account, in another case",
       "rowan-password",
       "ASH@emberwake.test",
       409,
       {{"ok", false}, {"error", "emailtaken"}},
       ""},
      {"wrong password",
       "ash-password",
       "rowan@emberwake.test",
       403,
       {{"ok", false}, {"error", "wrong"}},
       ""},
      {"password too short",
       "rowan",
       "rowan@emberwake.test",
       400,
       {{"ok", false}, {"error", "password"}},
       ""},
      {"no at sign", "rowan-password", "rowan.emberwake.test", 400, {{"ok", false}, {"error", "email"}}, ""},
      {"two at signs",
       "rowan-password",
       "rowan@@emberwake.test",
       400,
       {{"ok", false}, {"error", "email"}},
       ""},
      {"nothing before the at sign",
       "rowan-password",
       "@emberwake.test",
       400,
       {{"ok", false}, {"error", "email"}},
       ""},
      {"domain without a dot",
       "rowan-password",
       "rowan@localhost",
       400,
       {{"ok", false}, {"error", "email"}},
       ""},
      {"domain ending in a dot",
       "rowan-password",
       "rowan@emberwake.",
       400,
       {{"ok", false}, {"error", "email"}},
       ""},
      {"blank inside",
       "rowan-password",
       "row an@emberwake.test",
       400,
       {{"ok", false}, {"error", "email"}},
       ""},
      {"empty", "rowan-password", "", 400, {{"ok", false}, {"error", "email"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AccountApi api(two_accounts());
    const auto session = session_of(api, "Rowan", "rowan-password");
    const auto reply = api.set_email({{"session", session}, {"password", c.password}, {"email", c.email}});
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    // Reading the account through its session shows whether the change was stored.
    EXPECT_EQ(api.session({{"session", session}}).body["email"], c.stored);
  }
}

TEST(DevAccountApi, AnAddressChangeNeedsALiveSessionAndFreesTheOldAddress) {
  AccountApi api(two_accounts());
  const json change = {{"session", "no-such-session"}, {"password", "ash-password"}, {"email", "a@b.test"}};
  // An unknown session is refused before the password or the address is looked at.
  EXPECT_EQ(api.set_email(change).status, 401);
  EXPECT_EQ(api.set_email(change).body, json({{"ok", false}, {"error", "session"}}));

  const auto ash = session_of(api, "Ash", "ash-password");
  // An account's current address does not count as taken.
  EXPECT_EQ(
      api.set_email({{"session", ash}, {"password", "ash-password"}, {"email", "ash@emberwake.test"}}).status,
      200)
      << "keeping one's own address";
  EXPECT_EQ(api.set_email({{"session", ash}, {"password", "ash-password"}, {"email", "ember@emberwake.test"}})
                .status,
            200);
  // After a change the new address signs in and the old one no longer does.
  EXPECT_EQ(session_of(api, "ember@emberwake.test", "ash-password").empty(), false);
  EXPECT_EQ(api.sign_in({{"name", "ash@emberwake.test"}, {"password", "ash-password"}}).status, 401);

  const auto rowan = session_of(api, "Rowan", "rowan-password");
  const auto taken =
      api.set_email({{"session", rowan}, {"password", "rowan-password"}, {"email", "ash@emberwake.test"}});
  // The address Ash gave up can now go to another account.
  EXPECT_EQ(taken.status, 200) << "the address Ash gave up is free again";
}

struct AccountsFileCase {
  const char* what;
  json file;
  const char* error_start;  // nullptr: accepted
};

// Every account in the file is validated, and duplicate names or addresses are found across
// accounts in any case. A 17-character name fails, a seven-character password is too short, the
// address may be empty and banned is optional.
TEST(DevAccountApi, AccountsFilesAreCheckedWhole) {
  const json ash = {{"name", "Ash"}, {"email", "ash@emberwake.test"}, {"password", "ash-password"}};
  // Copies the valid account with one key replaced, so each case differs from it in a single
  // field.
  auto with = [&](const char* key, const json& value) {
    json changed = ash;
    changed[key] = value;
    return changed;
  };
  const AccountsFileCase cases[] = {
      {"one account", {{"accounts", {ash}}}, nullptr},
      {"no address", {{"accounts", {with("email", "")}}}, nullptr},
      {"banned flag", {{"accounts", {with("banned", true)}}}, nullptr},
      {"no accounts key", {{"users", {ash}}}, "no \"accounts\" array"},
      {"password missing", {{"accounts", {json{{"name", "Ash"}, {"email", ""}}}}}, "an account needs"},
      {"banned not a flag", {{"accounts", {with("banned", "yes")}}}, "\"banned\" is true or false"},
      {"name with a blank", {{"accounts", {with("name", "A sh")}}}, "bad account name"},
      {"name of 17 characters", {{"accounts", {with("name", "Abcdefghijklmnopq")}}}, "bad account name"},
      {"bad address", {{"accounts", {with("email", "ash")}}}, "bad address"},
      {"short password", {{"accounts", {with("password", "1234567")}}}, "password too short"},
      {"name twice, in another case",
       {{"accounts", {ash, json{{"name", "ASH"}, {"email", ""}, {"password", "ash-password"}}}}},
       "name used twice"},
      {"address twice, in another case",
       {{"accounts",
         {ash, json{{"name", "Rowan"}, {"email", "Ash@Emberwake.test"}, {"password", "rowan-password"}}}}},
       "address used twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto accounts = parse_accounts(c.file);
    if (c.error_start == nullptr) {
      EXPECT_TRUE(accounts.ok()) << (accounts.ok() ? "" : accounts.error());
    } else {
      ASSERT_FALSE(accounts.ok());
      // rfind at position 0 checks only that the error starts with the expected text, so the
      // message may carry more detail after it.
      EXPECT_EQ(accounts.error().rfind(c.error_start, 0), 0u) << accounts.error();
    }
  }
}

}  // namespace
}  // namespace ew::dev
