/*
 * Tests the download and install pipeline against a local HTTPS server and a temporary folder. The
 * Installer fixture serves an archive and returns a PlatformBuild with its true size and digest.
 * It runs install_and_record into a game folder and keeps every progress report in order.
 * download_archive and install_into_folder are also called on their own. The cases cover size,
 * status and digest checks, progress pacing, replacing or refusing a folder, the install lock and
 * whatever lies at its name, foreign URLs, bad archives, unflushable files and the staging
 * folder's place.
 */
#include "game/install_pipeline.h"
#include "game/staging_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/game_folder.h"
#include "game/download.h"
#include "game/file_list.h"
#include "game/finish_install.h"
#include "game/game_fixtures.h"
#include "platform/watched_sync.h"
#include "support/https_server.h"
#include "support/plain_user.h"
#include "support/scoped_env.h"
#include "support/stuck_call.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::game_zip;
using test::HttpReply;
using test::HttpsServer;
using test::read_file;
using test::sha256_hex;
using test::TempDir;
using test::write_file;
using test::ZipBuilder;

// 2^20 bytes: the step that the download's progress reports are checked against.
constexpr std::uint64_t kMiB = 1048576;
// The longest any test waits on another thread, a held reply or a call before it gives up.
constexpr auto kBound = std::chrono::seconds(10);
// Its path is the one serve() registers on the test server.
const std::string kArchiveUrl = "https://dl.emberwake.test/builds/game.zip";

// One progress callback, with its phase stored as text.
struct Report {
  std::string phase;
  std::uint64_t got;
  std::uint64_t total;
};

// The failure's text, or nothing on success.
template <typename T>
std::optional<std::string> failure_text(const Result<T, InstallFault>& result) {
  if (result) return std::nullopt;
  return install_fault_text(result.error());
}

class Installer : public ::testing::Test {
 protected:
  // Points EW_LAUNCHER_HOME into this test's temporary folder before any install runs.
  Installer() { env.set("EW_LAUNCHER_HOME", (dir / "home").string()); }
  // Serves `bytes` as the archive and describes it truthfully.
  PlatformBuild serve(const std::string& bytes, HttpReply reply = {}) {
    // A reply with no body serves the archive itself, so a test can change only the status or
    // framing while the build still describes the archive truthfully.
    if (reply.body.empty()) reply.body = bytes;
    server.serve("/builds/game.zip", reply);
    return {kArchiveUrl, sha256_hex(bytes), bytes.size()};
  }
  // Appends each report to reports in call order. The function refers to this fixture, so it must
  // not be called after the test ends.
  ProgressFn recorder() {
    return [this](ProgressPhase phase, std::uint64_t got, std::uint64_t total) {
      reports.push_back({std::string(progress_phase_text(phase)), got, total});
    };
  }
  Result<nlohmann::json, InstallFault> install_with(const PlatformBuild& build, const ProgressFn& progress) {
    // Every install targets game() and passes build 1 on channel latest as the record's data.
    return install_and_record(service, runtime, app, build, game(), {.build = 1, .channel = "latest"},
                              progress);
  }
  std::optional<std::string> install(const PlatformBuild& build) {
    return failure_text(install_with(build, recorder()));
  }
  // The file list of the record as the install left it.
  std::vector<FileEntry> recorded() { return app.lock()->files.entries(); }
  std::filesystem::path game() const { return dir / "Games" / "Emberwake"; }
  std::filesystem::path staging() const { return dir / "Games" / ".Emberwake.download"; }

  TempDir dir;
  HttpsServer server;
  // Built from server, which must be declared above it, because members are initialized in
  // declaration order.
  ServiceConfig service = server.service_config();
  Runtime runtime;
  std::vector<Report> reports;
  test::ScopedEnv env;
  // Starts from a default Config. The install records into it through its lock.
  AppState app{Config{}};
};

