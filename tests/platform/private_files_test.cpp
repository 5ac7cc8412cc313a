/*
 * Tests that the files the launcher writes in its home stay private. A save over a world-readable
 * leftover temporary file must end as a record with mode 0600, and a failed flush must keep the
 * old record and log the failure. A symbolic link planted at any written name must never pass the
 * write to its target. kHomeFiles pairs each name with a way to provoke a write there, and one
 * loop runs every entry against a fresh LauncherFixture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/config_parse.h"
#include "core/home.h"
#include "news/news_cache.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  // Keeps only the permission bits, so the result compares directly with 0600 or 0644, and a path
  // stat cannot reach gives 0. stat follows links, so for a link this is its target's mode.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 0U;
}

class PrivateFiles : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  fs::path settings() const { return launcher.home() / "launcher.json"; }
};

TEST_F(PrivateFiles, ASaveOverAWorldReadableLeftoverLeavesTheRecordPrivate) {
  // Built from this process's id, the same name kHomeFiles gives the record's temporary file, so
  // the save in this process meets the world-readable leftover.
  const auto leftover = launcher.home() / ("launcher.json." + std::to_string(::getpid()) + ".tmp");
  test::write_file(leftover, "left by a crash");
  fs::permissions(leftover, fs::perms(0644));
  launcher.app.lock()->session = "secret";

  EXPECT_TRUE(launcher.call("set_close", {{"on", false}}).resolved);
  // The session was only set in memory, so finding it in the file proves the record was rewritten
  // by this save.
  ASSERT_EQ(parse_config(test::read_file(settings()))->session, "secret");
  EXPECT_EQ(mode_of(settings()), 0600U);
}

// The record must be on the disk before the rename publishes it: a failed flush keeps the old one.
TEST_F(PrivateFiles, ASaveWhoseFlushFailsKeepsTheOldRecordAndLogsIt) {
  const std::string old_record = R"({"name": "Ash", "close_on_launch": true})";
  test::write_file(settings(), old_record);
  // LD_PRELOAD takes effect only in programs started after it is set, so the failing flush reaches
  // the program run below and not this test.
  launcher.env.set("LD_PRELOAD", EW_FAILING_FSYNC_PATH);
  // Under AddressSanitizer the preloaded library comes before its runtime, which it would refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launcher.env.set("ASAN_OPTIONS", std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0");

  // The call runs in a separate program so that only it loads the preloaded library. The call
  // still resolves with null even though the record could not be saved.
  const auto result = test::run_program({EW_INVOKE_PATH, "set_close", R"({"on": false})"});
  EXPECT_EQ(result.out, "resolve null\n");
  EXPECT_EQ(test::read_file(settings()), old_record);
  EXPECT_NE(launcher.log().find("config not saved: Input/output error\n"), std::string::npos)
      << launcher.log();
}

// Every file the launcher writes in its home, and a way to make it write there.
struct HomeFile {
  const char* name;
  fs::path where;  // below the home
  void (*write)(test::LauncherFixture& launcher);
};

// Both record entries share this writer, one checking the temporary name and one the final name.
void save(test::LauncherFixture& launcher) {
  EXPECT_TRUE(launcher.call("set_close", {{"on", false}}).resolved);
}

const HomeFile kHomeFiles[] = {
    {"the record's temporary file", "launcher.json." + std::to_string(::getpid()) + ".tmp", save},
    {"the record", "launcher.json", save},
    {"the log", "launcher.log", [](test::LauncherFixture&) { log_line("line"); }},
    {"the older log", "launcher.old.log",
     [](test::LauncherFixture& launcher) {
       // A log of 524289 bytes is written first, so the next line makes the launcher produce the
       // older log, which is the name this entry checks.
       test::write_file(launcher.home() / "launcher.log", std::string(524289, 'a'));
       log_line("line");
     }},
    {"the cached news list", fs::path("news-cache") / "index.json",
     [](test::LauncherFixture&) { write_cached_json("index.json", nlohmann::json::array()); }},
    {"a cached article", fs::path("news-cache") / article_cache_name("https://h/a.json"),
     [](test::LauncherFixture&) {
       write_cached_json(article_cache_name("https://h/a.json"), nlohmann::json::object());
     }},
};

// Each entry gets a fresh fixture, so a link planted for one entry cannot change what the next one
// sees.
TEST(HomeFiles, ALinkPlantedAtAnyNameNeverCarriesAWriteToItsTarget) {
  for (const auto& file : kHomeFiles) {
    test::LauncherFixture launcher;
    const auto target = launcher.dir / "target";
    test::write_file(target, "kept");
    fs::permissions(target, fs::perms(0644));
    const auto at = launcher.home() / file.where;
    fs::create_directories(at.parent_path());
    // The link points outside the home at a file the launcher must neither rewrite nor change the
    // mode of. Content and mode are both checked, because either kind of write through the link
    // would show in one of them.
    fs::create_symlink(target, at);
    file.write(launcher);
    EXPECT_EQ(test::read_file(target), "kept") << file.name;
    EXPECT_EQ(mode_of(target), 0644U) << file.name;
  }
}

}  // namespace
}  // namespace ew
