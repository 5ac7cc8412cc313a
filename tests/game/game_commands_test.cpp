/*
 * Tests the launcher's game commands against a local HTTPS server. Covered are fetching signed
 * manifests per deployment, the latest command's comparison of the installed copy with the
 * selected channel, install_game from download to saved record, and the text of progress events.
 * The GameCommands fixture builds the server before a LauncherFixture whose service is pointed at
 * that server. publish serves an archive plus a signed manifest naming it, and install_marker_game
 * plants a game folder and the config fields that describe it. Log checks go through log_messages,
 * which removes the time from each line.
 */
#include "game/install_command.h"
#include "game/latest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/config_parse.h"
#include "core/game_folder.h"
#include "game/game_fixtures.h"
#include "game/manifest.h"
#include "support/fake_shell.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::game_zip;
using test::HttpReply;
using test::HttpsServer;
using test::LauncherFixture;
using test::manifest_path;
using test::read_file;
using test::signed_manifest;
using test::windows_manifest_body;

// Each line loses everything up to and including its first space, so "T1 installed build 7" yields
// "installed build 7". A last line without a newline is taken whole, a trailing newline adds no
// empty message, and a line with no space is kept as it is.
std::vector<std::string> log_messages(const std::string& log) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < log.size()) {
    const auto end = log.find('\n', at);
    const auto line = log.substr(at, end - at);
    messages.push_back(line.substr(line.find(' ') + 1));  // without the time
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return messages;
}

class GameCommands : public ::testing::Test {
 protected:
  // Publishes a manifest for `deployment` offering `archive` as its windows build.
  void publish(const std::string& deployment, std::int64_t build, const std::string& archive,
               const std::string& extra = "") {
    // For build 7 the archive sits at "/builds/7.zip", and the manifest's archive URL carries the
    // same path.
    const std::string path = "/builds/" + std::to_string(build) + ".zip";
    server.serve(path, HttpReply::text(200, archive));
    // manifest_path gives each deployment its own location; the tests below serve "playtest" at
    // "/latest.json" and "test" at "/test/latest.json".
    server.serve(
        manifest_path(deployment),
        HttpReply::text(200, signed_manifest(windows_manifest_body(
                                 deployment, build, "https://dl.emberwake.test" + path, archive, extra))));
  }
  std::filesystem::path game() const { return launcher.dir / "Games" / "Emberwake"; }
  // Plants a game folder and sets the record's folder, channel and build to match it; the folder
  // is not scanned, so no file list is stored.
  void install_marker_game(const std::string& installed_channel, std::int64_t build) {
    test::make_game_folder(game());
    auto config = launcher.app.lock();
    config->install_dir = game().string();
    config->installed_channel = installed_channel;
    config->installed_build = build;
  }
  // Every event the shell saw must be a progress event; returns their phases in order.
  std::vector<std::string> progress_phases() const {
    std::vector<std::string> phases;
    for (const auto& [event, payload] : launcher.shell.events()) {
      EXPECT_EQ(event, "progress");
      phases.push_back(payload["phase"]);
    }
    return phases;
  }

  HttpsServer server;
  // Members are built in declaration order, so the server exists before dev_service_on points the
  // launcher at it.
  LauncherFixture launcher{Config{}, test::dev_service_on(server)};
};

// Each deployment is fetched from its own path and gives its own build. Signatures are checked
// against the deployment asked for.
TEST_F(GameCommands, FetchManifestFindsEachDeploymentWhereItLies) {
  const auto archive = game_zip("3");
  publish("playtest", 3, archive);
  publish("test", 4, archive);
  publish("qa-2", 5, archive);
  const std::pair<const char*, std::int64_t> cases[] = {{"playtest", 3}, {"test", 4}, {"qa-2", 5}};
  for (const auto& [deployment, build] : cases) {
    const auto manifest = fetch_manifest(launcher.service, deployment);
    ASSERT_TRUE(manifest.ok()) << deployment << ": " << manifest.error().text;
    EXPECT_EQ(manifest->build, build);
  }
  // A manifest signed for one deployment and served for another is refused.
  server.serve("/test/latest.json",
               HttpReply::text(200, signed_manifest(windows_manifest_body(
                                        "qa-2", 5, "https://dl.emberwake.test/x", archive))));
  // The body is signed for qa-2 but served where "test" is read, so it is refused with the channel
  // it names.
  EXPECT_EQ(fetch_manifest(launcher.service, "test").error(), NetError::other("wrong channel qa-2"));
  EXPECT_EQ(fetch_manifest(launcher.service, "none").error(), NetError::http(404, ""));
}