TEST_F(Installer, DownloadFailsOnSizeStatusDigestAndBrokenConnections) {
  const std::string archive(100, 'a');
  HttpReply chunked;
  chunked.chunked = true;
  chunked.chunk_size = 30;
  struct Case {
    const char* what;
    HttpReply reply;
    std::uint64_t size;
    std::string sha256;
    std::string failure;
  };
  auto longer = chunked;
  // 105 bytes arrive against a declared 100, and the next case sends 99. Both must fail as size.
  longer.body = archive + "extra";
  auto shorter = chunked;
  shorter.body = archive.substr(0, 99);
  auto cut = HttpReply::text(200, archive);
  // The connection drops after 50 of the 100 bytes, which must show as a net failure.
  cut.cut_after = 50;
  auto other_digest = sha256_hex(archive);
  // Flips the last hex digit to whichever of 0 and 1 it is not, so the digest always differs by
  // exactly one character.
  other_digest[63] = other_digest[63] == '0' ? '1' : '0';
  const Case cases[] = {
      {"the whole archive", HttpReply::text(200, archive), 100, sha256_hex(archive), ""},
      {"more bytes than the size", longer, 100, sha256_hex(archive), "size"},
      {"fewer bytes than the size", shorter, 100, sha256_hex(archive), "size"},
      {"one digest character differs", HttpReply::text(200, archive), 100, other_digest, "sha256"},
      {"not found", HttpReply::text(404, "missing"), 100, sha256_hex(archive), "http 404"},
      {"server error", HttpReply::text(503, ""), 100, sha256_hex(archive), "http 503"},
      {"no content", HttpReply::text(204, ""), 100, sha256_hex(archive), "size"},
      {"connection cut", cut, 100, sha256_hex(archive), "net: "},
  };
  // Each case replaces the previous reply on the same route and downloads again into the same
  // file.
  for (const auto& c : cases) {
    server.serve("/builds/game.zip", c.reply);
    const auto failure = failure_text(
        download_archive(service, {kArchiveUrl, c.sha256, c.size}, dir / "download.zip", recorder()));
    if (c.failure.empty()) {
      EXPECT_FALSE(failure.has_value()) << c.what << ": " << *failure;
      EXPECT_EQ(read_file(dir / "download.zip"), archive) << c.what;
    } else {
      ASSERT_TRUE(failure.has_value()) << c.what;
      // Only the start of the text is compared, because the detail after "net: " can vary.
      EXPECT_TRUE(failure->starts_with(c.failure)) << c.what << ": " << *failure;
    }
  }
}

TEST_F(Installer, DownloadNeverWritesTheChunkThatCrossesTheSize) {
  HttpReply reply;
  reply.body = std::string(100, 'a');
  reply.chunked = true;
  // Chunks of 40 bytes complete at 40, 80 and 100. The third crosses the declared 90, so at most
  // 80 bytes may reach the disk.
  reply.chunk_size = 40;
  server.serve("/builds/game.zip", reply);
  const auto failure = failure_text(download_archive(
      service, {kArchiveUrl, sha256_hex(std::string(90, 'a')), 90}, dir / "download.zip", recorder()));
  ASSERT_EQ(failure, "size");
  // curl may join the server's chunks, so the file holds whole chunks below the size.
  EXPECT_LE(read_file(dir / "download.zip").size(), 80U);
}

TEST_F(Installer, DownloadReportsAtMostOncePerMebibyteAndAtTheEnd) {
  // 3 MiB plus 12345 bytes, so the end falls between whole mebibytes. Each byte is its index times
  // 7, truncated to a char.
  std::string archive((3 * kMiB) + 12345, '\0');
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 7);
  const auto build = serve(archive);
  ASSERT_TRUE(download_archive(service, build, dir / "download.zip", recorder()).ok());

  ASSERT_FALSE(reports.empty());
  std::uint64_t last = 0;
  for (const auto& report : reports) {
    EXPECT_EQ(report.phase, "download");
    EXPECT_EQ(report.total, archive.size());
    // Each report must be more than a mebibyte past the one before it, or else be the final full
    // size. Reports past 1, 2 and 3 MiB plus the end make the limit of four checked below.
    EXPECT_TRUE(report.got - last > kMiB || report.got == archive.size()) << report.got;
    last = report.got;
  }
  EXPECT_EQ(reports.back().got, archive.size());
  EXPECT_LE(reports.size(), 4U);
}

TEST_F(Installer, InstallsIntoAMissingFolderWithItsFilesListedAndRecorded) {
  const auto archive = game_zip("7");
  bool checked_before_the_swap = false;
  const auto installed =
      install_with(serve(archive), [&](ProgressPhase phase, std::uint64_t got, std::uint64_t total) {
        reports.push_back({std::string(progress_phase_text(phase)), got, total});
        // Notes whether the game folder is still absent when checking starts, which shows that the
        // check runs before the new game moves in.
        if (phase == ProgressPhase::check) checked_before_the_swap = !std::filesystem::exists(game());
      });
  ASSERT_TRUE(installed.ok()) << install_fault_text(installed.error());
  EXPECT_TRUE(checked_before_the_swap);
  EXPECT_TRUE(looks_like_game(game()));
  EXPECT_EQ(read_build(game()), 7);
  // The record lists exactly the files on disk: the archive's three files, with its two folders
  // not counted.
  EXPECT_EQ(recorded(), *scan_files(runtime, game()));
  EXPECT_EQ(recorded().size(), 3U);
  // The install saves what it records, so reading the configuration back gives the state held in
  // memory.
  EXPECT_EQ(load_config(), *app.lock());
  EXPECT_FALSE(std::filesystem::exists(staging()));

  // download, then one unpack per file (three files, two folders), then check once.
  std::vector<std::string> phases;
  phases.reserve(reports.size());
  for (const auto& report : reports) phases.push_back(report.phase);
  EXPECT_EQ(phases, (std::vector<std::string>{"download", "unpack", "unpack", "unpack", "check"}));
  // The last unpack report is counted against the archive's size and stays below it. The check
  // phase reports 0 of 1.
  EXPECT_EQ(reports[3].total, archive.size());
  EXPECT_LT(reports[3].got, archive.size());
  EXPECT_EQ(reports[4].got, 0U);
  EXPECT_EQ(reports[4].total, 1U);
}

