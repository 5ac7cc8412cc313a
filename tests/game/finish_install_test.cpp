#include "game/finish_install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/launcher_state.h"
#include "core/config_file.h"
#include "core/pending_record.h"
#include "game/file_list.h"
#include "game/staging_names.h"
#include "game/whole_swap.h"
#include "platform/watched_sync.h"
#include "support/fake_shell.h"
#include "support/plain_user.h"
#include "support/save_record.h"
#include "support/scoped_env.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using test::complete_version;
using test::make_version;
using test::read_file;
using test::write_file;

const ProgressFn kQuiet = [](ProgressPhase, std::uint64_t, std::uint64_t) {};

// An install of build 2 about to end: build 1 in the folder and the record, build 2 unpacked in
// the staging folder.
class FinishInstall : public ::testing::Test {
 protected:
  FinishInstall() {
    env.set("EW_LAUNCHER_HOME", home().string());
    stage_update();
  }
  void stage_update() {
    fs::remove_all(dir / "Games");
    make_version(game(), "1");
    make_version(root(), "2");
    Runtime runtime;  // its threads end here, before a test forks
    Config config;
    config.install_dir = game().string();
    config.installed_build = 1;
    config.files = *scan_files(runtime, game());
    test::save_record(config);
  }
  fs::path home() const { return dir / "home"; }
  fs::path game() const { return dir / "Games" / "Emberwake"; }
  fs::path root() const { return staging_folder_for(game()) / "stage" / "Emberwake"; }
  fs::path pending() const { return pending_record_path(home()); }

  // The record and the folder after the next start agree, and a clean install of build 3 goes
  // through and leaves nothing of the earlier ones.
  void expect_agreement_after_a_start(const std::string& build) {
    test::FakeShell shell;
    const auto started = setup_state(shell);
    const Config saved = *started->app.lock();
    EXPECT_EQ(complete_version(game()), build);
    EXPECT_EQ(std::to_string(saved.installed_build), build);
    EXPECT_TRUE(verify_installed_files(started->runtime, game(), saved.files.entries()).empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending())));

    fs::remove_all(staging_folder_for(game()));
    make_version(root(), "3");
    const auto again = finish_install(started->runtime, started->app, root(), game(), {3, "latest"}, kQuiet);
    ASSERT_TRUE(again.ok()) << install_fault_text(again.error());
    EXPECT_EQ(complete_version(game()), "3");
    EXPECT_EQ(load_config().installed_build, 3);
    EXPECT_FALSE(fs::exists(previous_folder_for(game())));
  }

  test::TempDir dir;
  test::ScopedEnv env;
};

enum class KillAt { listing, moves, never };

// The end of an install killed at each of its steps, on the exchanging path and on the renaming
// one: after the next start the record names the game in the folder.
TEST_F(FinishInstall, LeavesTheRecordNamingTheGameInTheFolderAfterAKillAtAnyStep) {
  test::TempDir probe;
  const bool can_exchange = test::system_can_exchange(probe);
  struct Case {
    const char* what;
    bool exchange;
    KillAt kill;
    int moves;  // made before the kill
    std::string folder;
  };
  const Case cases[] = {
      {"as the new files are about to be listed", true, KillAt::listing, 0, "1"},
      {"with the pending record written, before the exchange", true, KillAt::moves, 0, "1"},
      {"right after the exchange", true, KillAt::moves, 1, "2"},
      {"not at all", true, KillAt::never, 0, "2"},
      {"with the pending record written, before the renames", false, KillAt::moves, 0, "1"},
      // No game folder: the old game is only in "{}.old".
      {"between the two renames", false, KillAt::moves, 1, "1"},
      {"after both renames", false, KillAt::moves, 2, "2"},
      {"not at all, by renames", false, KillAt::never, 0, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.exchange && !can_exchange) continue;
    stage_update();
    int exchanges_asked = 0;
    const SwapMoves real = c.exchange ? system_swap_moves() : test::without_exchange(&exchanges_asked);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      Runtime runtime;
      AppState app(load_config());
      const ProgressFn progress = [&c](ProgressPhase phase, std::uint64_t, std::uint64_t) {
        if (phase == ProgressPhase::check && c.kill == KillAt::listing) ::raise(SIGKILL);
      };
      const auto moves = test::killed_after_moves(real, c.kill == KillAt::moves ? c.moves : -1);
      const bool done = finish_install(runtime, app, root(), game(), {2, "latest"}, progress, moves).ok();
      ::_exit(done ? 0 : 1);
    }
    const auto ended = test::wait_for_child(child);
    ASSERT_TRUE(ended) << "the install still ran after 30 s";
    if (c.kill == KillAt::never) {
      ASSERT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL) << "ended before the kill";
    }
    expect_agreement_after_a_start(c.folder);
  }
}

