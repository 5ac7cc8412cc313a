/*
 * Checks that each command that changes the launcher record writes launcher.json. For each row a
 * fresh HTTPS server answers sign-in, email, logout and session checks, and serves a signed
 * manifest with its build-7 archive. A signed-in LauncherFixture uses that server and has its
 * launcher.json deleted before the command runs. The command must resolve and recreate the file,
 * which must then parse to exactly the record held in memory under the app lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account/account_test_support.h"
#include "core/config_file.h"
#include "core/config_parse.h"
#include "game/game_fixtures.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using nlohmann::json;
using test::HttpReply;
using test::HttpRequest;
using test::HttpsServer;
using test::LauncherFixture;

// Both hosts of a world where every command that saves succeeds; the session check answers
// `session_status`.
void serve_all(HttpsServer& server, int session_status) {
  // Turns a fixed answer into a handler that gives it for any request.
  const auto ok = [](const json& answer) {
    return [answer](const HttpRequest&) { return HttpReply::json(answer); };
  };
  server.route("POST", "/launcher/signin",
               ok({{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"session", "s2"}}));
  server.route("POST", "/launcher/email", ok({{"ok", true}, {"email", "new@example.test"}}));
  server.route("POST", "/launcher/logout", ok({{"ok", true}}));
  // 200 answers an open session; any other status gives that status with a body whose ok is false.
  server.route("POST", "/launcher/session", [session_status](const HttpRequest&) {
    return session_status == 200 ? HttpReply::json({{"ok", true}, {"state", "open"}, {"name", "Ash"}})
                                 : test::raw_json(session_status, R"({"ok":false})");
  });
  const auto archive = test::game_zip("7");
  server.serve("/builds/7.zip", HttpReply::text(200, archive));
  server.serve(test::manifest_path("playtest"),
               HttpReply::text(200, test::signed_manifest(test::windows_manifest_body(
                                        "playtest", 7, "https://dl.emberwake.test/builds/7.zip", archive))));
}

// Saving under the lock is held by save_state's signature; this holds that every command that
// changes the record does save it.
TEST(RecordSaves, EveryCommandThatChangesTheRecordSavesIt) {
  test::TempDir places;
  // Found holds a game folder for adopt to take; Other is never made, for decline.
  test::make_game_folder(places / "Found");
  const struct {
    const char* command;
    json args;
    // The session check answers 200 unless a row says otherwise.
    int session_status = 200;
  } cases[] = {
      {"set_close", {{"on", false}}},
      {"set_folder", {{"path", (places / "Games").string()}}},
      {"email_later", json::object()},
      {"set_channel", {{"channel", "experimental"}}},
      {"adopt", {{"path", (places / "Found").string()}}},
      {"decline", {{"path", (places / "Other").string()}}},
      {"sign_in", {{"name", "Ash"}, {"password", "pw"}}},
      {"set_email", {{"password", "pw"}, {"email", "new@example.test"}}},
      {"logout", json::object()},
      {"refresh", json::object()},
      {"refresh", json::object(), 401},
      {"play", json::object(), 401},
      {"install_game", json::object()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.command) + " " + row.args.dump() + " session " +
                 std::to_string(row.session_status));
    HttpsServer server;
    serve_all(server, row.session_status);
    LauncherFixture launcher(test::signed_in(), test::dev_service_on(server));
    // Removed so that only a save made by this command can bring the file back.
    std::filesystem::remove(launcher.home() / "launcher.json");

    const auto answer = launcher.call(row.command, row.args);
    EXPECT_TRUE(answer.resolved) << answer.value;
    ASSERT_TRUE(std::filesystem::exists(launcher.home() / "launcher.json")) << "nothing saved";
    const auto saved = parse_config(test::read_file(launcher.home() / "launcher.json"));
    ASSERT_TRUE(saved.has_value());
    // The file must equal the in-memory record, read under its lock.
    EXPECT_EQ(*saved, *launcher.app.lock());
  }
}

}  // namespace
}  // namespace ew