TEST_F(Installer, ReplacesAnInstalledGameAndAcceptsAnEmptyFolder) {
  test::make_game_folder(game());
  write_file(game() / "old-only.txt", "old");
  // A staging folder left by an interrupted run must not block the install, and it is removed
  // afterwards.
  write_file(staging() / "stale" / "file", "left by an interrupted run");
  ASSERT_EQ(install(serve(game_zip("8"))), std::nullopt);
  EXPECT_EQ(read_build(game()), 8);
  EXPECT_EQ(recorded(), *scan_files(runtime, game()));
  EXPECT_FALSE(std::filesystem::exists(game() / "old-only.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Games" / "Emberwake.old"));
  EXPECT_FALSE(std::filesystem::exists(staging()));

  // An existing but empty folder is accepted as an install target, just as a missing one is.
  std::filesystem::remove_all(game());
  std::filesystem::create_directories(game());
  ASSERT_EQ(install(serve(game_zip("9"))), std::nullopt);
  EXPECT_EQ(read_build(game()), 9);
}

TEST_F(Installer, InstallsAnArchiveWithTheGameAtItsRoot) {
  // No top folder: the program and the data folder sit at the archive's root and still install
  // into game().
  const auto archive = ZipBuilder()
                           .file("Emberwake.exe", "program")
                           .folder("Emberwake_Data/")
                           .file("Emberwake_Data/a.bin", "a")
                           .file("build.txt", "12")
                           .bytes();
  ASSERT_EQ(install(serve(archive)), std::nullopt);
  EXPECT_EQ(read_build(game()), 12);
  EXPECT_EQ(read_file(game() / "Emberwake_Data" / "a.bin"), "a");
}

TEST_F(Installer, RefusesAFolderHoldingSomethingElseBeforeTouchingAnything) {
  const auto build = serve(game_zip("7"));
  write_file(game() / "notes.txt", "mine");
  EXPECT_EQ(install(build), "folder not empty");

  std::filesystem::remove_all(game());
  // A plain file where the folder should be is refused too, and it is left as it was.
  write_file(game(), "a plain file");
  EXPECT_EQ(install(build), "folder not empty");
  EXPECT_EQ(read_file(game()), "a plain file");

  // Nothing was requested, staged or reported, so the folder is checked before the download
  // starts.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_TRUE(reports.empty());
}

TEST_F(Installer, ASecondInstallIntoTheFolderFailsAtOnceAndLeavesTheFirstAlone) {
  const auto archive = game_zip("7");
  std::promise<void> downloading;
  std::promise<void> go_on;
  // Shared so that the route's handler can hold its own copy of the release signal.
  auto released = go_on.get_future().share();
  std::once_flag once;
  // call_once makes releasing safe to repeat, since a second set_value on the promise would throw.
  const auto let_go = [&] { std::call_once(once, [&] { go_on.set_value(); }); };
  // The handler signals that the first install is downloading, then holds its reply until released
  // or until kBound passes.
  server.route("GET", "/builds/game.zip", [&, released](const test::HttpRequest&) {
    downloading.set_value();
    // The wait's result is discarded, and after kBound the archive is sent anyway.
    static_cast<void>(released.wait_for(kBound));
    return HttpReply::text(200, archive);
  });
  const PlatformBuild build{kArchiveUrl, sha256_hex(archive), archive.size()};
  auto first =
      std::async(std::launch::async, [&] { return install_with(build, [](ProgressPhase, auto, auto) {}); });
  ASSERT_EQ(downloading.get_future().wait_for(kBound), std::future_status::ready);

  // A second install that waited for the lock would wait for the first, which waits for this one.
  test::expect_returns_within(
      kBound,
      [&] {
        const auto second = failure_text(install_into_folder(service, runtime, build, game(), recorder()));
        EXPECT_EQ(second, "folder in use");
      },
      let_go);
  // The second install reported no progress. The staging folder that remains belongs to the first
  // install.
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(std::filesystem::is_directory(staging()));  // the first one's
  let_go();

  ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
  const auto installed = failure_text(first.get());
  ASSERT_EQ(installed, std::nullopt);
  EXPECT_EQ(read_build(game()), 7);
  // One request in all: the second install never downloaded.
  EXPECT_EQ(server.requests().size(), 1U);
  // The lock is gone once the first install ends, so a third install into the same folder
  // succeeds.
  EXPECT_FALSE(std::filesystem::exists(install_lock_for(game())));
  EXPECT_EQ(install(serve(archive)), std::nullopt);
}

