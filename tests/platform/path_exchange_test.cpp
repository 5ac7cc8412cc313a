/*
 * Tests exchange_paths, which swaps what two names point at in one step. Two folders trade their
 * contents, then a folder and a plain file trade places. A missing path on either side reports
 * no_such_file_or_directory and leaves the existing path as it was. A file system without the
 * exchange makes the first test skip rather than fail.
 */
#include "platform/path_exchange.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ExchangePaths, TradesTwoFoldersOrAFileAndAFolderInOneStep) {
  TempDir dir;
  write_file(dir / "a" / "inside.txt", "of a");
  write_file(dir / "b" / "inside.txt", "of b");
  write_file(dir / "file", "plain");

  const auto first = exchange_paths(dir / "a", dir / "b");
  // Only this first call may report not_supported; once it has worked in this folder, the later
  // exchange in the same folder is asserted plainly.
  if (first == std::errc::not_supported) GTEST_SKIP() << "this file system cannot exchange two paths";
  ASSERT_FALSE(first) << first.message();
  EXPECT_EQ(read_file(dir / "a" / "inside.txt"), "of b");
  EXPECT_EQ(read_file(dir / "b" / "inside.txt"), "of a");

  ASSERT_FALSE(exchange_paths(dir / "a", dir / "file"));
  EXPECT_EQ(read_file(dir / "a"), "plain");
  // After the first swap "a" held b's contents, so the folder now named "file" still reads "of b".
  EXPECT_EQ(read_file(dir / "file" / "inside.txt"), "of b");
}

TEST(ExchangePaths, AMissingPathIsAnErrorOfItsOwnNotALackOfSupport) {
  TempDir dir;
  write_file(dir / "here", "x");
  // Both argument orders are tried, so a missing path is reported whichever side it is on.
  for (const auto& [first, second] :
       {std::pair{dir / "here", dir / "missing"}, {dir / "missing", dir / "here"}}) {
    const auto error = exchange_paths(first, second);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
  }
  EXPECT_EQ(read_file(dir / "here"), "x");
}

}  // namespace
}  // namespace ew::platform