// sized measures a manifest with empty notes, then pads the notes by the difference; the size
// ASSERT confirms the padding reached the exact length. 65536 bytes parse, and 65537 give "too
// big".
TEST_F(GameCommands, FetchManifestReadsUpTo65536Bytes) {
  const auto sized = [](std::size_t size) {
    const auto with_notes = [](std::size_t length) {
      return signed_manifest(R"({"channel":"playtest","build":1,"notes":")" + std::string(length, 'n') +
                             "\"}");
    };
    const std::size_t base = with_notes(0).size();
    return with_notes(size - base);
  };
  const auto at_limit = sized(65536);
  ASSERT_EQ(at_limit.size(), 65536U);
  server.serve("/latest.json", HttpReply::text(200, at_limit));
  const auto read = fetch_manifest(launcher.service, "playtest");
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(read->build, 1);

  server.serve("/latest.json", HttpReply::text(200, sized(65537)));
  EXPECT_EQ(fetch_manifest(launcher.service, "playtest").error(), NetError::other("too big"));
}

// The manifest offers build 10 with minOnline 8. update is true when switching or when the
// installed build is below 10, so build 9 updates. required is true only below 8 without a switch:
// build 7 on latest is required, while build 2 switching to experimental is not.
TEST_F(GameCommands, LatestComparesTheInstalledCopyWithTheSelectedChannel) {
  struct Case {
    const char* what;
    const char* selected;
    bool present;
    const char* installed_channel;
    std::int64_t installed;
    bool switching, update, required;
  };
  // The manifest offers build 10 and allows build 8 and above online.
  const Case cases[] = {
      {"no game", "latest", false, "latest", 3, false, false, false},
      {"same build", "latest", true, "latest", 10, false, false, false},
      {"newer build offered", "latest", true, "latest", 9, false, true, false},
      {"below the online minimum", "latest", true, "latest", 7, false, true, true},
      {"adopted copy on experimental", "experimental", true, "", 10, true, true, false},
      {"switch below the minimum", "experimental", true, "latest", 2, true, true, false},
      {"switch back", "latest", true, "experimental", 12, true, true, false},
      {"stored channel in other case", "latest", true, "Experimental", 10, false, false, false},
  };
  const auto archive = game_zip("10");
  // Both deployments offer the same build, so only the selected channel differs between cases;
  // experimental reads the "test" deployment.
  publish("playtest", 10, archive, R"(,"minOnline":8)");
  publish("test", 10, archive, R"(,"minOnline":8)");
  for (const auto& c : cases) {
    std::filesystem::remove_all(game());
    install_marker_game(c.installed_channel, c.installed);
    // Without the marker game's data subfolder the copy counts as absent, while the recorded build
    // is still reported.
    if (!c.present) std::filesystem::remove_all(game() / "Emberwake_Data");
    launcher.app.lock()->channel = c.selected;

    const auto answer = launcher.call("latest");
    ASSERT_TRUE(answer.resolved) << c.what << ": " << answer.value;
    EXPECT_EQ(answer.value, (nlohmann::json{{"channel", c.selected},
                                            {"build", 10},
                                            {"version", "1.10"},
                                            {"notes", "notes"},
                                            {"size", archive.size()},
                                            {"installed", c.installed},
                                            {"present", c.present},
                                            {"switch", c.switching},
                                            {"update", c.update},
                                            {"required", c.required}}))
        << c.what;
  }
  // latest only reads: it writes no log line and saves no record.
  EXPECT_EQ(launcher.log(), "");
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
}