// The lock's name beside the folder is the launcher's: whatever lies there, no file elsewhere
// changes, and the install either goes on or says which file is in its way.
TEST_F(Installer, TakesTheLocksNameBackOrNamesWhatIsInTheWay) {
  namespace fs = std::filesystem;
  using Plant = void (*)(const fs::path& lock, const fs::path& outside);
  struct Case {
    const char* what;
    Plant plant;
    const char* in_the_way;  // the system's text after the lock's name, or nothing: installed
    // Set where only Unix modes stop the install. Such a case runs as a plain user, because root
    // is not stopped by a read-only folder.
    bool stopped_by_modes = false;
  };
  const Case cases[] = {
      {"a second name of a file elsewhere",
       [](const fs::path& lock, const fs::path& outside) { fs::create_hard_link(outside, lock); }, nullptr},
      {"a link", [](const fs::path& lock, const fs::path& outside) { fs::create_symlink(outside, lock); },
       nullptr},
      {"a link to nothing",
       [](const fs::path& lock, const fs::path& outside) {
         // A dangling link: the target is never created, and the check after the install confirms
         // that it still does not exist.
         fs::create_symlink(outside.parent_path() / "missing", lock);
       },
       nullptr},
      {"a pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       nullptr},
      {"a folder", [](const fs::path& lock, const fs::path&) { write_file(lock / "inside", "kept"); },
       "Is a directory"},
      {"a read-only parent",
       [](const fs::path& lock, const fs::path&) {
         // The plain user must be able to pass through the temporary folder to reach the games
         // folder.
         fs::permissions(lock.parent_path().parent_path(), fs::perms(0755));  // reachable by the other user
         // The games folder becomes read-only, so the plain user cannot create the lock inside it.
         fs::permissions(lock.parent_path(), fs::perms(0555));
       },
       "Permission denied", true},
  };
  const auto archive = game_zip("7");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty games folder.
    fs::remove_all(dir / "Games");
    fs::create_directories(dir / "Games");
    const auto outside = dir / "outside";
    write_file(outside, "someone else's");
    // Sets known modes so that the check below can tell whether the install changed them.
    fs::permissions(outside, fs::perms(0644));
    const auto lock = install_lock_for(game());
    c.plant(lock, outside);
    const auto build = serve(archive);
    // Counts the requests so far, so a refusing case can show that it downloaded nothing.
    const auto requests = server.requests().size();

    test::expect_returns(lock, [&] {
      const auto failure =
          c.stopped_by_modes ? test::as_plain_user([&] { return install(build); }) : install(build);
      if (c.in_the_way == nullptr) {
        EXPECT_EQ(failure, std::nullopt);
        EXPECT_EQ(read_build(game()), 7);
        // symlink_status also sees a dangling link, so the lock's name itself must be gone, not
        // just its target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
      } else {
        // A refusal names the lock and the system's text, and it stops before creating the game
        // folder or making any request.
        EXPECT_EQ(failure, "write: " + lock.string() + ": " + c.in_the_way);
        EXPECT_FALSE(fs::exists(game()));
        EXPECT_EQ(server.requests().size(), requests);
      }
    });
    EXPECT_EQ(read_file(outside), "someone else's");
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // A planted folder keeps its contents after the refusal.
    if (fs::is_directory(lock)) {
      EXPECT_EQ(read_file(lock / "inside"), "kept");
    }
    // Restores the games folder's write bit so that the next case can remove it.
    fs::permissions(dir / "Games", fs::perms(0755));
  }
}

