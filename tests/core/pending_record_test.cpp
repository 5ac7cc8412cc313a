/*
 * Tests the pending record, a full copy of the launcher record kept at
 * pending_record_path(home()). write_pending_record writes it whole beside launcher.json;
 * put_pending_record_in_place then makes it the record and leaves nothing at the pending name. At
 * start, take_pending_record adopts it only when the game folder's build.txt matches its installed
 * build. kLeftovers plants links, folders, pipes and stale files at the pending name, to show that
 * every call removes them without reading through them or writing past them.
 */
#include "core/pending_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/config_file.h"
#include "core/home.h"
#include "support/save_record.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class PendingRecord : public ::testing::Test {
 protected:
  // dir and env are built before this body, so the home lies in the temporary folder that
  // EW_LAUNCHER_HOME names for the code under test.
  PendingRecord() {
    env.set("EW_LAUNCHER_HOME", home().string());
    fs::create_directories(home());
  }
  fs::path home() const { return dir / "home"; }
  fs::path game() const { return dir / "Games" / "Emberwake"; }
  fs::path pending() const { return pending_record_path(home()); }
  fs::path record() const { return home() / "launcher.json"; }
  // The record of the game folder holding `build`.
  Config installed(std::int64_t build) const {
    Config config;
    config.install_dir = game().string();
    config.installed_build = build;
    config.files = {{"Emberwake.exe", 3, "ab"}};
    return config;
  }

  test::TempDir dir;
  test::ScopedEnv env;
};

// What may lie at the pending record's name when a launcher starts or saves.
using Plant = void (*)(const fs::path& at, const fs::path& outside);
// A label, and a function that plants something at `at`; `outside` is a file beyond the home that
// must stay as it was.
struct Leftover {
  const char* what;
  Plant plant;
};
const Leftover kLeftovers[] = {
    {"link to a file elsewhere",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
    {"dangling link",
     [](const fs::path& at, const fs::path& outside) {
       // The link points to a name in the same folder that does not exist.
       fs::create_symlink(outside.parent_path() / "gone", at);
     }},
    {"folder", [](const fs::path& at, const fs::path&) { write_file(at / "launcher.json", "{}"); }},
    {"pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"stale record", [](const fs::path& at, const fs::path&) { write_file(at, render_config(Config{})); }},
};

// A start finishes the save of an install killed after its game was in place, and only then.
TEST_F(PendingRecord, AStartTakesItOnlyWhenTheGameFolderHoldsItsBuild) {
  struct Case {
    const char* what;
    std::string folder_build;  // build.txt of the game folder; empty: no folder
    std::string pending;
    bool taken;
  };
  // Every case starts from this build-8 text. Dropping its last byte leaves text that does not
  // parse, so "cut short" is refused even though the folder holds 8. In "no build recorded" the
  // folder says 0 and the record says 0, yet nothing is taken.
  const std::string whole = render_config(installed(8));
  const Case cases[] = {
      {"the folder holds its build", "8", whole, true},
      {"the folder holds the previous build", "7", whole, false},
      {"no game folder", "", whole, false},
      {"cut short while it was written", "8", whole.substr(0, whole.size() - 1), false},
      {"no build recorded", "0", render_config(installed(0)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a game folder; only a non-empty folder_build makes one.
    fs::remove_all(dir / "Games");
    if (!c.folder_build.empty()) write_file(game() / "build.txt", c.folder_build);
    test::save_record(installed(7));
    write_file(pending(), c.pending);

    take_pending_record();
    EXPECT_EQ(load_config(), installed(c.taken ? 8 : 7));
    // symlink_status also sees a dangling link, so a link left behind would fail this check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending())));
  }
}

TEST_F(PendingRecord, NothingAtItsNameStopsAStartOrIsTakenOrChangesAFileElsewhere) {
  // The folder holds build 8, so any readable pending record for build 8 would be taken.
  write_file(game() / "build.txt", "8");
  const auto outside = dir / "outside.json";
  for (const auto& leftover : kLeftovers) {
    SCOPED_TRACE(leftover.what);
    // A record that would be taken, were it read through the link.
    write_file(outside, render_config(installed(8)));
    test::save_record(installed(7));
    leftover.plant(pending(), outside);

    take_pending_record();
    EXPECT_EQ(load_config(), installed(7));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending())));
    // The outside file was neither adopted nor changed nor removed.
    EXPECT_EQ(read_file(outside), render_config(installed(8)));
  }
}

TEST_F(PendingRecord, IsWrittenWholeBesideTheRecordAndThenPutInItsPlace) {
  test::save_record(installed(7));
  // A successful write gives a false result; until the move, the record still holds build 7.
  ASSERT_FALSE(write_pending_record(installed(8), home()));
  EXPECT_EQ(read_file(pending()), render_config(installed(8)));
  EXPECT_EQ(read_file(record()), render_config(installed(7)));

  // put_pending_record_in_place takes the locked state of an AppState holding the same record.
  AppState state(installed(8));
  put_pending_record_in_place(state.lock(), home());
  EXPECT_EQ(read_file(record()), render_config(installed(8)));
  EXPECT_FALSE(fs::exists(pending()));
}

TEST_F(PendingRecord, NothingAtItsNameStopsASaveOrChangesAFileElsewhere) {
  const auto outside = dir / "outside.json";
  for (const auto& leftover : kLeftovers) {
    SCOPED_TRACE(leftover.what);
    write_file(outside, "kept");
    test::save_record(installed(7));
    leftover.plant(pending(), outside);

    ASSERT_FALSE(write_pending_record(installed(8), home()));
    // The write replaces whatever was planted with the whole record.
    EXPECT_EQ(read_file(pending()), render_config(installed(8)));
    AppState state(installed(8));
    put_pending_record_in_place(state.lock(), home());
    EXPECT_EQ(load_config(), installed(8));
    EXPECT_FALSE(fs::exists(fs::symlink_status(pending())));
    EXPECT_EQ(read_file(outside), "kept");
    // Replacing a leftover is not logged.
    EXPECT_FALSE(fs::exists(home() / "launcher.log")) << read_file(home() / "launcher.log");
  }
}

}  // namespace
}  // namespace ew