// Where the new folder cannot move in and the old one cannot move back, the old game is only in
// "{}.old": the next start or the next install puts it back instead of deleting it.
TEST_F(FinishInstall, PutsTheOldGameBackAfterAMoveWhoseRollBackFailed) {
  for (const bool start_first : {true, false}) {
    SCOPED_TRACE(start_first ? "the next start" : "the next install's way made");
    stage_update();
    int exchanges_asked = 0;
    auto moves = test::without_exchange(&exchanges_asked);
    int renames = 0;
    moves.rename = [&renames, rename = moves.rename](const fs::path& from, const fs::path& to) {
      return ++renames == 1 ? rename(from, to) : std::make_error_code(std::errc::io_error);
    };
    {
      Runtime runtime;
      AppState app(load_config());
      const auto failed = finish_install(runtime, app, root(), game(), {2, "latest"}, kQuiet, moves);
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(install_fault_text(failed.error()), "move: " + game().string() + ": Input/output error");
      EXPECT_FALSE(fs::exists(game()));
      EXPECT_EQ(complete_version(previous_folder_for(game())), "1");
    }
    if (start_first) {
      expect_agreement_after_a_start("1");
      continue;
    }
    ASSERT_TRUE(prepare_swap(game()).ok());
    EXPECT_EQ(complete_version(game()), "1");
    EXPECT_FALSE(fs::exists(previous_folder_for(game())));
  }
}

// The pending record is the point of no return: when it cannot be written, the game is not moved
// and the answer names the file.
TEST_F(FinishInstall, MovesNothingWhenThePendingRecordCannotBeWritten) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& home);
    bool stopped_by_modes;
    const char* error;
  };
  const Case cases[] = {
      {"a file where the home belongs",
       [](const fs::path& home) {
         fs::remove_all(home);
         write_file(home, "not a folder");
       },
       false, "Not a directory"},
      {"a home whose entries cannot be flushed",
       [](const fs::path& home) { test::refuse_sync_of(fs::canonical(home)); }, false, "Input/output error"},
      {"a home the user cannot write to",
       [](const fs::path& home) {
         fs::permissions(home.parent_path(), fs::perms(0755));
         fs::permissions(home, fs::perms(0755));
         fs::permissions(home.parent_path() / "Games", fs::perms(0755));
       },
       true, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stage_update();
    c.plant(home());
    const auto record_before = fs::is_directory(home()) ? read_file(home() / "launcher.json") : "";
    const auto install = [&]() -> std::optional<std::string> {
      Runtime runtime;
      AppState app(load_config());
      const Config before = *app.lock();
      const auto finished = finish_install(runtime, app, root(), game(), {2, "latest"}, kQuiet);
      if (finished) return std::nullopt;
      EXPECT_EQ(*app.lock(), before);
      return install_fault_text(finished.error());
    };
    const auto failure = c.stopped_by_modes ? test::as_plain_user(install) : install();
    test::refuse_sync_of({});
    EXPECT_EQ(failure, "write: " + pending().string() + ": " + c.error);
    EXPECT_EQ(complete_version(game()), "1");
    EXPECT_EQ(complete_version(root()), "2");
    EXPECT_FALSE(fs::exists(previous_folder_for(game())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending())));
    if (fs::is_directory(home())) {
      EXPECT_EQ(read_file(home() / "launcher.json"), record_before);
    }
    fs::remove_all(home());
  }
}

// What a power cut leaves must be one of the states a kill leaves: the pending record and the
// home's entries reach the disk before the move, the move before the record is put in place.
TEST_F(FinishInstall, FlushesTheRecordBeforeTheMoveAndTheFoldersAfterIt) {
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "renames");
    stage_update();
    int exchanges_asked = 0;
    auto moves = exchange ? system_swap_moves() : test::without_exchange(&exchanges_asked);
    std::optional<std::vector<test::SyncCall>> before_the_move;
    const auto noting = [&before_the_move](const SwapMoves::Move& move) {
      return [&before_the_move, move](const fs::path& from, const fs::path& to) {
        if (!before_the_move) before_the_move = test::syncs_seen();
        return move(from, to);
      };
    };
    moves = {noting(moves.exchange), noting(moves.rename)};
    Runtime runtime;
    AppState app(load_config());
    test::forget_syncs();
    const auto finished = finish_install(runtime, app, root(), game(), {2, "latest"}, kQuiet, moves);
    ASSERT_TRUE(finished.ok()) << install_fault_text(finished.error());
    ASSERT_TRUE(before_the_move);
    const auto all = test::syncs_seen();
    const std::vector<test::SyncCall> after(
        all.begin() + static_cast<std::ptrdiff_t>(before_the_move->size()), all.end());
    const auto flushed = [](const std::vector<test::SyncCall>& calls, const fs::path& path) {
      return std::ranges::count_if(calls, [&](const test::SyncCall& call) { return call.path == path; });
    };
    const auto launcher_home = fs::canonical(home());
    const auto parent = fs::canonical(game().parent_path());
    EXPECT_EQ(flushed(*before_the_move, launcher_home), 1);
    EXPECT_EQ(flushed(after, parent), 1);
    EXPECT_EQ(flushed(after, launcher_home), 1);
    EXPECT_FALSE(fs::exists(pending()));
  }
}

// After the exchange the pending record is the truth: when it cannot become launcher.json it
// stays, and the next start takes it once the way is free.
TEST_F(FinishInstall, LeavesThePendingRecordForTheNextStartWhenItCannotBePutInPlace) {
  fs::remove(home() / "launcher.json");
  write_file(home() / "launcher.json" / "in the way", "x");
  Runtime runtime;
  AppState app(Config{});
  app.lock()->install_dir = game().string();
  const auto finished = finish_install(runtime, app, root(), game(), {2, "latest"}, kQuiet);
  ASSERT_TRUE(finished.ok()) << install_fault_text(finished.error());
  EXPECT_EQ(complete_version(game()), "2");
  EXPECT_EQ(read_record(pending()), *app.lock());

  fs::remove_all(home() / "launcher.json");
  expect_agreement_after_a_start("2");
}

}  // namespace
}  // namespace ew