TEST_F(GameCommands, LatestAnswersAnErrorWordAndLogsWhichCheckFailed) {
  const auto archive = game_zip("10");
  const auto body = windows_manifest_body("playtest", 10, "https://dl.emberwake.test/b.zip", archive);
  auto tampered = nlohmann::json::parse(signed_manifest(body));
  // The body is swapped after signing, so the signature no longer matches what is served.
  tampered["body"] = windows_manifest_body("playtest", 11, "https://dl.emberwake.test/b.zip", archive);
  const auto bad_signature = tampered.dump();
  struct Case {
    HttpReply reply;
    const char* word;
    const char* logged;
  };
  // Answer words group the failures: 404 gives nochannel, 500, an unsigned body or a missing build
  // give error, and a bad signature or wrong channel give manifest. Each log line names the
  // manifest, the channel and the reason.
  const Case cases[] = {
      {HttpReply::text(404, ""), "nochannel", "latest.json (latest): http 404 "},
      {HttpReply::text(500, ""), "error", "latest.json (latest): http 500 "},
      {HttpReply::text(200, bad_signature), "manifest", "latest.json (latest): bad signature"},
      {HttpReply::text(200, signed_manifest(windows_manifest_body(
                                "test", 10, "https://dl.emberwake.test/b.zip", archive))),
       "manifest", "latest.json (latest): wrong channel test"},
      {HttpReply::text(200, R"({"body":"{}"})"), "error", "latest.json (latest): unsigned"},
      {HttpReply::text(200, signed_manifest(R"({"channel":"playtest","build":0})")), "error",
       "latest.json (latest): no build"},
  };
  for (const auto& c : cases) {
    server.serve("/latest.json", c.reply);
    const auto answer = launcher.call("latest");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, c.word) << c.logged;
    EXPECT_EQ(log_messages(launcher.log()).back(), c.logged);
  }
}

// A manifest without a Windows archive makes both commands answer "platform" without logging or
// choosing a folder.
TEST_F(GameCommands, LatestWithoutAWindowsArchiveAnswersPlatformSilently) {
  server.serve("/latest.json", HttpReply::text(200, signed_manifest(R"({"channel":"playtest","build":4})")));
  EXPECT_EQ(launcher.call("latest").value, "platform");
  EXPECT_EQ(launcher.call("install_game").value, "platform");
  EXPECT_EQ(launcher.log(), "");
  EXPECT_EQ(launcher.app.lock()->install_dir, "");
}

TEST_F(GameCommands, FailuresToReachTheDownloadHostAreOffline) {
  // The port of a server already destroyed, so connections to it fail.
  std::uint16_t closed_port = 0;
  {
    HttpsServer gone;
    closed_port = gone.port();
  }
  launcher.service.connect_to = test::connect_to_port(closed_port);
  EXPECT_EQ(launcher.call("latest").value, "offline");
  EXPECT_EQ(launcher.call("install_game").value, "offline");
  const auto messages = log_messages(launcher.log());
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_TRUE(messages[0].starts_with("latest.json (latest): offline: error sending request")) << messages[0];
  // The two calls log under different prefixes: latest adds the channel in brackets, install_game
  // does not.
  EXPECT_TRUE(messages[1].starts_with("latest.json: offline: error sending request")) << messages[1];
}

// With no folder chosen, the install goes to user/Games under the fixture folder. The answer's
// size is the sum of the three recorded file sizes. Progress starts with download and ends with a
// single check phase, and the download folder beside the game folder is removed.
TEST_F(GameCommands, InstallGameIntoTheDefaultFolderRecordsAndSavesTheBuild) {
  const auto archive = game_zip("7");
  publish("playtest", 7, archive);
  const auto answer = launcher.call("install_game");
  ASSERT_TRUE(answer.resolved) << answer.value;

  const auto dir = (launcher.dir / "user" / "Games" / "Emberwake").string();
  EXPECT_EQ(read_build(dir), 7);
  const auto saved = parse_config(read_file(launcher.home() / "launcher.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->install_dir, dir);
  EXPECT_EQ(saved->installed_build, 7);
  EXPECT_EQ(saved->installed_channel, "latest");
  ASSERT_EQ(saved->files.size(), 3U);
  std::uint64_t size = 0;
  for (const auto& file : saved->files) size += file.size;
  EXPECT_EQ(
      answer.value,
      (nlohmann::json{{"dir", dir}, {"chosen", true}, {"build", 7}, {"present", true}, {"size", size}}));

  EXPECT_EQ(log_messages(launcher.log()),
            (std::vector<std::string>{"installing build 7 (latest) into " + dir, "installed build 7"}));
  const auto phases = progress_phases();
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "check"), 1);
  EXPECT_EQ(phases.back(), "check");
  EXPECT_EQ(phases.front(), "download");
  EXPECT_FALSE(std::filesystem::exists(launcher.dir / "user" / "Games" / ".Emberwake.download"));
}

