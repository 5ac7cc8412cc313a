/*
 * Checks that unpacking a downloaded archive into a staging folder flushes what it wrote to disk
 * in a fixed order, and that the unpack fails when a flush is refused. SetUp builds a small zip
 * with three files, one of them large, and one empty folder, then clears the recorded sync calls.
 * Each test runs unpack() once or more and then either reads back the list of recorded syncs or
 * makes one path refuse its sync.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "game/game_fixtures.h"
#include "game/unpack.h"
#include "platform/watched_sync.h"
#include "support/temp_dir.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using test::SyncCall;
using test::ZipBuilder;

class UnpackToDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash on the empty/ entry makes it a folder with no files, so the order check
    // also covers a folder that exists only because the archive names it.
    ZipBuilder()
        .file("Emberwake/Emberwake.exe", "exe")
        .file("Emberwake/Emberwake_Data/maps/one.map", std::string(100000, 'm'))
        .file("Emberwake/Emberwake_Data/level.txt", "level")
        .folder("Emberwake/Emberwake_Data/empty/")
        .write(archive());
    // Starts the recorded list empty, so the positions found later belong to the unpack's own
    // calls.
    test::forget_syncs();
  }
  void TearDown() override { test::refuse_sync_of({}); }

  // Returns nothing on success and the fault's text otherwise, so a failure can be compared to an
  // exact string. The progress callback ignores its arguments.
  std::optional<std::string> unpack() {
    const auto done = unpack_to_disk(runtime, archive(), stage(), 1, [](auto, auto, auto) {});
    if (done) return std::nullopt;
    return install_fault_text(done.error());
  }
  fs::path archive() const { return base / "download.zip"; }
  fs::path stage() const { return base / "stage"; }

  test::TempDir dir;
  // Resolved once so every path the tests build from base is in canonical form when it is compared
  // with recorded sync paths.
  fs::path base = fs::canonical(dir.path());
  Runtime runtime;
};

// Finds the position of the first recorded sync of path. Tests compare positions to check order;
// for example, a folder found at 5 comes after a last file found at 3.
std::optional<std::size_t> index_of(const std::vector<SyncCall>& calls, const fs::path& path) {
  const auto found = std::ranges::find(calls, path, &SyncCall::path);
  if (found == calls.end()) return std::nullopt;
  return static_cast<std::size_t>(found - calls.begin());
}

// Every file's data, then every folder the unpack made, each after everything inside it, and the
// stage last; the archive, deleted with the staging folder anyway, is never flushed.
TEST_F(UnpackToDisk, FlushesEveryFileThenEachFolderAfterWhatItHoldsAndNeverTheArchive) {
  ASSERT_EQ(unpack(), std::nullopt);
  const auto calls = test::syncs_seen();
  const auto game = stage() / "Emberwake";
  const auto data = game / "Emberwake_Data";
  // Holds the highest position among the file flushes, and every folder flush must come after it.
  std::size_t last_file = 0;
  for (const auto& file : {game / "Emberwake.exe", data / "maps" / "one.map", data / "level.txt"}) {
    SCOPED_TRACE(file);
    const auto at = index_of(calls, file);
    ASSERT_TRUE(at.has_value());
    EXPECT_TRUE(calls[*at].data_only);
    last_file = std::max(last_file, *at);
  }
  // Each folder with the folder holding it.
  const std::pair<fs::path, fs::path> nested[] = {
      {data / "maps", data}, {data / "empty", data}, {data, game}, {game, stage()}};
  for (const auto& [inner, outer] : nested) {
    SCOPED_TRACE(inner);
    const auto inner_at = index_of(calls, inner);
    const auto outer_at = index_of(calls, outer);
    ASSERT_TRUE(inner_at.has_value());
    ASSERT_TRUE(outer_at.has_value());
    EXPECT_LT(last_file, *inner_at);
    EXPECT_LT(*inner_at, *outer_at);
  }
  EXPECT_EQ(index_of(calls, archive()), std::nullopt);
  EXPECT_EQ(calls.back().path, stage());
}

// A flush the disk refuses fails the unpack, naming what could not be kept.
TEST_F(UnpackToDisk, FailsNamingAFileOrFolderThatCouldNotBeFlushed) {
  const auto data = stage() / "Emberwake" / "Emberwake_Data";
  // Each pass refuses a different kind of flush: a file, an empty folder, a folder holding others,
  // and the stage itself.
  for (const auto& refused : {data / "maps" / "one.map", data / "empty", data, stage()}) {
    SCOPED_TRACE(refused);
    test::refuse_sync_of(refused);
    // The expected text is the write prefix, then the refused path, then the system's message for
    // an I/O error.
    EXPECT_EQ(unpack(), "write: " + refused.string() + ": Input/output error");
  }
}

}  // namespace
}  // namespace ew