TEST_F(Installer, RefusesAnArchiveOffTheDownloadHost) {
  auto build = serve(game_zip("7"));
  // Another host, another port, plain http and text that is not a URL are each refused. None of
  // them sends a request, and the games folder is never created.
  for (const std::string url :
       {"https://elsewhere.test/builds/game.zip", "https://dl.emberwake.test:8443/game.zip",
        "http://dl.emberwake.test/builds/game.zip", "not a url"}) {
    build.url = url;
    EXPECT_EQ(install(build), "not a download url") << url;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(game().parent_path()));
}

TEST_F(Installer, LeavesTheInstalledGameAloneWhenTheArchiveFailsItsChecks) {
  test::make_game_folder(game());
  write_file(game() / "build.txt", "5");
  const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    const char* what;
    std::string archive;
    std::string failure;
  };
  const Case cases[] = {
      {"no game in it", ZipBuilder().file("readme.txt", "x").folder("Emberwake_Data/").bytes(), "layout"},
      {"an empty archive", empty_zip, "layout"},
      {"the game two levels down",
       ZipBuilder().file("a/b/Emberwake.exe", "x").folder("a/b/Emberwake_Data/").bytes(), "layout"},
      {"an entry leaving the folder",
       ZipBuilder().file("Emberwake.exe", "x").folder("Emberwake_Data/").file("../escaped.txt", "x").bytes(),
       "zip entry outside the folder: ../escaped.txt"},
      {"not a zip archive", "just some bytes", "unzip: "},
  };
  for (const auto& c : cases) {
    const auto failure = install(serve(c.archive));
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_TRUE(failure->starts_with(c.failure)) << c.what << ": " << *failure;
    // After each refusal the old build 5 is still in place, nothing is recorded and staging is
    // cleared.
    EXPECT_EQ(read_build(game()), 5) << c.what;
    EXPECT_TRUE(recorded().empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(staging())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "Games" / "escaped.txt")) << c.what;
  }
}

// The new game's files reach the disk before it moves in: one the disk cannot keep stops the
// install while the old game is still in place. A full disk tells what the install needs: the
// archive and the unpacked files side by side.
TEST_F(Installer, LeavesTheInstalledGameAloneWhenTheNewGameCannotBeFlushed) {
  struct Case {
    int error;
    const char* text;  // a pattern, after "write: {file}: "
  };
  const Case cases[] = {
      {EIO, "Input/output error"},
      {ENOSPC, R"(No space left on device \(the install needs at least 3 MB, [1-9][0-9.]* [MG]B free\))"},
  };
  // 2.5 MB unpacked from an archive of a few kilobytes.
  const auto archive = ZipBuilder()
                           .file("Emberwake/Emberwake.exe", "program")
                           .file("Emberwake/Emberwake_Data/level.bin", std::string(2'500'000, 'L'))
                           .file("Emberwake/build.txt", "7")
                           .bytes();
  // Made canonical because the failure names the staged file with any links in the temporary
  // folder's path resolved, and the prefix check below compares the two exactly.
  const auto unflushable = std::filesystem::canonical(dir.path()) / "Games" / ".Emberwake.download" /
                           "stage" / "Emberwake" / "Emberwake_Data" / "level.bin";
  test::make_game_folder(game());
  write_file(game() / "build.txt", "5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Makes syncing this one staged file fail with the given error. The call with {} after the
    // install turns that off again.
    test::refuse_sync_of(unflushable, c.error);
    const auto failure = install(serve(archive));
    test::refuse_sync_of({});
    ASSERT_TRUE(failure.has_value());
    const auto named = "write: " + unflushable.string() + ": ";
    ASSERT_TRUE(failure->starts_with(named)) << *failure;
    // For ENOSPC the free amount must start with a nonzero digit, since the disk is not really
    // full. About 2.5 MB unpacked plus the small archive shows as 3 MB needed.
    EXPECT_THAT(failure->substr(named.size()), ::testing::MatchesRegex(c.text));
    EXPECT_EQ(read_build(game()), 5);
    EXPECT_TRUE(recorded().empty());
    EXPECT_FALSE(std::filesystem::exists(staging()));
  }
}

TEST(StagingFolder, LiesBesideTheInstallFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/games/Emberwake", "/games/.Emberwake.download"},
      {"/games/Emberwake/", "/games/.Emberwake.download"},
      {"/games/My Game/.", "/games/.My Game.download"},
      {"/games/..", "/games/.Emberwake.download"},
      {"/", "./.Emberwake.download"},
      {"Emberwake", ".Emberwake.download"},
  };
  // A trailing slash or "." is dropped before naming. A last part of "..", or the root, falls back
  // to the game's default name. The root and a bare name both give a relative staging path.
  for (const auto& [dir, staging] : cases) EXPECT_EQ(staging_folder_for(dir), staging) << dir;
}

}  // namespace
}  // namespace ew