// Experimental fetches the "test" deployment, but the record stores the channel the user picked.
TEST_F(GameCommands, InstallGameOnExperimentalStoresThePickNotTheDeployment) {
  publish("test", 21, game_zip("21"));
  install_marker_game("latest", 20);
  launcher.app.lock()->channel = "experimental";
  ASSERT_TRUE(launcher.call("install_game").resolved);
  const auto config = *launcher.app.lock();
  EXPECT_EQ(config.installed_channel, "experimental");
  EXPECT_EQ(config.installed_build, 21);
  EXPECT_EQ(read_build(game()), 21);

  // A repair is the same call: same build, installed again.
  std::filesystem::remove(game() / "build.txt");
  // A repair installs the same build again and records a new file list, so check_files then finds
  // nothing bad.
  ASSERT_TRUE(launcher.call("install_game").resolved);
  EXPECT_EQ(read_build(game()), 21);
  EXPECT_EQ(launcher.call("check_files").value, nlohmann::json({{"known", true}, {"bad", 0}}));
}

// Each failure leaves the record unsaved and logs its text. A player's file in the folder gives
// "folder not empty", and an archive one byte short gives "size".
TEST_F(GameCommands, InstallGameFailuresKeepTheRecordAndLogTheirText) {
  const auto archive = game_zip("7");
  publish("playtest", 7, archive);
  test::write_file(game() / "notes.txt", "the player's own file");
  launcher.app.lock()->install_dir = game().string();

  EXPECT_EQ(launcher.call("install_game").value, "folder not empty");
  EXPECT_EQ(log_messages(launcher.log()).back(), "install failed: folder not empty");

  std::filesystem::remove(game() / "notes.txt");
  server.serve("/builds/7.zip", HttpReply::text(200, archive.substr(1)));
  EXPECT_EQ(launcher.call("install_game").value, "size");
  EXPECT_EQ(log_messages(launcher.log()).back(), "install failed: size");
  EXPECT_EQ(launcher.app.lock()->installed_build, 0);
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));

  server.serve("/latest.json", HttpReply::text(404, ""));
  EXPECT_EQ(launcher.call("install_game").value, "manifest");
  // A failed manifest fetch answers "manifest", while the log keeps the fetch error itself without
  // the "install failed" prefix.
  EXPECT_EQ(log_messages(launcher.log()).back(), "latest.json: http 404 ");
}

// After an unzip failure the default folder stays chosen in memory, and boot reports it as chosen,
// though no launcher.json is written.
TEST_F(GameCommands, InstallGameKeepsTheDefaultFolderInMemoryAfterAFailure) {
  publish("playtest", 7, "not a zip archive");
  const auto answer = launcher.call("install_game");
  EXPECT_FALSE(answer.resolved);
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("unzip: ")) << answer.value;
  EXPECT_EQ(launcher.app.lock()->install_dir, (launcher.dir / "user" / "Games" / "Emberwake").string());
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
  EXPECT_EQ(launcher.call("boot").value["install"]["chosen"], true);
}

TEST(EmitProgress, SendsOneProgressEventWithThePayload) {
  test::FakeShell shell;
  emit_progress(shell, ProgressPhase::download, 5, 10);
  const auto events = shell.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].first, "progress");
  EXPECT_EQ(events[0].second, nlohmann::json({{"phase", "download"}, {"got", 5}, {"total", 10}}));
}

// Keeps each payload as the text the page would receive.
class TextShell final : public ShellPort {
 public:
  // Stores each payload as dumped text, so the tests can check key order and spacing exactly.
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    texts.push_back(payload.dump());
  }
  void request_exit(int) override {}
  std::optional<std::string> pick_folder() override { return std::nullopt; }
  std::vector<std::string> texts;
};

// The largest 64-bit value goes through unchanged. Keys keep the order phase, got, total, and dump
// without indent adds no white space.
TEST(EmitProgress, WritesPhaseGotTotalInThatOrderWithoutWhiteSpace) {
  TextShell shell;
  emit_progress(shell, ProgressPhase::unpack, 18446744073709551615U, 0);
  emit_progress(shell, ProgressPhase::check, 0, 1);
  EXPECT_EQ(shell.texts,
            (std::vector<std::string>{R"({"phase":"unpack","got":18446744073709551615,"total":0})",
                                      R"({"phase":"check","got":0,"total":1})"}));
}

}  // namespace
}  // namespace ew
