#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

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

// Notes, for every save, whether the record's lock was held while it was written.
class SaveWatch {
 public:
  explicit SaveWatch(AppState& app) {
    set_save_observer([this, &app] {
      // Asked from another thread: the saving thread may not try a lock it may hold.
      const bool locked = std::async(std::launch::async, [&app] { return app.locked(); }).get();
      std::lock_guard lock(mutex_);
      held_.push_back(locked);
    });
  }
  ~SaveWatch() { set_save_observer(nullptr); }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  std::vector<bool> held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> held_;
};

// Both hosts of a world where every command that saves succeeds; the session check answers
// `session_status`.
void serve_all(HttpsServer& server, int session_status) {
  const auto ok = [](const json& answer) {
    return [answer](const HttpRequest&) { return HttpReply::json(answer); };
  };
  server.route("POST", "/launcher/signin",
               ok({{"ok", true}, {"state", "open"}, {"name", "Ash"}, {"session", "s2"}}));
  server.route("POST", "/launcher/email", ok({{"ok", true}, {"email", "new@example.test"}}));
  server.route("POST", "/launcher/logout", ok({{"ok", true}}));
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

TEST(RecordSaves, EveryCommandThatChangesTheRecordSavesItUnderTheLock) {
  test::TempDir places;
  test::make_game_folder(places / "Found");
  const struct {
    const char* command;
    json args;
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
    SaveWatch watch(launcher.app);

    const auto answer = launcher.call(row.command, row.args);
    EXPECT_TRUE(answer.resolved) << answer.value;
    const auto held = watch.held();
    EXPECT_FALSE(held.empty()) << "nothing saved";
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(held[i]) << "save " << i << " ran unlocked";
    const auto saved = parse_config(test::read_file(launcher.home() / "launcher.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, *launcher.app.lock());
  }
}

}  // namespace
}  // namespace ew
